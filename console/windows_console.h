// What the Windows console's terminal back end (windows_terminal.cc) and
// keyboard (windows_keyboard.cc) share. Not for use outside console/.
#ifndef STRUX_CONSOLE_WINDOWS_CONSOLE_H_
#define STRUX_CONSOLE_WINDOWS_CONSOLE_H_

#include <windows.h>

namespace strux::console::terminal {

// An event that is set when a control event (Ctrl-C, Ctrl-Break, the
// console closed) asks the run to end, so that a wait for a key ends; clear
// again when the next session's handler is installed. Never closed: the
// control handler runs on a thread of its own and may still hold it.
HANDLE ending_event();

}  // namespace strux::console::terminal

#endif  // STRUX_CONSOLE_WINDOWS_CONSOLE_H_
