// The platform of the system the tests run on, for the tests that stand on
// this machine's real files: PosixPlatform on Linux, WindowsPlatform on
// Windows.
#ifndef STRUX_TESTS_SUPPORT_SYSTEM_PLATFORM_H_
#define STRUX_TESTS_SUPPORT_SYSTEM_PLATFORM_H_

#ifdef _WIN32
#include "platform/windows/windows_platform.h"
#else
#include "platform/posix/posix_platform.h"
#endif

namespace strux::test_support {

#ifdef _WIN32
using SystemPlatform = platform::WindowsPlatform;
#else
using SystemPlatform = platform::PosixPlatform;
#endif

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_SYSTEM_PLATFORM_H_
