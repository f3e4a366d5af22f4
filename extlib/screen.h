// Screen output and random numbers: PRINT writes straight into video memory,
// STANDARD reads and sets the standard attribute, RANDOM draws from a linear
// congruential generator stirred by the clock. None of them touches the
// last-error cell.
#ifndef STRUX_EXTLIB_SCREEN_H_
#define STRUX_EXTLIB_SCREEN_H_

#include "extlib/conventions.h"

namespace strux::extlib {

void PRINT(Call& call);     // PRINT(row, column, text [, attribute [, count]])
void STANDARD(Call& call);  // STANDARD([attribute]): the standard attribute
void RANDOM(Call& call);    // RANDOM(): 0-32767

// Puts the generator state back to 1, its value at program start.
void reset_screen_state();

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_SCREEN_H_
