// The string functions: searching a string for a character, classifying
// characters, reshaping a string, and counting the used elements of an array.
// None of them touches the last-error cell.
#ifndef STRUX_EXTLIB_STRING_FUNCTIONS_H_
#define STRUX_EXTLIB_STRING_FUNCTIONS_H_

#include "extlib/conventions.h"

namespace strux::extlib {

void ATLAST(Call& call);     // ATLAST(char, string): last position, or 0
void ATNEXT(Call& call);     // ATNEXT(char, string, n): n-th position, or 0
void CHRCOUNT(Call& call);   // CHRCOUNT(char, string): occurrences
void ISALPHA(Call& call);    // ISALPHA(string [, count]): leading letters
void ISDIGIT(Call& call);    // ISDIGIT(string [, count]): leading digits
void TRAILCHAR(Call& call);  // TRAILCHAR(string, fill): trailing blanks filled
void UNTRIM(Call& call);     // UNTRIM(string, width [, fill]): exact width
void UPPER(Call& call);      // _UPPER(string): a-z to A-Z
void LOWER(Call& call);      // _LOWER(string): A-Z to a-z
void ALEN(Call& call);       // ALEN(array): elements that hold a value

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_STRING_FUNCTIONS_H_
