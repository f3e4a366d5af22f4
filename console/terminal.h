// The console's terminal back end: what a session needs from the operating
// system to show the screen and hear the signals that end a run. One
// implementation per operating system, each in its own file
// (posix_terminal.cc, windows_terminal.cc); the session (session.cc) and the
// renderer stay the same. Not for use outside console/.
//
// On Windows the terminal is the console, the signals are its control
// events (Ctrl-C and Ctrl-Break noted as SIGINT, the console closed as
// SIGHUP, a log-off or shut-down as SIGTERM), the handlers are its control
// handler, which also sets the console's output mode for the session, and a
// key wait hears them through an event (windows_console.h) instead of a
// descriptor.
#ifndef STRUX_CONSOLE_TERMINAL_H_
#define STRUX_CONSOLE_TERMINAL_H_

#include <cstdint>
#include <string_view>

namespace strux::console::terminal {

// Standard input, output and error are open from here on (a closed one on
// the null device, so no file opened later takes its number: keys would be
// read from it, screen lines written into it), and output to a reader that
// has gone fails as a write instead of ending the process.
void prepare_standard_streams();

// Standard output is a terminal that takes control sequences.
bool output_is_terminal();
// Standard input is a terminal (not a pipe, a file or closed).
bool input_is_terminal();
// This process is the terminal's foreground job: only that one may change
// the terminal's modes or read it, a background run would be stopped.
bool in_foreground();

// Single keys without Enter and without echo on standard input; the signal
// keys keep their signals, and Enter reads as 13, as on the PC. False when
// the terminal refuses. leave_raw_mode gives back the modes it found.
bool enter_raw_mode();
void leave_raw_mode();

// The terminal's width in columns (80 when it does not say).
int columns();

// Writes all of `bytes` to standard output, retrying interrupted and
// partial writes. Output that cannot be written (a closed pipe, a full disk)
// is dropped: the run does not depend on it. So is the rest of it when a
// signal asks the run to end while the write waits for room.
void write_out(std::string_view bytes);

// Writes all of `bytes` to standard error as write_out writes to standard
// output, each line end as the system's text has it (CR LF on Windows).
void write_error(std::string_view bytes);

// A coarse monotonic clock, in nanoseconds.
int64_t monotonic_nanoseconds();

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT (and, where
// the terminal is in raw mode, of the return from a stop, which brings the
// raw modes back), with no signal pending. The first signal is kept for
// pending_signal() (platform::note_ending_signal), interrupts the system
// call it meets and wakes signal_wake_fd(); a second, for a run that is not
// getting to its next check, removes the run's temporary files
// (platform::remove_claimed_files), restores the terminal (and, when
// `terminal_output`, its colours) and ends the process at once with
// 128 + the signal. A signal the caller has us ignore stays ignored.
void install_signal_handlers(bool terminal_output);
// Puts back the handlers found by install_signal_handlers.
void restore_signal_handlers();
// As restore_signal_handlers, for a process that ends next: what its exit
// gives back by itself is left to it. On POSIX the handlers and the wake pipe
// are the process's own and end with it, so only the terminal's colours stop
// being ours; the Windows console's output mode outlives the process, so
// there this is restore_signal_handlers.
void leave_signal_handlers_to_exit();
// The number of the signal that asked the run to end, or 0.
int pending_signal();
// A descriptor that becomes readable when such a signal arrives, so that a
// wait for a key ends; -1 when there is none.
int signal_wake_fd();

}  // namespace strux::console::terminal

#endif  // STRUX_CONSOLE_TERMINAL_H_
