#include "platform/device_names.h"

#include <string_view>

#include "platform/dos_names.h"

namespace strux::platform {

namespace {

// Code page 437's superscript two; it has no superscript one or three.
constexpr char kSuperscriptTwo = '\xFD';

}  // namespace

bool is_windows_device_name(std::string_view name) {
  std::string_view base = name.substr(last_component_start(name));
  // The extension does not count, nor do blanks before it or at the end
  // (trailing dots go with the extension).
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device :
       {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (dos_names_equal(base, device)) return true;
  }
  if (base.size() != 4) return false;
  if (!dos_names_equal(base.substr(0, 3), "COM") &&
      !dos_names_equal(base.substr(0, 3), "LPT")) {
    return false;
  }
  const char digit = base[3];
  return (digit >= '1' && digit <= '9') || digit == kSuperscriptTwo;
}

}  // namespace strux::platform
