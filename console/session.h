// What the parts of the console layer share about the running session: the
// record of console lines, the signal that asked the run to end, and where
// keys come from. Not for use outside console/.
#ifndef STRUX_CONSOLE_SESSION_H_
#define STRUX_CONSOLE_SESSION_H_

namespace strux::console {

class Keyboard;

// Where the real keyboard takes its keys from.
enum class KeySource {
  kNone,      // no key ever comes: before start(), after finish()
  kTerminal,  // a terminal in raw mode: single keys, no echo, no Enter
  kStream,    // standard input is a pipe or a file: its bytes are the keys
};
KeySource key_source();

// A descriptor that becomes readable when such a signal arrives, so that a
// wait for a key ends; -1 when there is none.
int signal_wake_fd();

void forget_lines_written();

// The real keyboard of the system built for (posix_keyboard.cc,
// windows_keyboard.cc): the keyboard in force unless a test or fuzz target
// puts its own in place.
Keyboard& system_keyboard();

// A new session's keyboard: no key read ahead, and standard input not at its
// end, whatever an earlier session met.
void forget_keys();

}  // namespace strux::console

#endif  // STRUX_CONSOLE_SESSION_H_
