// What every part of the POSIX platform shares: the one retry of a system
// call a signal interrupted, and the descriptor flags of the DOS access
// values.
#ifndef STRUX_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define STRUX_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace strux::platform::posix {

// The one place where an interrupted system call is tried again; not once a
// signal has asked the run to end, so that a call that blocks gives way.
template <typename Syscall>
auto retry_on_eintr(Syscall call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR || ending_signal() != 0) return result;
  }
}

// The descriptor flags of the three DOS access values.
inline constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_SYSTEM_CALLS_H_
