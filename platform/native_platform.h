// The platform of the system the program is built for, one per process,
// made on first use: the POSIX platform on Linux, the Windows one on
// Windows. current() answers it unless a test has put its own in place.
#ifndef STRUX_PLATFORM_NATIVE_PLATFORM_H_
#define STRUX_PLATFORM_NATIVE_PLATFORM_H_

#include "platform/platform.h"

namespace strux::platform {

Platform& native_platform();

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_NATIVE_PLATFORM_H_
