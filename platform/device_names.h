// The names Windows takes as devices rather than files, as a pure rule over
// the system's names (code page 437 bytes), so that it can be tested on
// every system; the Windows platform refuses to open such a name as a file.
#ifndef STRUX_PLATFORM_DEVICE_NAMES_H_
#define STRUX_PLATFORM_DEVICE_NAMES_H_

#include <string_view>

namespace strux::platform {

// True when Windows takes the last component of `name` as a device in
// whatever directory it stands: CON, PRN, AUX, NUL, CONIN$, CONOUT$, and
// COM or LPT with a digit 1 to 9 or a superscript two (byte 0xFD, the one
// superscript digit code page 437 has), in any case, with or without an
// extension, with blanks before the extension or trailing dots and blanks.
// The rule takes the widest form Windows has used: a name some version
// still lets be a file (NUL.TXT on a recent one) is a device here too, as
// opening a device may wait (AUX, COM1) or read the keyboard (CON).
bool is_windows_device_name(std::string_view name);

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_DEVICE_NAMES_H_
