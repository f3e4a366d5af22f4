// What the real keyboards of every system share: one key read ahead, and
// the end of the input once it is met.
//
// A terminal (or console) gives keys as they are typed, so a key typed
// ahead waits for whoever looks. A pipe or a file holds answers written in
// advance: they are read only where the run waits for a key, one byte per
// key, and never wait to be found by a look ahead (the search watch, the
// control-key check). Each system gives the look without waiting and the
// wait for one key; the rest is written here once.
#ifndef STRUX_CONSOLE_LOOKAHEAD_KEYBOARD_H_
#define STRUX_CONSOLE_LOOKAHEAD_KEYBOARD_H_

#include "console/console.h"
#include "console/session.h"

namespace strux::console {

class LookaheadKeyboard : public Keyboard {
 public:
  bool key_waiting() override { return peek_key() != kEndOfInput; }

  int peek_key() override {
    if (lookahead_ != kEndOfInput) return lookahead_;
    if (!can_read() || key_source() == KeySource::kStream) return kEndOfInput;
    look_for_key();
    return lookahead_;
  }

  int read_key() override {
    refresh();
    while (lookahead_ == kEndOfInput && can_read()) {
      end_run_if_signalled();
      wait_for_key();
    }
    const int key = lookahead_;
    lookahead_ = kEndOfInput;
    return key;
  }

  // A new session starts with nothing read ahead and not at the end.
  virtual void forget() {
    lookahead_ = kEndOfInput;
    at_end_ = false;
  }

 protected:
  // A key typed on the terminal, taken into the lookahead if one waits;
  // never waits.
  virtual void look_for_key() = 0;
  // Waits until a key comes into the lookahead, the input ends, or a signal
  // or control event wakes the wait (the caller then ends the run or waits
  // again).
  virtual void wait_for_key() = 0;

  bool can_read() const {
    const KeySource source = key_source();
    return !at_end_ &&
           (source == KeySource::kTerminal || source == KeySource::kStream);
  }

  int lookahead_ = kEndOfInput;
  // The end of the input, or an input that fails, is the end for good: no
  // key comes after it.
  bool at_end_ = false;
};

}  // namespace strux::console

#endif  // STRUX_CONSOLE_LOOKAHEAD_KEYBOARD_H_
