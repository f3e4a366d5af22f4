#include "tool/library.h"

#include <cmath>
#include <span>

namespace strux::tool {

extlib::Item ExtensionFunction::operator()(
    std::initializer_list<extlib::Item> arguments) const {
  std::span<const extlib::Item> list(arguments.begin(), arguments.size());
  if (function_ == nullptr) function_ = extlib::find_function(name_);
  // An unknown name is the library's to answer.
  if (function_ == nullptr) return extlib::call(name_, list);
  return extlib::invoke(function_, list);
}

int32_t whole_of(const extlib::Item& result) {
  const extlib::Item& value = result.value();
  if (!value.is_number()) return 0;
  if (value.is_whole()) return value.whole();
  return static_cast<int32_t>(std::trunc(value.number()));
}

}  // namespace strux::tool
