// A console session as a run sees it when standard output is a pipe: the
// console lines at once, the written rows at the end by every exit path;
// keys from standard input, end of input, signals.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifndef STRUX_CONSOLE_PROBE
#error "STRUX_CONSOLE_PROBE must name the console probe program"
#endif

namespace strux::console {
namespace {

// A guard against a probe that never ends, not a measure of speed.
constexpr int kPatienceMs = 20000;

// Standard input of the probe: closed, /dev/null, a pipe holding the bytes
// and then closed, or a pipe held open and empty until the probe ends.
enum class Input { kClosed, kNull, kBytes, kOpen };

struct Outcome {
  std::string output;
  std::string errors;  // standard error, apart from the output
  int exit_code = -1;  // -1 when the probe ended by a signal
  int signal = 0;
};

// `text` with each line ending as the plain form ends it: CR LF on
// Windows, as text is there.
std::string lines(std::string_view text) {
#ifdef _WIN32
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return std::string(text);
#endif
}

#ifdef _WIN32

// A command line word as the probe's start-up reads it back.
std::wstring command_word(std::string_view word) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote are doubled, and the quote escaped.
      if (c == '"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  out.append(backslashes, L'\\');
  return out + L"\"";
}

// The probe program run with its standard output on a pipe.
class Probe {
 public:
  Probe(const std::vector<std::string>& actions, Input input,
        const std::string& bytes = "", bool close_output = false) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out_write = nullptr;
    HANDLE in_read = nullptr;
    const bool piped = input == Input::kBytes || input == Input::kOpen;
    if (!CreatePipe(&output_, &out_write, &inherited, 0) ||
        (piped && !CreatePipe(&in_read, &input_, &inherited, 0))) {
      ADD_FAILURE() << "CreatePipe: " << GetLastError();
      return;
    }
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    if (piped) SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    if (input == Input::kNull) {
      in_read =
          CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
    }
    std::wstring command = command_word(STRUX_CONSOLE_PROBE);
    for (const std::string& action : actions)
      command += L" " + command_word(action);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A closed stream is no handle at all.
    startup.hStdInput = input == Input::kClosed ? nullptr : in_read;
    startup.hStdOutput = close_output ? nullptr : out_write;
    // Standard error goes to a file of its own, read once the probe ends.
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) != 0 &&
        GetTempFileNameW(folder, L"err", 0, name) != 0) {
      errors_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    if (errors_ == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "the file for standard error: " << GetLastError();
      errors_ = nullptr;
    }
    startup.hStdError = close_output ? nullptr : errors_;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &started)) {
      ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    } else {
      process_ = started.hProcess;
      CloseHandle(started.hThread);
    }
    CloseHandle(out_write);
    if (in_read != nullptr && in_read != INVALID_HANDLE_VALUE) {
      CloseHandle(in_read);
    }
    if (input == Input::kBytes) {
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(input_, bytes.data(), DWORD(bytes.size()), &written,
                            nullptr));
      EXPECT_EQ(written, bytes.size());
      CloseHandle(input_);
      input_ = nullptr;
    }
  }
  ~Probe() {
    for (HANDLE handle : {output_, input_, errors_}) {
      if (handle != nullptr) CloseHandle(handle);
    }
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 1);
      }
      CloseHandle(process_);
    }
  }

  // Reads the output until it holds `marker`.
  void read_until(const std::string& marker) {
    while (output_text_.find(marker) == std::string::npos) {
      if (!read_some()) {
        ADD_FAILURE() << "no \"" << marker << "\" in: " << output_text_;
        return;
      }
    }
  }

  void answer(const std::string& bytes) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input_, bytes.data(), DWORD(bytes.size()), &written,
                          nullptr));
  }
  void close_input() {
    CloseHandle(input_);
    input_ = nullptr;
  }

  Outcome wait() {
    Outcome outcome;
    if (process_ == nullptr) return outcome;
    while (read_some()) {
    }
    DWORD code = 0;
    if (WaitForSingleObject(process_, kPatienceMs) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process_, &code)) {
      outcome.exit_code = static_cast<int>(code);
    }
    outcome.output = output_text_;
    if (errors_ != nullptr &&
        SetFilePointer(errors_, 0, nullptr, FILE_BEGIN) == 0) {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) &&
             got > 0) {
        outcome.errors.append(buffer, got);
      }
    }
    return outcome;
  }

 private:
  // False once every writer of the pipe has gone, or when the probe takes
  // too long (and is then ended).
  bool read_some() {
    if (output_ == nullptr) return false;
    const ULONGLONG give_up = GetTickCount64() + kPatienceMs;
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
      }
      if (available > 0) break;
      if (GetTickCount64() > give_up) {
        ADD_FAILURE() << "the probe did not finish; output so far: "
                      << output_text_;
        TerminateProcess(process_, 1);
        return false;
      }
      Sleep(1);
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(output_, buffer, sizeof buffer, &got, nullptr)) return false;
    output_text_.append(buffer, got);
    return true;
  }

  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE errors_ = nullptr;
  std::string output_text_;
};

#else

// The probe program run with its standard output on a pipe.
class Probe {
 public:
  // `ignored_signal` (0: none) is ignored by the probe's caller.
  Probe(const std::vector<std::string>& actions, Input input,
        const std::string& bytes = "", bool close_output = false,
        int ignored_signal = 0) {
    int out[2];
    int in[2] = {-1, -1};
    const bool piped = input == Input::kBytes || input == Input::kOpen;
    if (pipe(out) != 0 || (piped && pipe(in) != 0)) {
      ADD_FAILURE() << "pipe";
      return;
    }
    // Standard error goes to a file of its own, read once the probe ends.
    errors_ = std::tmpfile();
    if (errors_ == nullptr) ADD_FAILURE() << "tmpfile";
    pid_ = fork();
    if (pid_ == 0) {
      if (close_output) {
        close(STDOUT_FILENO);
      } else {
        dup2(out[1], STDOUT_FILENO);
      }
      if (errors_ != nullptr) dup2(fileno(errors_), STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      if (input == Input::kClosed) close(STDIN_FILENO);
      if (input == Input::kNull) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
      }
      if (piped) {
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
      }
      if (ignored_signal != 0) signal(ignored_signal, SIG_IGN);
      std::vector<char*> argv{const_cast<char*>(STRUX_CONSOLE_PROBE)};
      for (const std::string& action : actions) {
        argv.push_back(const_cast<char*>(action.c_str()));
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    output_fd_ = out[0];
    if (piped) close(in[0]);
    if (input == Input::kBytes) {
      EXPECT_EQ(write(in[1], bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
      close(in[1]);
    }
    if (input == Input::kOpen) input_fd_ = in[1];
  }
  ~Probe() {
    if (errors_ != nullptr) std::fclose(errors_);
    if (output_fd_ >= 0) close(output_fd_);
    if (input_fd_ >= 0) close(input_fd_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the output until it holds `marker`.
  void read_until(const std::string& marker) {
    while (output_.find(marker) == std::string::npos) {
      if (!read_some()) {
        ADD_FAILURE() << "no \"" << marker << "\" in: " << output_;
        return;
      }
    }
  }

  void send(int signal_number) { kill(pid_, signal_number); }

  void answer(const std::string& bytes) {
    EXPECT_EQ(write(input_fd_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    close(input_fd_);
    input_fd_ = -1;
  }

  Outcome wait() {
    while (read_some()) {
    }
    Outcome outcome;
    int status = 0;
    if (pid_ <= 0) return outcome;
    if (!ended_) kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    reaped_ = true;
    outcome.output = output_;
    if (errors_ != nullptr && std::fseek(errors_, 0, SEEK_SET) == 0) {
      char buffer[4096];
      std::size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) {
        outcome.errors.append(buffer, got);
      }
    }
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
  }

 private:
  // False at the end of the output, or when the probe takes too long (and
  // is then killed).
  bool read_some() {
    if (output_fd_ < 0) return false;
    pollfd ready{output_fd_, POLLIN, 0};
    if (poll(&ready, 1, kPatienceMs) <= 0) {
      ADD_FAILURE() << "the probe did not finish; output so far: " << output_;
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(output_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  std::FILE* errors_ = nullptr;
  int output_fd_ = -1;
  int input_fd_ = -1;
  std::string output_;
  bool ended_ = false;
  bool reaped_ = false;
};

#endif

Outcome run(const std::vector<std::string>& actions, Input input = Input::kNull,
            const std::string& bytes = "") {
  return Probe(actions, input, bytes).wait();
}

TEST(PlainSessionTest, WrittenRowsFollowTheConsoleLinesInRowOrder) {
  const Outcome outcome =
      run({"line:Syntax: probe", "put:23:0:Banner", "put:24:0:Processing 1",
           "check", "clear:24", "put:24:0:Done", "put:0:5:Proc  x  ",
           "line:", "clear:12"});
  EXPECT_EQ(outcome.output, lines("Syntax: probe\n"
                                  "\n"
                                  "     Proc  x\n"
                                  "\n"
                                  "Banner\n"
                                  "Done\n"));
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, AnEarlyEndStillShowsTheRowsWrittenSoFar) {
  const Outcome outcome = run({"put:24:0:STRUX ERROR: oops (2)", "end:2",
                               "put:0:0:never", "line:never"});
  EXPECT_EQ(outcome.output, lines("STRUX ERROR: oops (2)\n"));
  EXPECT_EQ(outcome.exit_code, 2);
}

TEST(PlainSessionTest, EachSessionShowsItsRowsAtItsEnd) {
  const Outcome outcome = run({"put:24:0:first run", "restart", "clear:24",
                               "put:24:0:second", "line:usage"});
  EXPECT_EQ(outcome.output, lines("first run\nusage\nsecond\n"));
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, ScreenBytesComeOutAsTheirCharacters) {
  const Outcome outcome =
      run({"put:0:0:\\x01\\x1b[31m\\x80\\xc9\\xcd\\xff!", "line:a\\x07b\\x0d"});
  EXPECT_EQ(outcome.output,
            lines("a\u2022b\u266A\n"
                  "\u263A\u2190[31m\u00C7\u2554\u2550\u00A0!\n"));
}

// A message line goes to standard error, its bytes shown as the rows show
// them, and is no row.
TEST(PlainSessionTest, AnErrorLineGoesToStandardErrorAsARowShowsItsBytes) {
  const Outcome outcome =
      run({"put:24:0:row", "line:out",
           "error:STRUX ERROR: caf\\xc3\\xa9 \\x01\\x82 (1)", "end:1"});
#ifdef _WIN32
  // Every byte is its code page 437 character.
  const std::string name = "caf\u251C\u2310 \u263A\u00E9";
#else
  // Bytes that form UTF-8 stay as they are.
  const std::string name = "caf\u00E9 \u263A\u00E9";
#endif
  EXPECT_EQ(outcome.output, lines("out\nrow\n"));
  EXPECT_EQ(outcome.errors, lines("STRUX ERROR: " + name + " (1)\n"));
  EXPECT_EQ(outcome.exit_code, 1);
}

TEST(PlainSessionTest, KeysAreTheBytesOfStandardInputOneByteAtEachRead) {
  const Outcome outcome =
      run({"waiting", "check", "key", "waiting", "check", "key", "key", "key"},
          Input::kBytes, "Yx\x03");
  // A pipe holds answers, not keys typed ahead: no key ever waits and the
  // check takes nothing, not even the Ctrl-C, which a question then reads
  // as its answer.
  EXPECT_EQ(outcome.output,
            lines("waiting 0\nkey 89\nwaiting 0\nkey 120\nkey 3\nkey -1\n"));
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, EndOfInputIsNeverAKey) {
  const struct {
    int line;
    Input input;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {__LINE__, Input::kNull, "", "waiting 0\nkey -1\nkey -1\n"},
      {__LINE__, Input::kClosed, "", "waiting 0\nkey -1\nkey -1\n"},
      {__LINE__, Input::kBytes, "A", "waiting 0\nkey 65\nkey -1\n"},
      {__LINE__, Input::kBytes, "", "waiting 0\nkey -1\nkey -1\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    const Outcome outcome =
        run({"waiting", "key", "key"}, row.input, row.bytes);
    EXPECT_EQ(outcome.output, lines(row.expected));
    EXPECT_EQ(outcome.exit_code, 0);
  }
}

TEST(PlainSessionTest, AWaitForAKeyTakesAnAnswerThatComesLater) {
  Probe probe({"line:ready", "key", "key"}, Input::kOpen);
  probe.read_until(lines("ready\n"));
  probe.answer("N");
  probe.read_until(lines("key 78\n"));
  // The end of the input ends the next wait.
  probe.close_input();
  const Outcome outcome = probe.wait();
  EXPECT_EQ(outcome.output, lines("ready\nkey 78\nkey -1\n"));
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, AClosedStandardOutputDoesNotEndTheRun) {
  Probe probe({"line:lost", "put:24:0:lost", "end:3"}, Input::kClosed, "",
              /*close_output=*/true);
  const Outcome outcome = probe.wait();
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_code, 3);
}

#ifdef _WIN32

// A console control event (Ctrl-C) reaches only a process with a console,
// and the probes here have none: tests/console/wine_terminal_test.py sends
// Ctrl-C to a probe on a console under Wine.
TEST(PlainSessionTest, ASignalEndsTheRunAtTheNextCheck) {
  GTEST_SKIP() << "no signals on Windows, and no console here to send a "
                  "control event to";
}

#else

TEST(PlainSessionTest, ASignalEndsTheRunAtTheNextCheck) {
  const struct {
    int line;
    int signal_number;
    int exit_code;
  } cases[] = {
      {__LINE__, SIGINT, 130},
      {__LINE__, SIGTERM, 143},
      {__LINE__, SIGHUP, 129},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    Probe probe({"put:24:0:Waiting", "line:ready", "loop"}, Input::kNull);
    probe.read_until("ready\n");
    probe.send(row.signal_number);
    const Outcome outcome = probe.wait();
    EXPECT_EQ(outcome.output, "ready\nWaiting\n");
    EXPECT_EQ(outcome.exit_code, row.exit_code);
  }
}

// A signal the caller has the run ignore (nohup, a job started in the
// background) never ends it; another still does.
TEST(PlainSessionTest, ASignalTheCallerIgnoresStaysIgnored) {
  const struct {
    int line;
    int ignored;
    int ending;
    int exit_code;
  } cases[] = {
      {__LINE__, SIGHUP, SIGTERM, 143},
      {__LINE__, SIGINT, SIGHUP, 129},
      {__LINE__, SIGQUIT, SIGINT, 130},
      {__LINE__, SIGTERM, SIGQUIT, 131},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    Probe probe({"put:24:0:Waiting", "line:ready", "loop"}, Input::kNull, "",
                false, row.ignored);
    probe.read_until("ready\n");
    probe.send(row.ignored);
    probe.send(row.ending);
    const Outcome outcome = probe.wait();
    EXPECT_EQ(outcome.output, "ready\nWaiting\n");
    EXPECT_EQ(outcome.exit_code, row.exit_code);
  }
}

TEST(PlainSessionTest, ASignalEndsAWaitForAKey) {
  Probe probe({"put:24:0:Retry?", "line:ready", "key", "line:never"},
              Input::kOpen);
  // Standard input stays open and empty: the probe waits for a key.
  probe.read_until("ready\n");
  probe.send(SIGTERM);
  const Outcome outcome = probe.wait();
  EXPECT_EQ(outcome.output, "ready\nRetry?\n");
  EXPECT_EQ(outcome.exit_code, 143);
}

TEST(PlainSessionTest, ASecondSignalEndsARunThatNeverChecks) {
  Probe probe({"put:24:0:Busy", "line:ready", "spin"}, Input::kNull);
  probe.read_until("ready\n");
  // Two different signals, so that the second is not merged into the
  // first while it is pending; whichever comes second ends the process.
  probe.send(SIGTERM);
  probe.send(SIGINT);
  const Outcome outcome = probe.wait();
  EXPECT_EQ(outcome.output, "ready\n");
  EXPECT_TRUE(outcome.exit_code == 130 || outcome.exit_code == 143)
      << outcome.exit_code;
}

#endif

}  // namespace
}  // namespace strux::console
