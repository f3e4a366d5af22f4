// The name tables of the extension function families. The dispatcher looks
// a function up by the system's own name in these tables.
#ifndef STRUX_EXTLIB_FAMILIES_H_
#define STRUX_EXTLIB_FAMILIES_H_

#include <span>

#include "extlib/conventions.h"

namespace strux::extlib {

std::span<const FunctionEntry> convention_functions();  // FERROR
std::span<const FunctionEntry> string_functions();      // ATLAST ... ALEN
std::span<const FunctionEntry> file_functions();        // FOPEN ... FEOF
std::span<const FunctionEntry> line_functions();    // FREADLINE, FLOCATE, ...
std::span<const FunctionEntry> flinec_functions();  // FLINECOUNT (C_FLINEC)
std::span<const FunctionEntry> screen_functions();  // PRINT, STANDARD, RANDOM

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_FAMILIES_H_
