// A console session as a run sees it when standard output is a pipe: the
// console lines at once, the written rows at the end by every exit path;
// keys from standard input, end of input, signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
  int exit_code = -1;  // -1 when the probe ended by a signal
  int signal = 0;
};

// The probe program run with its standard output on a pipe.
class Probe {
 public:
  Probe(const std::vector<std::string>& actions, Input input,
        const std::string& bytes = "", bool close_output = false) {
    int out[2];
    int in[2] = {-1, -1};
    const bool piped = input == Input::kBytes || input == Input::kOpen;
    if (pipe(out) != 0 || (piped && pipe(in) != 0)) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (close_output) {
        close(STDOUT_FILENO);
      } else {
        dup2(out[1], STDOUT_FILENO);
      }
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
  int output_fd_ = -1;
  int input_fd_ = -1;
  std::string output_;
  bool ended_ = false;
  bool reaped_ = false;
};

Outcome run(const std::vector<std::string>& actions, Input input = Input::kNull,
            const std::string& bytes = "") {
  return Probe(actions, input, bytes).wait();
}

TEST(PlainSessionTest, WrittenRowsFollowTheConsoleLinesInRowOrder) {
  const Outcome outcome =
      run({"line:Syntax: probe", "put:23:0:Banner", "put:24:0:Processing 1",
           "check", "clear:24", "put:24:0:Done", "put:0:5:Proc  x  ",
           "line:", "clear:12"});
  EXPECT_EQ(outcome.output,
            "Syntax: probe\n"
            "\n"
            "     Proc  x\n"
            "\n"
            "Banner\n"
            "Done\n");
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, AnEarlyEndStillShowsTheRowsWrittenSoFar) {
  const Outcome outcome = run({"put:24:0:STRUX ERROR: oops (2)", "end:2",
                               "put:0:0:never", "line:never"});
  EXPECT_EQ(outcome.output, "STRUX ERROR: oops (2)\n");
  EXPECT_EQ(outcome.exit_code, 2);
}

TEST(PlainSessionTest, EachSessionShowsItsRowsAtItsEnd) {
  const Outcome outcome = run({"put:24:0:first run", "restart", "clear:24",
                               "put:24:0:second", "line:usage"});
  EXPECT_EQ(outcome.output, "first run\nusage\nsecond\n");
  EXPECT_EQ(outcome.exit_code, 0);
}

TEST(PlainSessionTest, ScreenBytesComeOutAsTheirCharacters) {
  const Outcome outcome =
      run({"put:0:0:\\x01\\x1b[31m\\x80\\xc9\\xcd\\xff!", "line:a\\x07b\\x0d"});
  EXPECT_EQ(outcome.output,
            "a\u2022b\u266A\n"
            "\u263A\u2190[31m\u00C7\u2554\u2550\u00A0!\n");
}

TEST(PlainSessionTest, KeysAreTheBytesOfStandardInputOneByteAtEachRead) {
  const Outcome outcome =
      run({"waiting", "check", "key", "waiting", "check", "key", "key", "key"},
          Input::kBytes, "Yx\x03");
  // A pipe holds answers, not keys typed ahead: no key ever waits and the
  // check takes nothing, not even the Ctrl-C, which a question then reads
  // as its answer.
  EXPECT_EQ(outcome.output,
            "waiting 0\nkey 89\nwaiting 0\nkey 120\nkey 3\nkey -1\n");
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
    EXPECT_EQ(outcome.output, row.expected);
    EXPECT_EQ(outcome.exit_code, 0);
  }
}

TEST(PlainSessionTest, AClosedStandardOutputDoesNotEndTheRun) {
  Probe probe({"line:lost", "put:24:0:lost", "end:3"}, Input::kClosed, "",
              /*close_output=*/true);
  const Outcome outcome = probe.wait();
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_code, 3);
}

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

}  // namespace
}  // namespace strux::console
