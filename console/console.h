// The console layer: the PC text screen as video memory, the console state
// that screen output relies on, console line output, the keyboard, and the
// drawing of the screen to a terminal or to plain lines.
#ifndef STRUX_CONSOLE_CONSOLE_H_
#define STRUX_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strux::console {

// The console state, set once while the program starts.
struct ConsoleState {
  uint8_t* video = nullptr;  // the video segment: 65,536 bytes
  uint16_t video_segment = 0xB800;
  uint16_t page_offset = 0;
  uint16_t rows = 25;
  uint16_t columns = 80;
  bool snow = false;  // wait for the retrace before each cell
  uint8_t standard_foreground = 7;
  uint8_t standard_background = 0;
  uint8_t standard_attribute = 7;

  uint16_t row_width() const { return static_cast<uint16_t>(columns * 2); }
  uint16_t screen_size() const {
    return static_cast<uint16_t>(rows * columns * 2);
  }
  // Recomputes the standard attribute from the standard colour setting.
  void recompute_standard();
};

ConsoleState& state();
// Blank video memory and the default state (80 x 25, page 0, no snow,
// light grey on black), and no signal asking the run to end. Tests call it
// before each case.
void reset_state();

// The colour adapter's status port 3DAh: bit 0 is 1 during a retrace. The
// simulated port shows a retrace on one read in three, starting inside one,
// so that a retrace wait always comes to an end; tests count the reads.
// Interrupts are a flag the retrace wait turns off and on again.
uint8_t read_status_port();
uint32_t status_port_reads();
void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();

// Console line output at the cursor: a line break, then the text. The
// lines go out as ordinary lines of standard output (on a terminal, above
// the block of screen rows); they never enter video memory.
void line_out(std::string_view text);
// The console lines written since the last reset_state() (tests).
const std::vector<std::string>& lines_written();

// A message line on standard error: the text's bytes shown as the screen
// rows show them (system_screen_text), then a line end (CR LF on Windows).
// It is no part of the screen, so it is for a run that draws no screen rows,
// which could share a terminal with it.
void error_line_out(std::string_view text);
// The message lines written since the last reset_state() (tests).
const std::vector<std::string>& error_lines_written();

// Screen row output for the table store's reports: clear a row (blanks in
// the standard attribute), and put text at a row and column in the standard
// attribute without moving the cursor.
void clear_row(uint16_t row);
void put_text(uint16_t row, uint16_t column, std::string_view text);

// Key codes: a key is its byte, 0-255.
inline constexpr int kEndOfInput = -1;
inline constexpr int kEscape = 27;

// The keyboard: a test for a waiting key and a key read.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key can be read without waiting.
  virtual bool key_waiting() = 0;
  // The next key's code, waiting for it; kEndOfInput when no key can ever
  // come (standard input at its end or closed, or no one who can see the
  // screen to answer).
  virtual int read_key() = 0;
  // The waiting key's code without taking it; kEndOfInput when no key
  // waits, or when this keyboard cannot look ahead.
  virtual int peek_key() { return kEndOfInput; }
};
// Ctrl-C, read as a key at a control-key check or as the answer to a
// question of the table store, ends the run as SIGINT does. On a terminal
// Ctrl-C arrives as SIGINT itself.
inline constexpr int kControlC = 3;
inline constexpr int kControlCExitCode = 130;
// Ends the run for a Ctrl-C key, as an interruption (RunEnd with 130).
[[noreturn]] void end_run_for_control_c();
// Ends the run (throws RunEnd with 128 + the signal number) when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT has asked for that. Called before the run shows
// a failure too: a failure that a signal caused by interrupting a system
// call is the signal's end, not a report.
void end_run_if_signalled();

// The real keyboard reads standard input. On a terminal a key typed ahead
// waits until something looks for it. A pipe or a file holds answers, not
// type-ahead: no key ever waits there (key_waiting false, peek_key
// kEndOfInput), and each read_key takes the next byte.
Keyboard& keyboard();
void set_keyboard(Keyboard* keyboard);  // nullptr: the real keyboard

// The signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that asked the run to end,
// or 0 while none has come.
int ending_signal();

// At the top of every loop pass: acts on a waiting control key (Ctrl-C ends
// the run), and ends the run when a signal asked for it; any other waiting
// key stays where it is.
void check_control_keys();

// Program start and end. start() chooses how the screen is shown: on a
// terminal, the written rows as a block of lines below the console lines,
// redrawn where they change, with raw single-key input; otherwise (a pipe,
// a file, closed) plain lines, the written rows following at the end.
// It installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT: the first
// asks the run to end at the next control-key check or key wait (RunEnd
// with 128 + the signal); a second, for a run stuck elsewhere, restores the
// terminal and ends the process at once. finish() shows the final rows and
// gives the terminal back as it was (modes, colours, handlers); it is called
// on every exit path, and a later start() begins a new session.
// finish_before_exit() is finish() for a process that ends as soon as it
// returns: the handlers are left to the exit (on POSIX a signal that comes
// after it no longer ends the process by itself; the run is over).
void start();
void finish();
void finish_before_exit();
// Brings what the user sees up to date with video memory (terminal form
// only; it also runs at each control-key check and before each key read).
void refresh();

}  // namespace strux::console

#endif  // STRUX_CONSOLE_CONSOLE_H_
