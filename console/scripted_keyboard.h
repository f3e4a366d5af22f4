// A keyboard for tests: the keys a test queues, in order. Once they are used
// up it is at the end of input: no key waits and a read gives kEndOfInput at
// once, so a test never blocks on a key.
//
//   console::ScriptedKeyboard keys{'x', 'Y'};
//   console::set_keyboard(&keys);
//   ... code under test reads keys ...
//   console::set_keyboard(nullptr);
#ifndef STRUX_CONSOLE_SCRIPTED_KEYBOARD_H_
#define STRUX_CONSOLE_SCRIPTED_KEYBOARD_H_

#include <deque>
#include <initializer_list>
#include <string_view>

#include "console/console.h"

namespace strux::console {

class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  ScriptedKeyboard(std::initializer_list<int> keys) : keys_(keys) {}

  void push(int key) { keys_.push_back(key); }
  // Queues each byte of `keys` as one key.
  void type(std::string_view keys) {
    for (char key : keys) keys_.push_back(static_cast<unsigned char>(key));
  }
  size_t keys_left() const { return keys_.size(); }
  // How many times read_key was called, end of input included.
  int reads() const { return reads_; }

  bool key_waiting() override { return !keys_.empty(); }
  int read_key() override {
    ++reads_;
    if (keys_.empty()) return kEndOfInput;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int peek_key() override {
    return keys_.empty() ? kEndOfInput : keys_.front();
  }

 private:
  std::deque<int> keys_;
  int reads_ = 0;
};

}  // namespace strux::console

#endif  // STRUX_CONSOLE_SCRIPTED_KEYBOARD_H_
