// Whole runs in this process with a pipe on standard input, read by the real
// keyboard: its bytes are answers to the store's questions, not keys typed
// ahead, so the line count and the control-key checks leave them alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "extlib/conventions.h"
#include "platform/fault_platform.h"
#include "tablestore/tablestore.h"
#include "tests/support/in_process_run.h"
#include "tests/support/system_platform.h"
#include "tests/tool/run_support.h"
#include "tool/run.h"

namespace strux::tool {
namespace {

namespace fs = std::filesystem;
using platform::Service;

class PipedAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::set_keyboard(nullptr);
    platform::set_current(&faults_);
    std::ofstream(dir_ / "CUST.DDF", std::ios::binary)
        << "name#c#20\r\ncity#c#15\r\nbalance#n#10#2\r\nsince#d\r\n"
           "notes#m\r\n";
  }
  void TearDown() override {
    platform::set_current(nullptr);
    reset_program_state();
  }

  // tool::run as `main` makes it, with `answers` in a pipe on standard
  // input (closed after them) and standard output on /dev/null.
  static int run_with_answers(const std::string& answers) {
    return test_support::run_in_process({"cust"}, answers);
  }

  test_support::SystemPlatform system_;
  platform::FaultPlatform faults_{&system_};
  testing::CurrentTempDirectory directory_;
  const fs::path& dir_ = directory_.path();
};

// The structure table cannot be created (access denied, every time): each
// answer Y tries the create again, and N, the end of input or Ctrl-C ends
// the run.
TEST_F(PipedAnswersTest, EachAnswerReachesItsQuestion) {
  const struct {
    int line;
    std::string answers;
    int creates;
    int exit_code;
  } rows[] = {
      {__LINE__, "y", 2, 5},     // one retry, then the end of input
      {__LINE__, "yy", 3, 5},    // two retries
      {__LINE__, "aaay", 2, 5},  // other keys are ignored, not eaten early
      {__LINE__, "n", 1, 5},
      {__LINE__, "", 1, 5},
      // Ctrl-C at the question ends the run as Ctrl-C does.
      {__LINE__, "\x03", 1, console::kControlCExitCode},
      {__LINE__, "y\x03y", 2, console::kControlCExitCode},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    faults_.clear_faults();
    faults_.fail(Service::kCreate, 1, platform::dos::kAccessDenied,
                 platform::Repeat::kFromThenOn);
    const int creates_before = faults_.calls(Service::kCreate);
    EXPECT_EQ(run_with_answers(row.answers), row.exit_code);
    EXPECT_EQ(faults_.calls(Service::kCreate) - creates_before, row.creates);
    EXPECT_TRUE(faults_.open_handles().empty());
    EXPECT_FALSE(fs::exists(dir_ / "CUST.DBF"));
  }
}

// Without a question the bytes are never read: a Ctrl-C in the pipe is no
// key pressed during the run, and the run completes. (An empty definition:
// no line count searches it, so the first look for a key is the control-key
// check of the read loop.)
TEST_F(PipedAnswersTest, NoQuestionNoAnswerRead) {
  std::ofstream(dir_ / "CUST.DDF", std::ios::binary | std::ios::trunc);
  for (const std::string answers : {"\x03", "y"}) {
    SCOPED_TRACE(int(answers[0]));
    fs::remove(dir_ / "CUST.DBF");
    EXPECT_EQ(run_with_answers(answers), 0);
    // The table without fields.
    EXPECT_EQ(testing::read_file(dir_ / "CUST.DBF").size(), 35u);
  }
}

}  // namespace
}  // namespace strux::tool
