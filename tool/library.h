// The extension functions the tool calls, by the system's own names. Each
// name is looked up once, on its first call, so a long run pays for the
// lookup only once per function.
#ifndef STRUX_TOOL_LIBRARY_H_
#define STRUX_TOOL_LIBRARY_H_

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "extlib/conventions.h"
#include "extlib/item.h"

namespace strux::tool {

namespace lib {
inline const extlib::NamedFunction ALEN{"ALEN"};
inline const extlib::NamedFunction ATLAST{"ATLAST"};
inline const extlib::NamedFunction ATNEXT{"ATNEXT"};
inline const extlib::NamedFunction CHRCOUNT{"CHRCOUNT"};
inline const extlib::NamedFunction FCLOSE{"FCLOSE"};
inline const extlib::NamedFunction FEOF{"FEOF"};
inline const extlib::NamedFunction FERASE{"FERASE"};
inline const extlib::NamedFunction FERROR{"FERROR"};
inline const extlib::NamedFunction FLINECOUNT{"FLINECOUNT"};
inline const extlib::NamedFunction FOPEN{"FOPEN"};
inline const extlib::NamedFunction FREADLINE{"FREADLINE"};
inline const extlib::NamedFunction ISALPHA{"ISALPHA"};
inline const extlib::NamedFunction ISDIGIT{"ISDIGIT"};
inline const extlib::NamedFunction ISFILE{"ISFILE"};
inline const extlib::NamedFunction NEWLINE{"_NEWLINE"};
inline const extlib::NamedFunction PRINT{"PRINT"};
inline const extlib::NamedFunction RANDOM{"RANDOM"};
inline const extlib::NamedFunction STANDARD{"STANDARD"};
inline const extlib::NamedFunction TRAILCHAR{"TRAILCHAR"};
inline const extlib::NamedFunction UNTRIM{"UNTRIM"};
inline const extlib::NamedFunction UPPER{"_UPPER"};
}  // namespace lib

// Shorthands for the kinds the tool passes and reads back.
inline extlib::Item text(std::string bytes) {
  return extlib::Item::text(std::move(bytes));
}
inline extlib::Item number(int32_t value) {
  return extlib::Item::integer(value);
}
// The whole number a numeric result holds (0 for any other kind). Inline:
// the tool reads most results of its calls by name through it.
inline int32_t whole_of(const extlib::Item& result) {
  const extlib::Item& value = result.value();
  if (value.is_whole()) return value.whole();
  if (!value.is_number()) return 0;
  return static_cast<int32_t>(std::trunc(value.number()));
}

}  // namespace strux::tool

#endif  // STRUX_TOOL_LIBRARY_H_
