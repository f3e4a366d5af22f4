// The real keyboard on Windows: the key events of the console, or the
// bytes of standard input when it is a pipe or a file, one at a time (what
// every system's keyboard shares is in lookahead_keyboard.h).
#include <windows.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/lookahead_keyboard.h"
#include "console/session.h"
#include "console/windows_console.h"

namespace strux::console {
namespace {

// An empty pipe is looked at again after this long, unless a control event
// ends the wait first.
constexpr DWORD kPipeWaitMilliseconds = 10;

class StandardInputKeyboard : public LookaheadKeyboard {
 public:
  void forget() override {
    LookaheadKeyboard::forget();
    repeats_ = 0;
  }

 protected:
  void look_for_key() override { take_console_key(); }

  void wait_for_key() override {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (key_source() == KeySource::kStream) {
      take_stream_byte(input);
      return;
    }
    const HANDLE waits[] = {input, terminal::ending_event()};
    const DWORD ready = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (ready == WAIT_OBJECT_0 + 1) end_run_if_signalled();
    if (ready == WAIT_OBJECT_0) {
      take_console_key();
    } else if (ready != WAIT_OBJECT_0 + 1) {
      at_end_ = true;
    }
  }

 private:
  // Takes the console's input events until one is a key, into the
  // lookahead, without waiting. Other events (the mouse, the window's size,
  // keys let go, keys with no character, such as Shift or the arrows, which
  // on the PC give no byte of their own either) are passed over.
  void take_console_key() {
    if (repeats_ > 0) {
      --repeats_;
      lookahead_ = repeated_;
      return;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The console's input is signalled while events wait, and the look is
    // cheaper than asking how many (the control-key check looks at every
    // loop pass). A console that runs in a terminal (Wine's) takes in what
    // was typed only when its input is waited for.
    if (WaitForSingleObject(input, 0) != WAIT_OBJECT_0) return;
    for (;;) {
      DWORD waiting = 0;
      if (!GetNumberOfConsoleInputEvents(input, &waiting)) {
        at_end_ = true;
        return;
      }
      if (waiting == 0) return;
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(input, &record, 1, &got)) {
        at_end_ = true;
        return;
      }
      if (got == 0 || record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      // A character typed as Alt and its number comes when Alt is let go.
      const bool typed = key.bKeyDown || (key.wVirtualKeyCode == VK_MENU &&
                                          key.uChar.UnicodeChar != 0);
      // Esc is 27 whether or not the console gives it as a character.
      const char32_t character =
          key.uChar.UnicodeChar == 0 && key.wVirtualKeyCode == VK_ESCAPE
              ? char32_t{kEscape}
              : char32_t{key.uChar.UnicodeChar};
      if (!typed || character == 0) continue;
      const int byte = cp437_byte(character);
      if (byte < 0) continue;
      lookahead_ = byte;
      repeated_ = byte;
      repeats_ =
          key.bKeyDown && key.wRepeatCount > 1 ? key.wRepeatCount - 1 : 0;
      return;
    }
  }

  // Reads one byte of a pipe or file into the lookahead, waiting for it.
  // The end of the input, or an input that fails, is the end for good: no
  // key comes after it. A control event ends the wait on an empty pipe.
  void take_stream_byte(HANDLE input) {
    DWORD available = 0;
    if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) {
        WaitForSingleObject(terminal::ending_event(), kPipeWaitMilliseconds);
        return;
      }
    } else if (GetLastError() == ERROR_BROKEN_PIPE) {
      at_end_ = true;
      return;
    }
    unsigned char byte = 0;
    DWORD got = 0;
    if (ReadFile(input, &byte, 1, &got, nullptr)) {
      if (got == 1) {
        lookahead_ = byte;
      } else {
        at_end_ = true;
      }
    } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
      at_end_ = true;
    }
  }

  int repeated_ = kEndOfInput;
  int repeats_ = 0;
};

StandardInputKeyboard standard_input_keyboard;

}  // namespace

Keyboard& system_keyboard() { return standard_input_keyboard; }

void forget_keys() { standard_input_keyboard.forget(); }

}  // namespace strux::console
