// The extension functions the tool calls, by the system's own names. Each
// name is looked up once, on its first call, so a long run pays for the
// lookup only once per function.
#ifndef STRUX_TOOL_LIBRARY_H_
#define STRUX_TOOL_LIBRARY_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "extlib/conventions.h"
#include "extlib/item.h"

namespace strux::tool {

class ExtensionFunction {
 public:
  explicit constexpr ExtensionFunction(const char* name) : name_(name) {}

  // Calls the function with the arguments and gives its result item. A
  // memory request that cannot be met ends the run with "out of memory ".
  extlib::Item operator()(std::initializer_list<extlib::Item> arguments) const;

  const char* name() const { return name_; }

 private:
  const char* name_;
  mutable extlib::ExtFunction function_ = nullptr;
};

namespace lib {
inline const ExtensionFunction ALEN{"ALEN"};
inline const ExtensionFunction ATLAST{"ATLAST"};
inline const ExtensionFunction ATNEXT{"ATNEXT"};
inline const ExtensionFunction CHRCOUNT{"CHRCOUNT"};
inline const ExtensionFunction FCLOSE{"FCLOSE"};
inline const ExtensionFunction FEOF{"FEOF"};
inline const ExtensionFunction FERASE{"FERASE"};
inline const ExtensionFunction FERROR{"FERROR"};
inline const ExtensionFunction FLINECOUNT{"FLINECOUNT"};
inline const ExtensionFunction FOPEN{"FOPEN"};
inline const ExtensionFunction FREADLINE{"FREADLINE"};
inline const ExtensionFunction ISALPHA{"ISALPHA"};
inline const ExtensionFunction ISDIGIT{"ISDIGIT"};
inline const ExtensionFunction ISFILE{"ISFILE"};
inline const ExtensionFunction NEWLINE{"_NEWLINE"};
inline const ExtensionFunction PRINT{"PRINT"};
inline const ExtensionFunction RANDOM{"RANDOM"};
inline const ExtensionFunction STANDARD{"STANDARD"};
inline const ExtensionFunction TRAILCHAR{"TRAILCHAR"};
inline const ExtensionFunction UNTRIM{"UNTRIM"};
inline const ExtensionFunction UPPER{"_UPPER"};
}  // namespace lib

// Shorthands for the kinds the tool passes and reads back.
inline extlib::Item text(std::string bytes) {
  return extlib::Item::text(std::move(bytes));
}
inline extlib::Item number(int32_t value) {
  return extlib::Item::integer(value);
}
// The whole number a numeric result holds (0 for any other kind).
int32_t whole_of(const extlib::Item& result);

}  // namespace strux::tool

#endif  // STRUX_TOOL_LIBRARY_H_
