// The failure paths of the file and line functions, reached through the
// fault-injecting platform over real files: each failure's code in the cell,
// the failure value, and the position and handles left behind.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/conventions.h"
#include "extlib/files.h"
#include "extlib/item.h"
#include "library_test_support.h"
#include "platform/fault_platform.h"

namespace strux::extlib {
namespace {

using platform::FaultPlatform;
using platform::Repeat;
using Kind = platform::Service;
using test_support::CallRecorder;
using testing::ferror;
using testing::LibraryTest;
using testing::number;
using testing::text;

class FaultPaths : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    faults_.emplace(&platform::current());
  }
  void use_faults() { platform::set_current(&*faults_); }

  std::optional<FaultPlatform> faults_;
};

// Whether the result shows the failure: a number, a logical or a text.
bool same_result(const Item& result, const Item& expected) {
  if (result.kind() != expected.kind()) return false;
  if (expected.is_string()) return result.bytes() == expected.bytes();
  if (expected.is_logical()) return result.truth() == expected.truth();
  return result.whole() == expected.whole();
}

// One injected failure: the Nth call of its kind fails with the code, and
// the extended error then answers `extended` (the code itself when 0).
struct Fault {
  Kind kind;
  int nth;
  uint16_t code;
  uint16_t extended = 0;
};

TEST_F(FaultPaths, EachFailureReachesTheCell) {
  const std::string name = dir_.write("F.TXT", "abc\r\n");
  const platform::Handle handle = open_file(name);
  const Item h = number(handle);
  const Item file = text(name);
  const Item c = text("c");
  const Item no = Item::logical(false);
  const Item failed = number(-1);
  const struct {
    int line;
    Fault fault;
    const char* function;
    std::vector<Item> args;
    Item result;
    int32_t error;
    int32_t position_after;
  } rows[] = {
      {__LINE__, {Kind::kOpen, 1, 4}, "FOPEN", {file}, failed, 4, 0},
      // DOS 3 and later: the extended code replaces the service's code.
      {__LINE__, {Kind::kOpen, 1, 2, 32}, "FOPEN", {file}, failed, 32, 0},
      {__LINE__, {Kind::kRemove, 1, 5}, "FERASE", {file}, no, 5, 0},
      {__LINE__, {Kind::kFindFirst, 1, 3}, "ISFILE", {file}, no, 3, 0},
      {__LINE__, {Kind::kFindFirst, 1, 5, 65}, "ISFILE", {file}, no, 65, 0},
      // No more files becomes file not found, as it is: no extended code.
      {__LINE__, {Kind::kFindFirst, 1, 18, 65}, "ISFILE", {file}, no, 2, 0},
      {__LINE__, {Kind::kSeek, 1, 6}, "FSEEK", {h, c}, failed, 6, 0},
      {__LINE__, {Kind::kSeek, 1, 6}, "FTELL", {h}, failed, 6, 0},
      {__LINE__, {Kind::kSeek, 1, 6}, "FEOF", {h}, no, 6, 0},
      // The size query of FEOF is not looked at; a failed seek back leaves
      // the position at the end, and the cell says so.
      {__LINE__, {Kind::kSeek, 2, 6}, "FEOF", {h}, no, 0, 0},
      {__LINE__, {Kind::kSeek, 3, 6}, "FEOF", {h}, no, 6, 5},
      {__LINE__, {Kind::kSeek, 3, 6, 31}, "FEOF", {h}, no, 31, 5},
      {__LINE__, {Kind::kRead, 1, 30}, "FREADLINE", {h}, text(""), 30, 0},
      {__LINE__, {Kind::kRead, 1, 30, 31}, "FREADLINE", {h}, text(""), 31, 0},
      // A failed seek back: the line is whole, the position is where the
      // read left it, and the cell says so.
      {__LINE__, {Kind::kSeek, 1, 6}, "FREADLINE", {h}, text("abc"), 6, 5},
      {__LINE__, {Kind::kSeek, 1, 6, 31}, "FREADLINE", {h}, text("abc"), 31, 5},
      // A block read that fails: its own code, never an extended one.
      {__LINE__, {Kind::kRead, 1, 30, 31}, "FLOCATE", {h, c}, failed, 30, 0},
      // Size and position queries: a failed position query leaves nothing
      // to search.
      {__LINE__, {Kind::kSeek, 1, 6}, "FLOCATE", {h, c}, number(-2), 0, 0},
      {__LINE__, {Kind::kSeek, 4, 6}, "FLOCATE", {h, c}, number(-2), 6, 0},
      // The repositioning seek onto the match is not looked at.
      {__LINE__, {Kind::kSeek, 5, 6}, "FLOCATE", {h, c}, number(2), 0, 5},
      {__LINE__, {Kind::kSeek, 1, 6}, "FLINECOUNT", {h}, number(0), 6, 0},
      // A failed block read ends the count; the seek back clears the cell.
      {__LINE__, {Kind::kRead, 1, 30}, "FLINECOUNT", {h}, number(0), 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    call("FSEEK", {h, number(0)});
    faults_->clear_faults();
    faults_->fail(row.fault.kind, row.fault.nth, row.fault.code, Repeat::kOnce,
                  row.fault.extended);
    use_faults();
    Item result = call(row.function, row.args);
    EXPECT_EQ(ferror(), row.error);
    platform::set_current(nullptr);
    EXPECT_TRUE(same_result(result, row.result))
        << result.whole() << " '" << result.bytes() << "'";
    EXPECT_EQ(position_of(handle), row.position_after);
    EXPECT_FALSE(search_area_in_force());
    for (platform::Handle opened : faults_->open_handles()) {
      platform::current().close(opened);
    }
  }
}

TEST_F(FaultPaths, FailingCloseStillGivesTheHandleBack) {
  use_faults();
  Item handle = call("FOPEN", {text(dir_.write("C.TXT", "x")), number(0)});
  ASSERT_GE(handle.whole(), 3);
  faults_->fail(Kind::kClose, 1, platform::dos::kGeneralFailure);
  EXPECT_FALSE(call("FCLOSE", {handle}).truth());
  EXPECT_EQ(ferror(), 31);
  EXPECT_TRUE(faults_->open_handles().empty());
}

TEST_F(FaultPaths, DosVersionDecidesWhichCodeIsKept) {
  const struct {
    int line;
    uint8_t major;
    uint16_t code;
    uint16_t extended;
    int32_t kept;
    int extended_queries;
  } rows[] = {
      {__LINE__, 2, 2, 80, 2, 0},  // DOS 2.x knows no extended error
      {__LINE__, 3, 2, 80, 80, 1},
      {__LINE__, 5, 5, 0, 5, 1},  // the extended code is the service's
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    faults_.emplace(&platform::current());
    faults_->set_version(row.major, 0);
    faults_->fail(Kind::kOpen, 1, row.code, Repeat::kOnce, row.extended);
    use_faults();
    EXPECT_EQ(call("FOPEN", {text(dir_.path("X.TXT"))}).whole(), -1);
    EXPECT_EQ(ferror(), row.kept);
    EXPECT_EQ(faults_->calls(Kind::kVersion), 1);
    EXPECT_EQ(faults_->calls(Kind::kExtendedError), row.extended_queries);
    platform::set_current(nullptr);
  }
}

// A block that comes up short without an error: the cell holds 0, and the
// position stays where the read left it.
TEST_F(FaultPaths, ShortBlockReadInFlocate) {
  platform::Handle handle =
      open_file(dir_.write("S.TXT", std::string(5000, 'a')));
  call("FSEEK", {number(handle), number(10)});
  CallRecorder short_reads(&platform::current());
  short_reads.read_limit = 100;
  platform::set_current(&short_reads);
  set_last_error(9);
  EXPECT_EQ(call("FLOCATE", {number(handle), text("b")}).whole(), -1);
  EXPECT_EQ(ferror(), 0);
  platform::set_current(nullptr);
  EXPECT_EQ(position_of(handle), 110);
}

TEST_F(FaultPaths, LineCountKeepsWhatItFoundBeforeAFailedSearch) {
  platform::Handle handle = open_file(dir_.write("L.TXT", "A\rB\rC\r"));
  call("FSEEK", {number(handle), number(1)});
  faults_->fail(Kind::kRead, 2, platform::dos::kReadFault);
  use_faults();
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 1);
  EXPECT_EQ(ferror(), 0);
  platform::set_current(nullptr);
  EXPECT_EQ(position_of(handle), 1);
}

// A handle whose position cannot be taken is not touched at all.
TEST_F(FaultPaths, LineCountOnAnUnusableHandleMakesOneRequest) {
  platform::Handle handle = open_file(dir_.write("U.TXT", "A\r"));
  faults_->fail(Kind::kSeek, 1, platform::dos::kInvalidHandle);
  use_faults();
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 0);
  EXPECT_EQ(ferror(), 6);
  EXPECT_EQ(faults_->calls(Kind::kSeek), 1);
  EXPECT_EQ(faults_->calls(Kind::kRead), 0);
}

void wants_too_much(Call&) { throw std::bad_alloc(); }

TEST(OutOfMemory, EndsTheRunWithItsMessageAndExitCodeOne) {
  console::reset_state();
  std::optional<int> exit_code;
  try {
    invoke(wants_too_much, {});
  } catch (const console::RunEnd& end) {
    exit_code = end.exit_code;
  }
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(console::lines_written(),
            std::vector<std::string>{"out of memory "});
  console::reset_state();
}

}  // namespace
}  // namespace strux::extlib
