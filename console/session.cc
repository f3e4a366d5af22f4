// The console session: program start and end, console lines, and drawing
// video memory to the user in one of two forms, through the terminal back
// end (terminal.h) and the renderer (terminal_renderer.h).
//
// Plain form (standard output is a pipe, a file or closed): console lines go
// straight out as lines; when the run ends, each screen row the program
// wrote follows as one line, in row order, trailing blanks removed.
//
// Terminal form: console lines go out as ordinary lines, and the written
// rows are a block of lines below them, redrawn where they change.
#include "console/session.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "console/terminal.h"
#include "console/terminal_renderer.h"

namespace strux::console {
namespace {

enum class Form { kNotStarted, kPlain, kTerminal };

// The top of a loop pass comes round far faster than anyone can read: a
// redraw there waits until the last one is this old, so a long run is not
// paced by the terminal. Key waits and the end of the run always draw.
constexpr int64_t kRedrawIntervalNanoseconds = 40'000'000;

struct Session {
  Form form = Form::kNotStarted;
  KeySource source = KeySource::kNone;
  std::vector<std::string> lines;
  std::vector<std::string> error_lines;
  TerminalRenderer renderer{system_screen_text()};
  // When the top of a loop pass last drew; 0 before the first draw.
  int64_t last_redraw = 0;
};

Session session;

// The keyboard a test or fuzz target put in place; nullptr: the system's.
Keyboard* keyboard_in_force = nullptr;

void draw_changes() {
  terminal::write_out(session.renderer.update(state(), terminal::columns));
}

void refresh_if_due() {
  if (session.form != Form::kTerminal) return;
  const int64_t now = terminal::monotonic_nanoseconds();
  if (now - session.last_redraw < kRedrawIntervalNanoseconds) return;
  session.last_redraw = now;
  draw_changes();
}

}  // namespace

Keyboard& keyboard() {
  return keyboard_in_force != nullptr ? *keyboard_in_force : system_keyboard();
}

void set_keyboard(Keyboard* keyboard) { keyboard_in_force = keyboard; }

KeySource key_source() { return session.source; }

void end_run_if_signalled() {
  if (const int signal = terminal::pending_signal(); signal != 0) {
    throw console::RunEnd{128 + signal, true};
  }
}

void end_run_for_control_c() { throw console::RunEnd{kControlCExitCode, true}; }

int signal_wake_fd() { return terminal::signal_wake_fd(); }

int ending_signal() { return terminal::pending_signal(); }

void forget_lines_written() {
  session.lines.clear();
  session.error_lines.clear();
}

const std::vector<std::string>& lines_written() { return session.lines; }

const std::vector<std::string>& error_lines_written() {
  return session.error_lines;
}

void error_line_out(std::string_view text) {
  session.error_lines.emplace_back(text);
  std::vector<Cell> cells;
  cells.reserve(text.size());
  for (const char byte : text) cells.push_back({static_cast<uint8_t>(byte), 0});
  std::string out = plain_line(cells, system_screen_text());
  out += '\n';
  terminal::write_error(out);
}

void line_out(std::string_view text) {
  session.lines.emplace_back(text);
  if (session.form == Form::kTerminal) {
    terminal::write_out(session.renderer.line_above(text, terminal::columns));
    return;
  }
  std::string out;
  append_cp437(out, text);
  out += '\n';
  terminal::write_out(out);
}

void refresh() {
  if (session.form == Form::kTerminal) draw_changes();
}

void check_control_keys() {
  end_run_if_signalled();
  refresh_if_due();
  if (keyboard().peek_key() == kControlC) {
    keyboard().read_key();
    end_run_for_control_c();
  }
}

void start() {
  if (session.form != Form::kNotStarted) return;
  terminal::prepare_standard_streams();
  session.form =
      terminal::output_is_terminal() ? Form::kTerminal : Form::kPlain;
  session.renderer.forget();
  session.last_redraw = 0;
  forget_keys();
  if (!terminal::input_is_terminal()) {
    session.source = KeySource::kStream;
  } else if (session.form == Form::kTerminal && terminal::in_foreground()) {
    // Only the foreground job may change the terminal's modes or read it;
    // a background run would be stopped for trying.
    session.source =
        terminal::enter_raw_mode() ? KeySource::kTerminal : KeySource::kNone;
  } else {
    // Nobody sees the screen before the run ends, or the run is in the
    // background, so nobody can answer a prompt: every key read is the end
    // of input.
    session.source = KeySource::kNone;
  }
  terminal::install_signal_handlers(session.form == Form::kTerminal);
}

namespace {

void finish_session(bool process_ends) {
  if (session.form == Form::kNotStarted) return;
  if (session.form == Form::kTerminal) {
    draw_changes();
  } else {
    terminal::write_out(plain_rows(state(), system_screen_text()));
  }
  session.source = KeySource::kNone;
  terminal::leave_raw_mode();
  if (process_ends) {
    terminal::leave_signal_handlers_to_exit();
  } else {
    terminal::restore_signal_handlers();
  }
  session.form = Form::kNotStarted;
}

}  // namespace

void finish() { finish_session(false); }

void finish_before_exit() { finish_session(true); }

}  // namespace strux::console
