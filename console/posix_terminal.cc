// The terminal back end on POSIX: termios raw mode, the window size, the
// signals that end a run with their wake pipe, the monotonic clock, and how
// the screen's bytes are shown.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <string_view>

#include "console/screen_rows.h"
#include "console/terminal.h"
#include "platform/platform.h"
#include "platform/posix/kept_files.h"

namespace strux::console::terminal {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the signal handlers. The signal that asked the run to end is
// kept by the platform, whose system calls then stop retrying.
volatile sig_atomic_t terminal_output = 0;
volatile sig_atomic_t raw_mode_on = 0;
termios saved_modes{};
termios raw_modes{};
// Made at the first wait that needs it (signal_wake_fd), not with the
// handlers: a run whose output never waits and that asks for no key makes
// none.
volatile int wake_pipe[2] = {-1, -1};
// Whether the handlers are in place (between install_signal_handlers and
// restore_signal_handlers): only then is there a wake pipe to make.
bool handlers_installed = false;

struct sigaction saved_actions[std::size(kEndingSignals)];
struct sigaction saved_continue_action;
// Whether on_continue is in place: only a run that put the terminal in raw
// mode has modes to bring back.
bool continue_handled = false;

// While the handlers are put in place, each in one call that also gives the
// action it replaces, an ending signal that comes is only noted here, and
// counts once it is known that the caller did not have us ignore it.
volatile sig_atomic_t installing = 0;
volatile sig_atomic_t arrived_while_installing[std::size(kEndingSignals)];

// The first signal asks the run to end at its next control-key check or
// key wait, and interrupts the system call that it is blocked in, if any;
// main then closes and removes what it must and restores everything. A
// second signal means the run is not getting there: this run's temporary
// files are removed and the terminal restored here, and the process ends at
// once.
void on_ending_signal(int signal_number) {
  if (installing) {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (kEndingSignals[i] == signal_number) {
        arrived_while_installing[i] = 1;
      }
    }
    return;
  }
  if (platform::ending_signal() != 0) {
    platform::remove_claimed_files();
    if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    static const char kReset[] = "\x1b[0m\r\n";
    if (terminal_output) {
      [[maybe_unused]] ssize_t ignored =
          write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    }
    _exit(128 + signal_number);
  }
  platform::note_ending_signal(signal_number);
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], "", 1);
  }
  errno = saved_errno;
}

// Back from a stop (Ctrl-Z): the shell has had the terminal in its own
// modes meanwhile.
void on_continue(int) {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

}  // namespace

void prepare_standard_streams() {
  platform::posix::keep_standard_handles_open();
  signal(SIGPIPE, SIG_IGN);
}

bool output_is_terminal() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  const char* term = getenv("TERM");
  return term == nullptr || strcmp(term, "dumb") != 0;
}

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

bool enter_raw_mode() {
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) return false;
  raw_modes = saved_modes;
  raw_modes.c_lflag &= ~(ICANON | ECHO);
  raw_modes.c_iflag &= ~ICRNL;
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes) == 0) raw_mode_on = 1;
  return raw_mode_on != 0;
}

void leave_raw_mode() {
  // The drain waits for the output to go out; a signal that breaks the wait
  // (the handlers do not restart calls) still gets the modes back at once.
  if (raw_mode_on && tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes) != 0 &&
      errno == EINTR) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  }
  raw_mode_on = 0;
}

int columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

namespace {

// Whether a write to the descriptor `fd` can wait for room: not one to a
// file or to /dev/null, which take every byte at once (a poll would find
// them ready at once too). Asked once for standard output and error.
bool may_wait(int fd) {
  static signed char known[3] = {-1, -1, -1};
  signed char* answer = fd >= 0 && fd < 3 ? &known[fd] : nullptr;
  if (answer != nullptr && *answer >= 0) return *answer != 0;
  struct stat st;
  const bool never = ::fstat(fd, &st) == 0 &&
                     (S_ISREG(st.st_mode) ||
                      (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)));
  if (answer != nullptr) *answer = never ? 0 : 1;
  return !never;
}

// Writes all of `bytes` to the descriptor `fd` (standard output or error).
void write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  const bool ending_before = platform::ending_signal() != 0;
  const bool waits_for_room = !ending_before && may_wait(fd);
  while (size > 0) {
    // A signal that asks the run to end while the output waits for room (a
    // full pipe that nobody reads) ends the wait, and the rest is dropped.
    // The wait hears it through the wake pipe, even one that came just
    // before.
    if (!ending_before && !waits_for_room) {
      if (platform::ending_signal() != 0) return;
    } else if (!ending_before) {
      pollfd waits[2] = {{fd, POLLOUT, 0}, {signal_wake_fd(), POLLIN, 0}};
      const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
      if (platform::ending_signal() != 0) return;
      if (ready < 0 && errno != EINTR) return;
      if (ready <= 0) continue;
    }
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
}

}  // namespace

void write_out(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }

void write_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

int64_t monotonic_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void install_signal_handlers(bool terminal) {
  terminal_output = terminal;
  platform::forget_ending_signal();
  handlers_installed = true;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  // Not restarted: a system call that blocks (a write to a full pipe, a read
  // of an empty one) fails with EINTR, and the platform then does not try it
  // again. A key wait hears the signal through the wake pipe as well.
  action.sa_flags = 0;
  for (volatile sig_atomic_t& arrived : arrived_while_installing) arrived = 0;
  installing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bool ignored[std::size(kEndingSignals)] = {};
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &saved_actions[i]);
    // A signal the caller has us ignore (nohup, a background job) stays
    // ignored.
    ignored[i] = saved_actions[i].sa_handler == SIG_IGN;
    if (ignored[i]) sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  installing = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // What came meanwhile is handled now, as it would have been had it come
  // a moment later.
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (arrived_while_installing[i] != 0 && !ignored[i]) {
      on_ending_signal(kEndingSignals[i]);
    }
  }
  continue_handled = raw_mode_on != 0;
  if (continue_handled) {
    action.sa_handler = on_continue;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &saved_continue_action);
  }
}

void restore_signal_handlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  }
  if (continue_handled) sigaction(SIGCONT, &saved_continue_action, nullptr);
  continue_handled = false;
  handlers_installed = false;
  for (volatile int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  terminal_output = 0;
}

void leave_signal_handlers_to_exit() { terminal_output = 0; }

int pending_signal() { return platform::ending_signal(); }

int signal_wake_fd() {
  if (wake_pipe[0] < 0 && handlers_installed) {
    int made[2];
    if (pipe2(made, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_pipe[0] = made[0];
      std::atomic_signal_fence(std::memory_order_seq_cst);
      // From here the handler wakes the pipe itself; a signal that came
      // before it was made wakes it here, as if it had come a moment later.
      wake_pipe[1] = made[1];
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (platform::ending_signal() != 0) {
        [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], "", 1);
      }
    }
  }
  return wake_pipe[0];
}

}  // namespace strux::console::terminal

namespace strux::console {

// A name's bytes on Linux are the user's own, UTF-8 as a terminal takes
// them: they are shown as they were typed.
ScreenText system_screen_text() { return ScreenText::kUtf8AsTyped; }

}  // namespace strux::console
