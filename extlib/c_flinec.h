// Module C_FLINEC: line counting, with the results of the file functions'
// searches it is built from.
#ifndef STRUX_EXTLIB_C_FLINEC_H_
#define STRUX_EXTLIB_C_FLINEC_H_

#include "extlib/conventions.h"

namespace strux::extlib {

// FLINECOUNT(handle): the number of line-end characters from the current
// position to the end of the file; the position is put back afterwards.
// 0 when the handle's position cannot be taken.
void FLINECOUNT(Call& call);

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_C_FLINEC_H_
