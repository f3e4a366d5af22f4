// Faults by countdown over a whole run of the tool: the run that makes
// STAFF.DBF with its memo file, beside an existing STAFF.DBF and STAFF.DBT,
// is made again and again with the Nth platform call failing (once, or from
// then on) with a code DOS really gives for that call, and with the Nth
// write storing less than asked. Each prompt is answered by a scripted
// keyboard: Y (a few times, then the end of input), N, or the end of input.
//
// Whatever N is: nothing stays open; the run either completes with the
// right table and memo file, or ends non-zero with a report or message that
// agrees with its exit code; the existing files are each either untouched
// or correctly replaced; no temporary of the store is left unless a remove
// was made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_keyboard.h"
#include "fuzz/fuzz_support.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "tests/support/call_recorder.h"
#include "tests/support/in_process_run.h"
#include "tests/support/screen_rows.h"
#include "tests/tool/run_support.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::proof {
namespace {

using platform::DosDate;
using platform::DosTime;
using platform::Handle;
using platform::Platform;
using platform::Repeat;
using platform::Service;
namespace dos = platform::dos;

// The codes DOS gives when such a call fails. An empty list: the call has
// no error result.
std::vector<uint16_t> codes_for(Service kind) {
  switch (kind) {
    case Service::kOpen:
      return {dos::kFileNotFound, dos::kPathNotFound, dos::kTooManyOpenFiles,
              dos::kAccessDenied};
    case Service::kCreate:
      return {dos::kPathNotFound, dos::kTooManyOpenFiles, dos::kAccessDenied};
    case Service::kCreateNew:
      return {dos::kPathNotFound, dos::kTooManyOpenFiles, dos::kAccessDenied,
              dos::kFileExists};
    case Service::kClose:
      return {dos::kInvalidHandle};
    case Service::kRead:
      return {dos::kReadFault, dos::kAccessDenied};
    case Service::kWrite:
      return {dos::kHandleDiskFull, dos::kAccessDenied};
    case Service::kSeek:
      return {dos::kInvalidHandle};
    case Service::kRemove:
      return {dos::kFileNotFound, dos::kAccessDenied};
    case Service::kRename:
      return {dos::kFileNotFound, dos::kAccessDenied, dos::kNotSameDevice};
    case Service::kFindFirst:
      return {dos::kFileNotFound, dos::kPathNotFound, dos::kNoMoreFiles};
    case Service::kExchange:
      return {dos::kAccessDenied, dos::kFileExists, dos::kNotSameDevice};
    case Service::kRelease:
      return {dos::kFileNotFound};
    case Service::kFlush:
      return {dos::kHandleDiskFull, dos::kGeneralFailure};
    default:
      return {};
  }
}

const char* kind_name(Service kind) {
  static const char* const kNames[] = {
      "open",     "create",         "create new", "close",   "read",
      "write",    "seek",           "remove",     "rename",  "find first",
      "exchange", "release",        "flush",      "get DTA", "set DTA",
      "version",  "extended error", "date",       "time"};
  return kNames[int(kind)];
}

const std::string kDefinition =
    "firstname#c#15\r\nlastname#c#25\r\nsalary#n#10#2\r\nhired#d\r\n"
    "notes#m\r\n";
const std::vector<tool::testing::Field> kFields = {{"FIRSTNAME", 'C', 15, 0},
                                                   {"LASTNAME", 'C', 25, 0},
                                                   {"SALARY", 'N', 10, 2},
                                                   {"HIRED", 'D', 8, 0},
                                                   {"NOTES", 'M', 10, 0}};
// The files of those names before the run: an older table of one field
// with a record, and its memo file with one memo.
const std::string kOldTable =
    tool::testing::table_bytes({{"OLD", 'C', 3, 0}}, {2025, 6, 30})
        .replace(4, 1, "\x01")
        .insert(66, " abc");
const std::string kOldMemo = std::string("\x02\x00\x00\x00", 4) +
                             std::string(508, '\0') + "an old memo\x1A\x1A" +
                             std::string(498, '\0');

std::string new_memo() {
  std::string memo(512, '\0');
  memo[0] = 1;
  return memo;
}

// The three ways a prompt is answered.
enum class Answers { kEndOfInput, kNo, kYes };
const char* answers_name(Answers answers) {
  return answers == Answers::kYes  ? "Y"
         : answers == Answers::kNo ? "N"
                                   : "end of input";
}

struct Outcome {
  int exit_code = -1;
  std::string row0;
  std::string status;
  int key_reads = 0;
  std::vector<Handle> left_open;
  std::map<std::string, std::string> files;
};

// The number in the last "(digits)" of a row, or nothing.
std::optional<int> code_in(const std::string& row) {
  for (std::size_t open = row.rfind('('); open != std::string::npos;
       open = open == 0 ? std::string::npos : row.rfind('(', open - 1)) {
    const std::size_t close = row.find(')', open);
    if (close == std::string::npos) continue;
    const std::string digits = row.substr(open + 1, close - open - 1);
    if (!digits.empty() &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoi(digits);
    }
  }
  return std::nullopt;
}

class FaultCountdownTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::set_current(nullptr);
    console::set_keyboard(nullptr);
  }

  // One run on a fresh file system: `arm` sets the faults on the platform
  // the run goes through.
  template <typename Arm>
  Outcome run(Answers answers, bool old_files, Arm arm) {
    platform::MemoryPlatform files;
    files.write_file("STAFF.DDF", kDefinition);
    if (old_files) {
      files.write_file("STAFF.DBF", kOldTable);
      files.write_file("STAFF.DBT", kOldMemo);
    }
    platform::FaultPlatform faults(&files);
    arm(faults);
    console::ScriptedKeyboard keys;
    if (answers == Answers::kYes) keys.type("YYY");
    if (answers == Answers::kNo) keys.type("N");
    platform::set_current(&faults);
    console::set_keyboard(&keys);
    Outcome outcome;
    outcome.exit_code = test_support::run_in_process({"staff"});
    platform::set_current(nullptr);
    console::set_keyboard(nullptr);
    outcome.row0 = test_support::row_text(0);
    outcome.status = test_support::row_text(tool::kStatusRow);
    outcome.key_reads = keys.reads();
    outcome.left_open = faults.open_handles();
    EXPECT_EQ(files.open_handle_count(), 0);
    for (const std::string& name : files.list_directory("")) {
      outcome.files[name] = *files.file_contents(name);
    }
    return outcome;
  }

  // The checks every run must pass; `failed` is the kind of call made to
  // fail, if any. After a failed remove a temporary may stay.
  void check(const Outcome& outcome, bool old_files,
             std::optional<Service> failed = std::nullopt) {
    EXPECT_TRUE(outcome.left_open.empty()) << "handles left open";
    const std::string table = tool::testing::table_bytes(kFields, kToday);
    auto file = [&](const std::string& name) -> std::optional<std::string> {
      auto found = outcome.files.find(name);
      if (found == outcome.files.end()) return std::nullopt;
      return found->second;
    };
    const std::optional<std::string> old_table =
        old_files ? std::optional(kOldTable) : std::nullopt;
    const std::optional<std::string> old_memo =
        old_files ? std::optional(kOldMemo) : std::nullopt;
    if (outcome.exit_code == 0) {
      // Success is never claimed for less than the whole definition: a run
      // that lost its place in the definition file ends with an error.
      EXPECT_EQ(outcome.status, "STRUX finished, STAFF.DBF created.");
      EXPECT_EQ(file("STAFF.DBF"), table)
          << "exit 0, but STAFF.DBF does not hold every field of the "
             "definition";
      EXPECT_EQ(file("STAFF.DBT"), new_memo())
          << "exit 0, but STAFF.DBT is not the new memo file";
    } else {
      // A run that reports a failure has placed nothing: both names hold
      // what they held before, byte for byte, and no new file is under
      // either.
      EXPECT_EQ(file("STAFF.DBF"), old_table)
          << "a failed run changed STAFF.DBF";
      EXPECT_EQ(file("STAFF.DBT"), old_memo)
          << "a failed run changed STAFF.DBT";
      check_message(outcome);
    }
    EXPECT_EQ(file("STAFF.DDF"), kDefinition);
    for (const auto& [name, bytes] : outcome.files) {
      if (name == "STAFF.DDF" || name == "STAFF.DBF" || name == "STAFF.DBT") {
        continue;
      }
      // The structure table stays after a run that ends early, and after
      // one whose erase of it failed.
      const bool allowed =
          failed == Service::kRemove ||
          (outcome.exit_code != 0 && fuzz::is_structure_table_name(name));
      EXPECT_TRUE(allowed) << "left behind: " << name;
    }
  }

  // A run that ends non-zero says why, and the code it shows is its exit
  // code: a store report on row 0, or the tool's message on the status line.
  void check_message(const Outcome& outcome) {
    const std::string& row0 = outcome.row0;
    if (row0.starts_with("Proc STRUX line ") ||
        row0.starts_with("proc STRUX line ")) {
      if (row0.find(", disk full") != std::string::npos) {
        EXPECT_EQ(outcome.exit_code, 39) << row0;
      } else if (row0.find(", open error ") != std::string::npos) {
        const std::optional<int> code = code_in(row0);
        ASSERT_TRUE(code.has_value()) << row0;
        EXPECT_EQ(outcome.exit_code, *code == 0 ? 1 : *code) << row0;
        EXPECT_EQ(row0.find("Retry? (Y/N)"), 65u) << row0;
      } else {
        EXPECT_EQ(outcome.exit_code, 1) << row0;
      }
      return;
    }
    const std::string& status = outcome.status;
    ASSERT_TRUE(status.starts_with("STRUX ERROR: ") ||
                status.starts_with("out of memory"))
        << "no report and no message; row 0 [" << row0 << "], status ["
        << status << "], exit code " << outcome.exit_code;
    if (status.starts_with("STRUX ERROR: ")) {
      EXPECT_EQ(code_in(status), outcome.exit_code) << status;
    }
  }

  static constexpr DosDate kToday{2026, 1, 1};  // the in-memory clock
};

// The run without faults, and the kinds of its calls, so that the kind of
// the Nth call of a run is known before the run that fails it.
std::vector<Service> clean_run_kinds(bool old_files) {
  platform::MemoryPlatform files;
  files.write_file("STAFF.DDF", kDefinition);
  if (old_files) {
    files.write_file("STAFF.DBF", kOldTable);
    files.write_file("STAFF.DBT", kOldMemo);
  }
  test_support::CallRecorder log(&files);
  console::ScriptedKeyboard keys;
  platform::set_current(&log);
  console::set_keyboard(&keys);
  const int code = test_support::run_in_process({"staff"});
  platform::set_current(nullptr);
  console::set_keyboard(nullptr);
  EXPECT_EQ(code, 0);
  return log.kinds();
}

TEST_F(FaultCountdownTest, TheRunWithoutFaultsMakesTheTable) {
  for (bool old_files : {false, true}) {
    SCOPED_TRACE(old_files ? "existing files" : "no existing files");
    const Outcome outcome =
        run(Answers::kEndOfInput, old_files, [](platform::FaultPlatform&) {});
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.key_reads, 0);
    check(outcome, old_files);
    EXPECT_EQ(outcome.files.size(), 3u);
  }
}

// The Nth call fails with each code DOS gives for it, once and from then
// on, for N = 1 up to the last call of the run; then once more with N past
// the end, where the run completes.
TEST_F(FaultCountdownTest, EveryCallFailing) {
  for (bool old_files : {true, false}) {
    SCOPED_TRACE(old_files ? "existing files" : "no existing files");
    const std::vector<Service> kinds = clean_run_kinds(old_files);
    ASSERT_GT(kinds.size(), 50u);
    std::map<Service, int> seen;
    int cases = 0;
    int completed = 0;
    for (std::size_t n = 1; n <= kinds.size() + 1; ++n) {
      if (n > kinds.size()) {
        const Outcome outcome = run(Answers::kEndOfInput, old_files,
                                    [&](platform::FaultPlatform& faults) {
                                      faults.fail(Service::kAny, int(n), 5);
                                    });
        EXPECT_EQ(outcome.exit_code, 0) << "past the last call";
        check(outcome, old_files);
        break;
      }
      const Service kind = kinds[n - 1];
      const int nth = ++seen[kind];
      for (uint16_t code : codes_for(kind)) {
        for (Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
          // A name that stays taken however often it is drawn again is not
          // a file system; GENFNAME would draw for ever.
          if (code == dos::kFileExists && repeat == Repeat::kFromThenOn) {
            continue;
          }
          for (Answers answers :
               {Answers::kEndOfInput, Answers::kNo, Answers::kYes}) {
            SCOPED_TRACE(
                testing::Message()
                << "call " << n << " (" << kind_name(kind) << " " << nth
                << ") fails with " << code
                << (repeat == Repeat::kOnce ? " once" : " from then on")
                << ", answers " << answers_name(answers));
            const Outcome outcome =
                run(answers, old_files, [&](platform::FaultPlatform& faults) {
                  faults.fail(kind, nth, code, repeat);
                });
            ++cases;
            completed += outcome.exit_code == 0;
            check(outcome, old_files, kind);
            // The other answers matter only where a question was asked.
            if (answers == Answers::kEndOfInput && outcome.key_reads == 0) {
              break;
            }
          }
        }
      }
    }
    std::fprintf(stderr,
                 "fault countdown (%s): N up to %zu, %d cases, %d completed\n",
                 old_files ? "existing files" : "no existing files",
                 kinds.size(), cases, completed);
  }
}

// The Nth write stores nothing, or one byte, once or from then on.
TEST_F(FaultCountdownTest, EveryWriteComingUpShort) {
  for (bool old_files : {true, false}) {
    SCOPED_TRACE(old_files ? "existing files" : "no existing files");
    const std::vector<Service> kinds = clean_run_kinds(old_files);
    const int writes =
        int(std::count(kinds.begin(), kinds.end(), Service::kWrite));
    ASSERT_GT(writes, 5);
    int cases = 0;
    for (int nth = 1; nth <= writes; ++nth) {
      for (uint16_t stored : {0, 1}) {
        for (Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
          for (Answers answers :
               {Answers::kEndOfInput, Answers::kNo, Answers::kYes}) {
            SCOPED_TRACE(
                testing::Message()
                << "write " << nth << " stores " << stored
                << (repeat == Repeat::kOnce ? " once" : " from then on")
                << ", answers " << answers_name(answers));
            const Outcome outcome =
                run(answers, old_files, [&](platform::FaultPlatform& faults) {
                  faults.short_write(nth, stored, repeat);
                });
            ++cases;
            check(outcome, old_files);
            if (answers == Answers::kEndOfInput && outcome.key_reads == 0) {
              break;
            }
          }
        }
      }
    }
    std::fprintf(stderr, "short writes (%s): %d writes, %d cases\n",
                 old_files ? "existing files" : "no existing files", writes,
                 cases);
  }
}

// strux --describe of a table with the Nth call failing with each code DOS
// gives for it, once and from then on: nothing stays open, the table is
// left as it was, and the run either writes the whole definition, or writes
// no line and one message whose code is its exit code.
TEST_F(FaultCountdownTest, EveryCallOfADescriptionFailing) {
  const std::string table = tool::testing::table_bytes(kFields, kToday);
  const std::vector<std::string> definition = {
      "FIRSTNAME#c#15", "LASTNAME#c#25", "SALARY#n#10#2", "HIRED#d", "NOTES#m"};
  // The kinds of the calls of a run without faults.
  std::vector<Service> kinds;
  {
    platform::MemoryPlatform files;
    files.write_file("STAFF.DBF", table);
    test_support::CallRecorder log(&files);
    platform::set_current(&log);
    EXPECT_EQ(test_support::run_in_process({"--describe", "staff"}), 0);
    platform::set_current(nullptr);
    kinds = log.kinds();
  }
  ASSERT_GE(kinds.size(), 4u);
  std::map<Service, int> seen;
  int cases = 0;
  int completed = 0;
  for (std::size_t n = 1; n <= kinds.size(); ++n) {
    const Service kind = kinds[n - 1];
    const int nth = ++seen[kind];
    for (uint16_t code : codes_for(kind)) {
      for (Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
        SCOPED_TRACE(testing::Message()
                     << "call " << n << " (" << kind_name(kind) << " " << nth
                     << ") fails with " << code
                     << (repeat == Repeat::kOnce ? " once" : " from then on"));
        platform::MemoryPlatform files;
        files.write_file("STAFF.DBF", table);
        platform::FaultPlatform faults(&files);
        faults.fail(kind, nth, code, repeat);
        platform::set_current(&faults);
        int exit_code = -1;
        {
          fuzz::QuietStandardError quiet;
          exit_code = test_support::run_in_process({"--describe", "staff"});
        }
        platform::set_current(nullptr);
        ++cases;
        EXPECT_TRUE(faults.open_handles().empty()) << "handles left open";
        EXPECT_EQ(files.open_handle_count(), 0);
        EXPECT_EQ(files.list_directory(""),
                  std::vector<std::string>{"STAFF.DBF"});
        EXPECT_EQ(files.file_contents("STAFF.DBF"), table);
        const std::vector<std::string>& errors = console::error_lines_written();
        if (exit_code == 0) {
          ++completed;
          EXPECT_EQ(console::lines_written(), definition);
          EXPECT_TRUE(errors.empty());
        } else {
          EXPECT_TRUE(console::lines_written().empty());
          ASSERT_EQ(errors.size(), 1u);
          EXPECT_TRUE(errors[0].starts_with("STRUX ERROR: ")) << errors[0];
          EXPECT_EQ(code_in(errors[0]), exit_code) << errors[0];
        }
      }
    }
  }
  std::fprintf(stderr,
               "described with faults: %zu calls, %d cases, %d "
               "completed\n",
               kinds.size(), cases, completed);
}

}  // namespace
}  // namespace strux::proof
