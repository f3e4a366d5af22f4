// The real keyboard on POSIX: the bytes of standard input, read one at a
// time.
//
// A terminal gives keys as they are typed, so a key typed ahead waits for
// whoever looks. A pipe or a file holds answers written in advance: they are
// read only where the run waits for a key, one byte per key, and never wait
// to be found by a look ahead (the search watch, the control-key check).
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "console/console.h"
#include "console/session.h"

namespace strux::console {
namespace {

class StandardInputKeyboard : public Keyboard {
 public:
  bool key_waiting() override { return peek_key() != kEndOfInput; }

  int peek_key() override {
    if (lookahead_ != kEndOfInput) return lookahead_;
    if (!can_read() || key_source() == KeySource::kStream) return kEndOfInput;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return kEndOfInput;
    if (input.revents & POLLNVAL) {
      at_end_ = true;
      return kEndOfInput;
    }
    take_byte();
    return lookahead_;
  }

  // A new session starts with nothing read ahead and not at the end.
  void forget() {
    lookahead_ = kEndOfInput;
    at_end_ = false;
  }

  int read_key() override {
    refresh();
    while (lookahead_ == kEndOfInput && can_read()) {
      end_run_if_signalled();
      pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0},
                         {signal_wake_fd(), POLLIN, 0}};
      const int ready = poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        at_end_ = true;
        break;
      }
      if (waits[1].fd >= 0 && waits[1].revents != 0) end_run_if_signalled();
      if (waits[0].revents & POLLNVAL) {
        at_end_ = true;
      } else if (waits[0].revents != 0) {
        take_byte();
      }
    }
    const int key = lookahead_;
    lookahead_ = kEndOfInput;
    return key;
  }

 private:
  bool can_read() const {
    const KeySource source = key_source();
    return !at_end_ &&
           (source == KeySource::kTerminal || source == KeySource::kStream);
  }

  // Reads one byte into the lookahead. The end of the input, or an input
  // that fails, is the end for good: no key comes after it.
  void take_byte() {
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
      lookahead_ = byte;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      at_end_ = true;
    }
  }

  int lookahead_ = kEndOfInput;
  bool at_end_ = false;
};

StandardInputKeyboard standard_input_keyboard;

}  // namespace

Keyboard& system_keyboard() { return standard_input_keyboard; }

void forget_keys() { standard_input_keyboard.forget(); }

}  // namespace strux::console
