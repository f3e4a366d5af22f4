// The console session: program start and end, the terminal's modes and the
// signals that end a run, console lines, and drawing video memory to the
// user in one of two forms.
//
// Plain form (standard output is a pipe, a file or closed): console lines go
// straight out as lines; when the run ends, each screen row the program
// wrote follows as one line, in row order, trailing blanks removed.
//
// Terminal form: console lines go out as ordinary lines, and the written
// rows are a block of lines below them. Each refresh compares the rows with
// what was drawn last and redraws the block from the first line that
// changed, in one write. The cursor rests on the line below the block.
#include "console/session.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "platform/platform.h"

namespace strux::console {
namespace {

enum class Form { kNotStarted, kPlain, kTerminal };

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

Form form = Form::kNotStarted;
KeySource source = KeySource::kNone;

// Read by the signal handlers.
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t terminal_output = 0;
volatile sig_atomic_t raw_mode_on = 0;
termios saved_modes{};
termios raw_modes{};
int wake_pipe[2] = {-1, -1};

struct sigaction saved_actions[sizeof kEndingSignals / sizeof(int)];
struct sigaction saved_continue_action;

std::vector<std::string> lines;

// A row of the block as it was last drawn.
struct DrawnRow {
  uint16_t row;
  std::string text;
  int width;
  bool operator==(const DrawnRow&) const = default;
};
std::vector<DrawnRow> drawn;

// Writes all of `data`, retrying interrupted and partial writes. Output
// that cannot be written (a closed pipe, a full disk) is dropped: the run
// does not depend on it.
void write_out(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
}

void write_out(const std::string& data) {
  write_out(STDOUT_FILENO, data.data(), data.size());
}

// A standard descriptor that is closed at start is opened on /dev/null, so
// that no file the program opens later takes its number (keys would be read
// from it, screen lines written into it).
void keep_standard_descriptors_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened =
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool output_is_terminal() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  const char* term = getenv("TERM");
  return term == nullptr || strcmp(term, "dumb") != 0;
}

// Single keys without Enter and without echo. Ctrl-C and the other signal
// keys keep their signals, so a run that is busy still hears them; Enter
// reads as 13, as on the PC.
void enter_raw_mode() {
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
  raw_modes = saved_modes;
  raw_modes.c_lflag &= ~(ICANON | ECHO);
  raw_modes.c_iflag &= ~ICRNL;
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes) == 0) raw_mode_on = 1;
}

void leave_raw_mode() {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  raw_mode_on = 0;
}

// The first signal asks the run to end at its next control-key check or
// key wait, where main then restores everything. A second signal means the
// run is not getting there: the terminal is restored here and the process
// ends at once.
void on_ending_signal(int signal_number) {
  if (pending != 0) {
    if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    static const char kReset[] = "\x1b[0m\r\n";
    if (terminal_output) {
      [[maybe_unused]] ssize_t ignored =
          write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    }
    _exit(128 + signal_number);
  }
  pending = signal_number;
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], "", 1);
  }
  errno = saved_errno;
}

// Back from a stop (Ctrl-Z): the shell has had the terminal in its own
// modes meanwhile.
void on_continue(int) {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  // File services are restarted; a key wait hears the signal through the
  // wake pipe.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &saved_actions[i]);
    // A signal the caller has us ignore (nohup, a background job) stays
    // ignored.
    if (saved_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kEndingSignals[i], &action, nullptr);
  }
  action.sa_handler = on_continue;
  sigaction(SIGCONT, &action, &saved_continue_action);
}

void restore_signal_handlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  }
  sigaction(SIGCONT, &saved_continue_action, nullptr);
}

int terminal_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

// The terminal lines a drawn row takes, wrapped at the terminal's width.
int terminal_lines(int width, int columns) {
  return width <= columns ? 1 : (width + columns - 1) / columns;
}

std::vector<DrawnRow> current_block() {
  const ConsoleState& screen = state();
  std::vector<DrawnRow> block;
  for (uint16_t row = 0; row < screen.rows; ++row) {
    const std::vector<Cell> cells = row_cells(screen, row);
    if (!row_written(cells)) continue;
    DrawnRow drawn_row{row, {}, 0};
    drawn_row.text =
        terminal_line(cells, screen.standard_attribute, &drawn_row.width);
    block.push_back(std::move(drawn_row));
  }
  return block;
}

// Moves the cursor from below the block up to the start of its line
// `from` and clears the screen from there down.
void append_erase_from(std::string& out, size_t from) {
  const int columns = terminal_columns();
  int up = 0;
  for (size_t i = from; i < drawn.size(); ++i) {
    up += terminal_lines(drawn[i].width, columns);
  }
  if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
  out += "\r\x1b[J";
}

void append_rows_from(std::string& out, const std::vector<DrawnRow>& block,
                      size_t from) {
  for (size_t i = from; i < block.size(); ++i) {
    out += block[i].text;
    out += "\r\n";
  }
}

void draw_changes() {
  std::vector<DrawnRow> block = current_block();
  size_t first = 0;
  while (first < block.size() && first < drawn.size() &&
         block[first] == drawn[first]) {
    ++first;
  }
  if (first == block.size() && first == drawn.size()) return;
  std::string out;
  append_erase_from(out, first);
  append_rows_from(out, block, first);
  write_out(out);
  drawn = std::move(block);
}

void write_final_rows() {
  const ConsoleState& screen = state();
  std::string out;
  for (uint16_t row = 0; row < screen.rows; ++row) {
    const std::vector<Cell> cells = row_cells(screen, row);
    if (!row_written(cells)) continue;
    out += plain_line(cells);
    out += '\n';
  }
  write_out(out);
}

}  // namespace

KeySource key_source() { return source; }

void end_run_if_signalled() {
  if (pending != 0) throw console::RunEnd{128 + pending};
}

int signal_wake_fd() { return wake_pipe[0]; }

void forget_lines_written() { lines.clear(); }

const std::vector<std::string>& lines_written() { return lines; }

void line_out(std::string_view text) {
  lines.emplace_back(text);
  std::string out;
  if (form == Form::kTerminal) {
    // The line goes above the block, which is drawn anew below it.
    append_erase_from(out, 0);
    append_cp437(out, text);
    out += "\r\n";
    append_rows_from(out, drawn, 0);
  } else {
    append_cp437(out, text);
    out += '\n';
  }
  write_out(out);
}

void refresh() {
  if (form == Form::kTerminal) draw_changes();
}

// The top of a loop pass comes round far faster than anyone can read: a
// redraw there waits until the last one is this old, so a long run is not
// paced by the terminal. Key waits and the end of the run always draw.
constexpr long kRedrawIntervalNanoseconds = 40'000'000;

void refresh_if_due() {
  if (form != Form::kTerminal) return;
  static timespec last{};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long elapsed = (now.tv_sec - last.tv_sec) * 1'000'000'000L +
                       (now.tv_nsec - last.tv_nsec);
  if (elapsed < kRedrawIntervalNanoseconds) return;
  last = now;
  draw_changes();
}

void check_control_keys() {
  end_run_if_signalled();
  refresh_if_due();
  if (keyboard().peek_key() == kControlC) {
    keyboard().read_key();
    throw console::RunEnd{kControlCExitCode};
  }
}

void start() {
  if (form != Form::kNotStarted) return;
  keep_standard_descriptors_open();
  // Output to a reader that has gone fails as a write; it does not end the
  // process.
  signal(SIGPIPE, SIG_IGN);
  form = output_is_terminal() ? Form::kTerminal : Form::kPlain;
  terminal_output = form == Form::kTerminal;
  pending = 0;
  drawn.clear();
  forget_keys();
  if (isatty(STDIN_FILENO) != 1) {
    source = KeySource::kStream;
  } else if (form == Form::kTerminal && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    // Only the foreground job may change the terminal's modes or read it;
    // a background run would be stopped for trying.
    enter_raw_mode();
    source = raw_mode_on ? KeySource::kTerminal : KeySource::kNone;
  } else {
    // Nobody sees the screen before the run ends, or the run is in the
    // background, so nobody can answer a prompt: every key read is the end
    // of input.
    source = KeySource::kNone;
  }
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  install_signal_handlers();
}

void finish() {
  if (form == Form::kNotStarted) return;
  if (form == Form::kTerminal) {
    draw_changes();
  } else {
    write_final_rows();
  }
  source = KeySource::kNone;
  leave_raw_mode();
  restore_signal_handlers();
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  form = Form::kNotStarted;
  terminal_output = 0;
}

}  // namespace strux::console
