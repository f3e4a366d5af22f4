// The terminal back end on Windows: the console's input and output modes,
// its text as UTF-16 (virtual-terminal sequences where the console takes
// them, the cursor and colour calls otherwise), the control events that end
// a run, and the monotonic clock. With standard output redirected, the
// plain form's lines end in CR LF, as Windows text does.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "console/screen_rows.h"
#include "console/terminal.h"
#include "console/terminal_steps.h"
#include "console/windows_console.h"
#include "platform/platform.h"

namespace strux::console::terminal {
namespace {

// The control events are noted as the signals they stand for on POSIX, so
// that a run ends with the same code: Ctrl-C and Ctrl-Break as SIGINT (130),
// the console closed as a hang-up, SIGHUP (129), the user logging off or the
// system shutting down as SIGTERM (143).
constexpr int kInterruptSignal = 2;
constexpr int kHangUpSignal = 1;
constexpr int kTerminateSignal = 15;

// After a close, log-off or shut-down event the system ends the process as
// soon as the handler returns (and after 5 s at the latest): the handler
// waits this long for the run to wind down by itself first.
constexpr DWORD kWindDownMilliseconds = 4000;

// A control handler that finds a blocking write (a full pipe) cancels it
// until the write gives way, for at most this many tries 5 ms apart.
constexpr int kCancelTries = 200;

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool output_console = false;
HANDLE error_output = INVALID_HANDLE_VALUE;
bool error_console = false;

// The console's modes as found, and ours; read by the control handler, on
// its own thread, to give them back.
DWORD saved_input_mode = 0;
std::atomic<bool> raw_mode_on{false};
DWORD saved_output_mode = 0;
std::atomic<bool> output_mode_set{false};
// The output takes virtual-terminal sequences; otherwise the renderer's
// bytes are carried out as calls (terminal_steps).
bool virtual_terminal = false;
WORD default_attributes = 0x07;
StepPerformer performer;

// The handler's view of the session. The thread that runs the session is
// the one a second event stops while it cleans up; a handle to it is kept
// for the life of the process, as a handler may still be using it.
std::atomic<bool> handler_installed{false};
std::atomic<bool> terminal_output{false};
std::atomic<bool> in_blocking_write{false};
std::atomic<bool> ending_now{false};
HANDLE session_thread = nullptr;
DWORD session_thread_id = 0;
HANDLE session_over = nullptr;

HANDLE make_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Writes all of `text` to the console handle `to`.
void write_console_to(HANDLE to, std::wstring_view text) {
  while (!text.empty()) {
    DWORD done = 0;
    if (!WriteConsoleW(to, text.data(), static_cast<DWORD>(text.size()), &done,
                       nullptr) ||
        done == 0) {
      return;
    }
    text.remove_prefix(done);
  }
}

void write_console(std::wstring_view text) { write_console_to(output, text); }

std::wstring utf16_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) {
  return GetConsoleScreenBufferInfo(output, info) != 0;
}

// The console's own calls, for a console that takes no control sequences.
class Win32ConsoleCalls : public ConsoleCalls {
 public:
  void write_text(std::string_view utf8) override {
    write_console(utf16_of(utf8));
  }
  void new_line() override { write_console(L"\n"); }
  bool where(ConsolePlace* place) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!buffer_info(&info)) return false;
    *place = {info.dwCursorPosition.X, info.dwCursorPosition.Y, info.dwSize.X,
              info.dwSize.Y, info.srWindow.Bottom};
    return true;
  }
  void move_to(int column, int row) override {
    SetConsoleCursorPosition(
        output, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
  }
  void blank(int column, int row, int cells, uint8_t attribute) override {
    const COORD at{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', DWORD(cells), at, &done);
    FillConsoleOutputAttribute(output, attribute, DWORD(cells), at, &done);
  }
  void set_attribute(uint8_t attribute) override {
    SetConsoleTextAttribute(output, attribute);
  }
};

// A console may accept virtual-terminal processing and still store the
// sequences' characters as text (Wine's does, passing them on to the
// terminal it runs in, whose cursor then parts from the console's). A
// colour reset tells which: where it is understood the cursor stays;
// where it is not, the cells it took are given back their content.
bool takes_sequences() {
  constexpr std::wstring_view kReset = L"\x1b[0m";
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (!buffer_info(&before)) return false;
  const COORD at = before.dwCursorPosition;
  wchar_t characters[kReset.size()];
  WORD attributes[kReset.size()];
  DWORD done = 0;
  ReadConsoleOutputCharacterW(output, characters, DWORD(kReset.size()), at,
                              &done);
  ReadConsoleOutputAttribute(output, attributes, DWORD(kReset.size()), at,
                             &done);
  write_console(kReset);
  CONSOLE_SCREEN_BUFFER_INFO after;
  if (!buffer_info(&after)) return false;
  if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) {
    return true;
  }
  WriteConsoleOutputCharacterW(output, characters, DWORD(kReset.size()), at,
                               &done);
  WriteConsoleOutputAttribute(output, attributes, DWORD(kReset.size()), at,
                              &done);
  SetConsoleCursorPosition(output, at);
  return false;
}

// Writes all of `bytes` to `to`, standard output or error that is no
// console, retrying partial writes, each line end as CR LF.
void write_file(HANDLE to, std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16);
  for (const char byte : bytes) {
    if (byte == '\n') text += '\r';
    text += byte;
  }
  const bool ending_before = platform::ending_signal() != 0;
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    // A control event that asks the run to end while the write waits for
    // room (a full pipe that nobody reads) cancels the wait, and the rest
    // is dropped. The handler sees the mark before the check below, or the
    // check sees its note.
    if (!ending_before) {
      in_blocking_write = true;
      if (platform::ending_signal() != 0) {
        in_blocking_write = false;
        return;
      }
    }
    DWORD done = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size);
    const BOOL written = WriteFile(to, data, chunk, &done, nullptr);
    in_blocking_write = false;
    if (!written || done == 0) return;
    data += done;
    size -= done;
  }
}

void give_modes_back() {
  if (raw_mode_on.exchange(false)) SetConsoleMode(input, saved_input_mode);
  if (output_mode_set.exchange(false)) {
    SetConsoleTextAttribute(output, default_attributes);
    SetConsoleMode(output, saved_output_mode);
  }
}

// A second event, for a run that is not getting to its next check: the
// session's thread is stopped where it is, as a signal would stop it, this
// run's temporary files are removed, the console is given back, and the
// process ends at once with 128 + the signal.
[[noreturn]] void end_at_once(int signal_number) {
  if (ending_now.exchange(true)) {
    // Another event is ending the process already.
    for (;;) Sleep(INFINITE);
  }
  // The run's thread is stopped outside any change of the names its files
  // hold, so the claimed files removed are exactly what is left to remove.
  platform::EndingSignalsHeld held;
  if (session_thread != nullptr && GetCurrentThreadId() != session_thread_id) {
    SuspendThread(session_thread);
  }
  platform::remove_claimed_files();
  if (terminal_output) {
    if (virtual_terminal) {
      write_console(L"\x1b[0m\r\n");
    } else {
      SetConsoleTextAttribute(output, default_attributes);
      write_console(L"\r\n");
    }
  }
  give_modes_back();
  TerminateProcess(GetCurrentProcess(), 128 + signal_number);
  for (;;) Sleep(INFINITE);
}

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI on_control_event(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal_number = kInterruptSignal;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = kHangUpSignal;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal_number = kTerminateSignal;
      break;
    default:
      return FALSE;
  }
  if (!handler_installed) return FALSE;
  if (platform::ending_signal() != 0) end_at_once(signal_number);
  // The first event asks the run to end at its next control-key check or
  // key wait; main then closes and removes what it must and gives the
  // console back.
  platform::note_ending_signal(signal_number);
  SetEvent(ending_event());
  for (int tries = 0; in_blocking_write && tries < kCancelTries; ++tries) {
    CancelSynchronousIo(session_thread);
    Sleep(5);
  }
  if (signal_number != kInterruptSignal &&
      WaitForSingleObject(session_over, kWindDownMilliseconds) !=
          WAIT_OBJECT_0) {
    end_at_once(signal_number);
  }
  return TRUE;
}

// A standard handle that can be used: not absent, and not a handle that
// was closed. (The type is asked, which every kind of handle answers, the
// console handles of older systems included.)
bool usable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

HANDLE ending_event() {
  static const HANDLE event = make_event();
  return event;
}

void prepare_standard_streams() {
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                STD_ERROR_HANDLE};
  for (const DWORD stream : kStreams) {
    if (usable(GetStdHandle(stream))) continue;
    const HANDLE null_device = CreateFileW(
        L"NUL", stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(stream, null_device);
  }
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  output_console = GetConsoleMode(output, &mode) != 0;
  error_output = GetStdHandle(STD_ERROR_HANDLE);
  error_console = GetConsoleMode(error_output, &mode) != 0;
}

bool output_is_terminal() { return output_console; }

bool input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(input, &mode) != 0;
}

// A console has no background jobs.
bool in_foreground() { return true; }

bool enter_raw_mode() {
  if (!GetConsoleMode(input, &saved_input_mode)) return false;
  // Ctrl-C stays a control event (processed input), as the signal keys keep
  // their signals; keys come as key events, not as sequences.
  const DWORD raw =
      (saved_input_mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                 ENABLE_VIRTUAL_TERMINAL_INPUT)) |
      ENABLE_PROCESSED_INPUT;
  if (SetConsoleMode(input, raw)) raw_mode_on = true;
  return raw_mode_on;
}

void leave_raw_mode() {
  if (raw_mode_on.exchange(false)) SetConsoleMode(input, saved_input_mode);
}

int columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (output_console && buffer_info(&info) && info.dwSize.X > 0) {
    return info.dwSize.X;
  }
  return 80;
}

void write_out(std::string_view bytes) {
  if (!output_console) {
    write_file(output, bytes);
  } else if (virtual_terminal || !output_mode_set) {
    write_console(utf16_of(bytes));
  } else {
    Win32ConsoleCalls calls;
    performer.perform(bytes, calls);
  }
}

// A console takes the text as UTF-16; its line ends need no CR, as
// write_out's lines on a console have none.
void write_error(std::string_view bytes) {
  if (error_console) {
    write_console_to(error_output, utf16_of(bytes));
  } else {
    write_file(error_output, bytes);
  }
}

int64_t monotonic_nanoseconds() {
  return static_cast<int64_t>(GetTickCount64()) * 1'000'000;
}

void install_signal_handlers(bool terminal) {
  platform::forget_ending_signal();
  ResetEvent(ending_event());
  if (session_over == nullptr) session_over = make_event();
  ResetEvent(session_over);
  if (session_thread_id != GetCurrentThreadId()) {
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(),
                        GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      // The handle of an earlier thread stays open: a handler may hold it.
      session_thread = thread;
      session_thread_id = GetCurrentThreadId();
    }
  }
  if (terminal && GetConsoleMode(output, &saved_output_mode)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    default_attributes = buffer_info(&info) ? info.wAttributes : WORD{0x07};
    performer = StepPerformer(static_cast<uint8_t>(default_attributes));
    const DWORD mode =
        saved_output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    virtual_terminal =
        SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        takes_sequences();
    if (!virtual_terminal) SetConsoleMode(output, mode);
    output_mode_set = true;
  }
  terminal_output = terminal;
  // A process told to ignore Ctrl-C (started so by its parent) still
  // ignores it: the system then calls no handler for it.
  handler_installed = SetConsoleCtrlHandler(on_control_event, TRUE) != 0;
}

void restore_signal_handlers() {
  if (handler_installed.exchange(false)) {
    SetConsoleCtrlHandler(on_control_event, FALSE);
  }
  if (output_mode_set.exchange(false)) {
    SetConsoleMode(output, saved_output_mode);
  }
  terminal_output = false;
  if (session_over != nullptr) SetEvent(session_over);
}

void leave_signal_handlers_to_exit() { restore_signal_handlers(); }

int pending_signal() { return platform::ending_signal(); }

// A key wait hears a control event through ending_event().
int signal_wake_fd() { return -1; }

}  // namespace strux::console::terminal

namespace strux::console {

// A name's bytes on Windows are characters of code page 437, as the
// system's names are taken.
ScreenText system_screen_text() { return ScreenText::kCodePage437; }

}  // namespace strux::console
