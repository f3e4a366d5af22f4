/*
 * Reduces a call's result item to a plain 32-bit integer.
 */
#include "tool/library.h"

#include <cmath>

namespace strux::tool {

int32_t whole_of(const extlib::Item& result) {
  const extlib::Item& value = result.value();
  if (!value.is_number()) return 0;
  if (value.is_whole()) return value.whole();
  // Fractions are cut toward zero: 2.9 gives 2, -2.9 gives -2.
  return static_cast<int32_t>(std::trunc(value.number()));
}

}  // namespace strux::tool
