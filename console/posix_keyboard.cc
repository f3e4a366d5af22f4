// The real keyboard on POSIX: the bytes of standard input, read one at a
// time (what every system's keyboard shares is in lookahead_keyboard.h).
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "console/console.h"
#include "console/lookahead_keyboard.h"
#include "console/session.h"

namespace strux::console {
namespace {

class StandardInputKeyboard : public LookaheadKeyboard {
 protected:
  void look_for_key() override {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return;
    if (input.revents & POLLNVAL) {
      at_end_ = true;
      return;
    }
    take_byte();
  }

  void wait_for_key() override {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0},
                       {signal_wake_fd(), POLLIN, 0}};
    const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno != EINTR) at_end_ = true;
      return;
    }
    if (waits[1].fd >= 0 && waits[1].revents != 0) end_run_if_signalled();
    if (waits[0].revents & POLLNVAL) {
      at_end_ = true;
    } else if (waits[0].revents != 0) {
      take_byte();
    }
  }

 private:
  // Reads one byte into the lookahead.
  void take_byte() {
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
      lookahead_ = byte;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      at_end_ = true;
    }
  }
};

StandardInputKeyboard standard_input_keyboard;

}  // namespace

Keyboard& system_keyboard() { return standard_input_keyboard; }

void forget_keys() { standard_input_keyboard.forget(); }

}  // namespace strux::console
