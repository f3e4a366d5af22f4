// Whole runs in this process over a faulting platform: a read that fails at
// any point of a run is reported, or survived, and nothing stays open; a
// structure table that cannot be created leaves no claimed name behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_keyboard.h"
#include "extlib/conventions.h"
#include "platform/fault_platform.h"
#include "tablestore/tablestore.h"
#include "tests/support/in_process_run.h"
#include "tests/support/screen_rows.h"
#include "tests/support/system_platform.h"
#include "tests/tool/run_support.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

namespace fs = std::filesystem;
using platform::Service;

std::string status_line() { return test_support::row_text(24); }

class InProcessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::set_keyboard(&keys_);
    platform::set_current(&faults_);
    std::ofstream(dir_ / "R.DDF", std::ios::binary)
        << "a#c#1\r\nb#c#2\r\nc#c#3\r\nd#c#4\r\ne#c#5\r\n";
  }
  void TearDown() override {
    platform::set_current(nullptr);
    console::set_keyboard(nullptr);
    reset_program_state();
  }

  // A run as `main` makes it, with only the definition file in the
  // directory.
  int run_once() {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "R.DDF") fs::remove(entry.path());
    }
    return test_support::run_in_process({"r"});
  }

  // No key ever comes: every question of the store is answered N.
  console::ScriptedKeyboard keys_;
  test_support::SystemPlatform system_;
  platform::FaultPlatform faults_{&system_};
  testing::CurrentTempDirectory directory_;
  const fs::path& dir_ = directory_.path();
};

TEST_F(InProcessRunTest, AFailedReadAtAnyPointClosesEverything) {
  ASSERT_EQ(run_once(), 0);
  ASSERT_EQ(status_line(), "STRUX finished, R.DBF created.");
  ASSERT_TRUE(faults_.open_handles().empty());
  const int reads = faults_.calls(Service::kRead);
  ASSERT_GT(reads, 6);

  // The read of which line failed, by the read that was made to fail.
  std::map<int, int> line_of_read;
  for (int nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE(nth);
    faults_.clear_faults();
    faults_.fail(Service::kRead, nth, platform::dos::kReadFault);
    const int code = run_once();
    EXPECT_TRUE(faults_.open_handles().empty());
    const std::string status = status_line();
    const std::string prefix = "STRUX ERROR: file read error at line ";
    if (status.starts_with(prefix)) {
      // The close succeeded, which clears the code: the exit code is 1.
      EXPECT_EQ(code, 1);
      const int line = std::stoi(status.substr(prefix.size()));
      EXPECT_EQ(status, prefix + std::to_string(line) + " (1)");
      line_of_read[nth] = line;
      EXPECT_FALSE(fs::exists(dir_ / "R.DBF"));
    }
  }
  // Every pass of the read loop reads once: five lines and the LF after
  // the last CR.
  std::vector<int> lines;
  for (const auto& [nth, line] : line_of_read) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // When the close fails too, its code is the exit code.
  int third = 0;
  for (const auto& [nth, line] : line_of_read) {
    if (line == 3) third = nth;
  }
  faults_.clear_faults();
  faults_.fail(Service::kRead, third, platform::dos::kReadFault);
  faults_.fail(Service::kClose, 1, platform::dos::kGeneralFailure);
  EXPECT_EQ(run_once(), 31);
  EXPECT_EQ(status_line(), "STRUX ERROR: file read error at line 3 (31)");
  EXPECT_TRUE(faults_.open_handles().empty());
}

TEST_F(InProcessRunTest, AFailedOpenGivesItsDosCode) {
  faults_.fail(Service::kOpen, 1, platform::dos::kSharingViolation);
  EXPECT_EQ(run_once(), 32);
  EXPECT_EQ(status_line(), "STRUX ERROR: unable to open R.DDF (32)");
  EXPECT_TRUE(faults_.open_handles().empty());
}

TEST_F(InProcessRunTest, TheExitCodeKeepsTheLowEightBitsOfTheCode) {
  const struct {
    int line;
    uint16_t code;
    int exit_code;
  } kRows[] = {
      {__LINE__, 2, 2},
      {__LINE__, 255, 255},
      {__LINE__, 256, 0},  // as DOS keeps it: a failure that exits with 0
      {__LINE__, 258, 2},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    faults_.clear_faults();
    faults_.fail(Service::kOpen, 1, row.code);
    EXPECT_EQ(run_once(), row.exit_code);
    EXPECT_EQ(status_line(), "STRUX ERROR: unable to open R.DDF (" +
                                 std::to_string(row.code) + ")");
  }
}

TEST_F(InProcessRunTest, AFailingLineClosesTheDefinitionFile) {
  std::ofstream(dir_ / "R.DDF", std::ios::binary) << "a#c#1\r\nb c\r\n";
  EXPECT_EQ(run_once(), 1);
  EXPECT_EQ(status_line(),
            "STRUX ERROR: invalid DDF format found on line 2 (1)");
  EXPECT_TRUE(faults_.open_handles().empty());
}

// The claimed name of the structure table is an empty file until step 141
// creates the table in it. When that create fails and the run ends, the
// claim goes too; a name this run could not claim is never removed.
TEST_F(InProcessRunTest, AFailedCreateOfTheStructureTableLeavesNoClaim) {
  const struct {
    int line;
    bool claim_fails;
    int removes;
  } rows[] = {
      {__LINE__, false, 1},
      {__LINE__, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    faults_.clear_faults();
    if (row.claim_fails) {
      faults_.fail(Service::kCreateNew, 1, platform::dos::kAccessDenied);
    }
    faults_.fail(Service::kCreate, 1, platform::dos::kAccessDenied,
                 platform::Repeat::kFromThenOn);
    const int removes_before = faults_.calls(Service::kRemove);
    EXPECT_EQ(run_once(), 5);
    EXPECT_TRUE(faults_.open_handles().empty());
    EXPECT_EQ(faults_.calls(Service::kRemove) - removes_before, row.removes);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"R.DDF"});
  }
}

// Ctrl-C on a terminal arrives as SIGINT. This platform sends it while the
// definition file is being read.
// Ctrl-C now: SIGINT raised on Linux; on Windows, where Ctrl-C comes as a
// console control event on a thread of its own, what its handler notes.
void interrupt_now() {
#ifdef _WIN32
  platform::note_ending_signal(SIGINT);
#else
  raise(SIGINT);
#endif
}

class InterruptingPlatform : public platform::FaultPlatform {
 public:
  using FaultPlatform::FaultPlatform;
  uint16_t read(platform::Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override {
    if (!interrupted_) {
      interrupted_ = true;
      interrupt_now();
    }
    return FaultPlatform::read(handle, buffer, count, done);
  }

 private:
  bool interrupted_ = false;
};

TEST_F(InProcessRunTest, AnInterruptWhileReadingClosesTheDefinitionFile) {
  InterruptingPlatform interrupting(&system_);
  platform::set_current(&interrupting);
  EXPECT_EQ(run_once(), console::kControlCExitCode);
  EXPECT_TRUE(interrupting.open_handles().empty());
  EXPECT_EQ(interrupting.calls(Service::kOpen), 1);
  EXPECT_FALSE(fs::exists(dir_ / "R.DBF"));
}

// Interrupts the run at its first write, the structure table's header at
// step 141: by SIGINT, or by a Ctrl-C key that comes then.
class InterruptingAtFirstWrite : public platform::FaultPlatform {
 public:
  InterruptingAtFirstWrite(Platform* below, console::ScriptedKeyboard* keys)
      : FaultPlatform(below), keys_(keys) {}
  uint16_t write(platform::Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override {
    if (!interrupted_) {
      interrupted_ = true;
      if (keys_ != nullptr) {
        keys_->push(console::kControlC);
      } else {
        interrupt_now();
      }
    }
    return FaultPlatform::write(handle, buffer, count, done);
  }

 private:
  console::ScriptedKeyboard* keys_;
  bool interrupted_ = false;
};

TEST_F(InProcessRunTest, AnInterruptWhileGeneratingRemovesTheStructureTable) {
  const struct {
    int line;
    bool by_key;
  } kRows[] = {
      {__LINE__, false},
      {__LINE__, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    InterruptingAtFirstWrite interrupting(&system_,
                                          row.by_key ? &keys_ : nullptr);
    platform::set_current(&interrupting);
    EXPECT_EQ(run_once(), console::kControlCExitCode);
    EXPECT_EQ(interrupting.calls(Service::kCreateNew), 1);
    EXPECT_TRUE(interrupting.open_handles().empty());
    // A report would keep the structure table; an interruption does not.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"R.DDF"});
    platform::set_current(&faults_);
  }
}

}  // namespace
}  // namespace strux::tool
