// The state of the process the platform layer keeps, the same on every
// system: the platform in force, and the signal (or console event) that
// asked the run to end.
#include <atomic>

#include "platform/native_platform.h"
#include "platform/platform.h"

namespace strux::platform {
namespace {

// Set from a signal handler on Linux and from the console's control handler
// thread on Windows: a lock-free atomic, safe in both.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

Platform& detail::native_in_force() {
  detail::current_platform = &native_platform();
  return *detail::current_platform;
}

void set_current(Platform* platform) { detail::current_platform = platform; }

void note_ending_signal(int signal_number) {
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal_number);
}

int ending_signal() { return noted_signal.load(); }

void forget_ending_signal() { noted_signal.store(0); }

}  // namespace strux::platform
