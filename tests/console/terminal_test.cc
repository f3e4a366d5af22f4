// A console session on a real terminal: the probe program runs in a tmux
// pane of 80 x 25 inside a shell that notes the terminal's modes before and
// after it. The pane's content is read with capture-pane.
#include <gtest/gtest.h>

#ifdef _WIN32

namespace strux::console {
namespace {

// A Windows program cannot drive tmux: the Windows build runs these cases
// from outside, tmux starting the probe under Wine
// (tests/console/wine_terminal_test.py).
TEST(TerminalSessionTest, RowsAreABlockBelowTheLinesUpdatedInPlace) {
  GTEST_SKIP() << "the terminal session tests run tmux, which a Windows "
                  "program cannot";
}

}  // namespace
}  // namespace strux::console

#else

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_directory.h"

#ifndef STRUX_CONSOLE_PROBE
#error "STRUX_CONSOLE_PROBE must name the console probe program"
#endif

namespace strux::console {
namespace {

namespace fs = std::filesystem;

// Polls are spaced by this much and give up after kPatiencePolls: a guard
// against a session that never gets there, not a measure of speed.
constexpr int kPollMicroseconds = 20000;
constexpr int kPatiencePolls = 1000;

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  pclose(pipe);
  return out;
}

class TerminalSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (system("tmux -V >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed: the terminal session tests "
                      "need it (apt-get install tmux)";
    }
  }
  void TearDown() override {
    if (started_) tmux("kill-server");
  }

  std::string tmux(const std::string& arguments) {
    return command_output("tmux -S " + quoted((dir_ / "socket").string()) +
                          " " + arguments + " 2>&1");
  }

  // Starts the probe with `actions` in a new pane, inside a shell that
  // records the terminal's modes around it and then keeps the pane open.
  void start(const std::vector<std::string>& actions, int columns = 80) {
    std::string probe = quoted(STRUX_CONSOLE_PROBE);
    for (const std::string& action : actions) {
      probe += ' ';
      probe += quoted(action);
    }
    // The shell outlives a Ctrl-C meant for the probe.
    std::ofstream(dir_ / "session.sh")
        << "trap true INT\n"
        << "stty -a > before\n"
        << probe << "\n"
        << "echo $? > code.tmp && mv code.tmp code\n"
        // Renamed into place, so that the file is whole once it exists.
        << "stty -a > after.tmp && mv after.tmp after\n"
        << "exec sleep 1000\n";
    const std::string output =
        tmux("new-session -d -x " + std::to_string(columns) + " -y 25 -c " +
             quoted(dir_.string()) + " 'sh session.sh'");
    ASSERT_EQ(output, "");
    started_ = true;
  }

  // The pane's lines, trailing empty lines left out.
  std::vector<std::string> screen(bool with_colours = false) {
    std::stringstream capture(
        tmux(with_colours ? "capture-pane -p -e" : "capture-pane -p"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(capture, line);) {
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  int cursor_line() {
    return std::stoi(tmux("display-message -p '#{cursor_y}'"));
  }

  // Waits until the pane shows exactly `lines`.
  void expect_screen(const std::vector<std::string>& lines) {
    std::vector<std::string> shown;
    for (int poll = 0; poll < kPatiencePolls; ++poll) {
      shown = screen();
      if (shown == lines) return;
      usleep(kPollMicroseconds);
    }
    EXPECT_EQ(shown, lines);
  }

  // Waits for the probe to end and gives its exit code.
  std::string exit_code() {
    for (int poll = 0; poll < kPatiencePolls && !fs::exists(dir_ / "code");
         ++poll) {
      usleep(kPollMicroseconds);
    }
    for (int poll = 0; poll < kPatiencePolls && !fs::exists(dir_ / "after");
         ++poll) {
      usleep(kPollMicroseconds);
    }
    return read_file(dir_ / "code");
  }

  void expect_modes_restored() {
    const std::string before = read_file(dir_ / "before");
    EXPECT_NE(before, "");
    EXPECT_EQ(read_file(dir_ / "after"), before);
  }

  test_support::TempDirectory directory_{"strux-terminal"};
  const fs::path& dir_ = directory_.root();
  bool started_ = false;
};

TEST_F(TerminalSessionTest, RowsAreABlockBelowTheLinesUpdatedInPlace) {
  start({"line:Syntax: probe", "put:23:0:Banner", "put:24:0:Processing line: 1",
         "await", "clear:24", "put:24:0:Processing line: 2", "await",
         "line:Note", "await"});
  expect_screen({"Syntax: probe", "Banner", "Processing line: 1"});
  EXPECT_EQ(cursor_line(), 3);

  // A key without Enter, and not echoed.
  tmux("send-keys x");
  expect_screen({"Syntax: probe", "Banner", "Processing line: 2"});
  EXPECT_EQ(cursor_line(), 3);

  // A console line goes above the block.
  tmux("send-keys y");
  expect_screen({"Syntax: probe", "Note", "Banner", "Processing line: 2"});

  tmux("send-keys z");
  EXPECT_EQ(exit_code(), "0\n");
  expect_screen({"Syntax: probe", "Note", "Banner", "Processing line: 2"});
  EXPECT_EQ(cursor_line(), 4);
  expect_modes_restored();
}

TEST_F(TerminalSessionTest, AttributesAreColoursAndBytesTheirCharacters) {
  start({"cells:0:0:30:Hi", "put:1:0:\\xc9\\xcd\\x1b\\x07!", "await"});
  expect_screen({"Hi", "\u2554\u2550\u2190\u2022!"});
  const std::vector<std::string> coloured = screen(/*with_colours=*/true);
  ASSERT_FALSE(coloured.empty());
  // Yellow on blue; tmux may write the two colours in one sequence or two.
  EXPECT_NE(coloured[0].find("93"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[0].find("44"), std::string::npos) << coloured[0];
  // The standard attribute is the terminal's own colours: nothing but
  // returns to the default colours.
  std::string second = coloured[1];
  for (const char* to_default : {"\x1b[39m", "\x1b[49m", "\x1b[0m", "\x1b[m"}) {
    for (size_t at; (at = second.find(to_default)) != std::string::npos;) {
      second.erase(at, std::string_view(to_default).size());
    }
  }
  EXPECT_EQ(second, "\u2554\u2550\u2190\u2022!");
  tmux("send-keys q");
  EXPECT_EQ(exit_code(), "0\n");
  expect_modes_restored();
}

// A name's bytes in UTF-8 are drawn as they are: the row shows the name as
// it was typed, and a later update still finds the block's lines. Bytes that
// form no UTF-8 are their code page 437 characters.
TEST_F(TerminalSessionTest, ANameInUtf8IsShownAsTyped) {
  start({"put:23:0:CAF\\xc3\\xa9 \\x82", "put:24:0:\\xe8\\xa1\\xa8 1", "await",
         "clear:24", "put:24:0:\\xe8\\xa1\\xa8 2", "line:Note", "await"});
  expect_screen({"CAF\u00e9 \u00e9", "\u8868 1"});
  EXPECT_EQ(cursor_line(), 2);
  tmux("send-keys x");
  expect_screen({"Note", "CAF\u00e9 \u00e9", "\u8868 2"});
  EXPECT_EQ(cursor_line(), 3);
  tmux("send-keys x");
  EXPECT_EQ(exit_code(), "0\n");
  expect_modes_restored();
}

TEST_F(TerminalSessionTest, RowsWiderThanTheTerminalWrapAndStillUpdate) {
  const std::string a(60, 'a'), b(50, 'b');
  const std::string put_a = std::string("put:23:0:").append(a);
  const std::string put_b = std::string("put:23:0:").append(b);
  start({put_a, "put:24:0:first", "await", "clear:23", put_b, "put:24:0:second",
         "await"},
        /*columns=*/40);
  expect_screen({a.substr(0, 40), a.substr(40), "first"});
  tmux("send-keys x");
  expect_screen({b.substr(0, 40), b.substr(40), "second"});
  EXPECT_EQ(cursor_line(), 3);
  tmux("send-keys x");
  EXPECT_EQ(exit_code(), "0\n");
  expect_modes_restored();
}

// On a terminal a key typed ahead waits for whoever looks (the search
// watch, the control-key check, which leaves it), Esc included.
TEST_F(TerminalSessionTest, KeysTypedAheadWait) {
  start({"put:24:0:Ready", "typed", "check", "key", "typed", "key", "await"});
  expect_screen({"Ready"});
  tmux("send-keys b");
  expect_screen({"key 98", "Ready"});
  tmux("send-keys Escape");
  expect_screen({"key 98", "key 27", "Ready"});
  tmux("send-keys q");
  EXPECT_EQ(exit_code(), "0\n");
  expect_modes_restored();
}

// Stopped (as Ctrl-Z stops it) and continued, a run has the terminal in its
// raw modes again, whatever was done with them meanwhile: a key counts at
// once, with no line end after it.
TEST_F(TerminalSessionTest, AStoppedRunHasItsKeysAtOnceWhenContinued) {
  start({"put:24:0:Ready", "key", "await"});
  expect_screen({"Ready"});
  std::string shell = tmux("display-message -p '#{pane_pid}'");
  std::string tty = tmux("display-message -p '#{pane_tty}'");
  shell.pop_back();
  tty.pop_back();
  std::string probe =
      read_file(fs::path("/proc") / shell / "task" / shell / "children");
  if (probe.empty()) GTEST_SKIP() << "no /proc/<pid>/task/<pid>/children";
  const pid_t pid = std::stoi(probe);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  // What a shell does with the terminal while the run is stopped.
  ASSERT_EQ(system(("stty -F " + (quoted)(tty) + " icanon echo").c_str()), 0);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  usleep(100000);
  tmux("send-keys b");
  expect_screen({"key 98", "Ready"});
  tmux("send-keys q");
  EXPECT_EQ(exit_code(), "0\n");
  expect_modes_restored();
}

TEST_F(TerminalSessionTest, ControlCEndsTheRunAndRestoresTheTerminal) {
  start({"put:24:0:Working", "loop"});
  expect_screen({"Working"});
  tmux("send-keys C-c");
  EXPECT_EQ(exit_code(), "130\n");
  expect_screen({"Working"});
  EXPECT_EQ(cursor_line(), 1);
  expect_modes_restored();
}

TEST_F(TerminalSessionTest, RepeatedControlCEndsARunThatNeverChecks) {
  start({"claim:T1234__.DBF", "put:24:0:Busy", "refresh", "spin"});
  expect_screen({"Busy"});
  ASSERT_TRUE(fs::exists(dir_ / "T1234__.DBF"));
  // The first Ctrl-C only asks; one after it ends the process at once, and
  // the claimed temporary file with it.
  for (int poll = 0; poll < kPatiencePolls && !fs::exists(dir_ / "code");
       ++poll) {
    tmux("send-keys C-c");
    usleep(kPollMicroseconds);
  }
  EXPECT_EQ(exit_code(), "130\n");
  EXPECT_FALSE(fs::exists(dir_ / "T1234__.DBF"));
  expect_modes_restored();
}

}  // namespace
}  // namespace strux::console

#endif  // _WIN32
