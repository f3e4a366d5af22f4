// The file functions over real files through the platform of the system.
#include "extlib/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "library_test_support.h"

namespace strux::extlib {
namespace {

using test_support::CallRecorder;
using testing::ferror;
using testing::LibraryTest;
using testing::number;
using testing::text;

// The tests share the fixture's directory dir_, its list open_handles_ and the last-error cell. A
// test that closes a handle from open_file itself also clears that list.
class FileFunctions : public LibraryTest {};

// Mode 0444: on Windows, the read-only attribute.
bool make_read_only(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error_code form reports a failure without throwing, so the callers can stop their test
  // with ASSERT_TRUE. Going on with a file still writable would make the rows that expect a denial
  // fail for the wrong reason.
  fs::permissions(
      path,
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
      error);
  return !error;
}

TEST_F(FileFunctions, OpenModes) {
  const std::string read_only = dir_.write("RO.DDF", "A\r\n");
  ASSERT_TRUE(make_read_only(read_only));
  const struct {
    int line;
    std::vector<Item> args;
    bool opens;
    int32_t error;
  } rows[] = {
      // One argument asks for reading and writing: denied on read-only.
      {__LINE__, {text(read_only)}, false, 5},
      {__LINE__, {text(read_only), number(0)}, true, 0},
      {__LINE__, {text(read_only), number(1)}, false, 5},
      // A mode that is passed but not a number reads as 0.
      {__LINE__, {text(read_only), text("x")}, true, 0},
      // Only the low 8 bits go to DOS: 256 is mode 0.
      {__LINE__, {text(read_only), number(256)}, true, 0},
      {__LINE__, {text(read_only), number(7)}, false, 12},
      {__LINE__, {text(dir_.path("NOFILE.DDF"))}, false, 2},
      {__LINE__, {text(dir_.path("NODIR/A.DDF"))}, false, 3},
      // The name ends at its first NUL byte.
      {__LINE__, {text(read_only + std::string("\0X", 2)), number(0)}, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // The cell starts from 99, a code no row expects, so a row with error 0 passes only if a
    // successful FOPEN itself writes the 0. Without this, a 0 left by the FCLOSE of the row before
    // would do.
    set_last_error(99);
    int32_t handle = call("FOPEN", row.args).whole();
    EXPECT_EQ(ferror(), row.error);
    if (!row.opens) {
      EXPECT_EQ(handle, -1);
      continue;
    }
    // The numbers 0 to 2 belong to standard input, output and error, so an opened file must come
    // after them.
    EXPECT_GE(handle, 3);
    EXPECT_TRUE(call("FCLOSE", {number(handle)}).truth());
  }
}

TEST_F(FileFunctions, CloseAndErase) {
  const std::string name = dir_.write("GONE.DBF", "x");
  platform::Handle handle = open_file(name);
  open_handles_.clear();
  EXPECT_TRUE(call("FCLOSE", {number(handle)}).truth());
  EXPECT_EQ(ferror(), 0);
  // The second close of the same number fails with 6: once closed, a handle is as unknown as one
  // that was not opened, and it is not quietly accepted.
  EXPECT_FALSE(call("FCLOSE", {number(handle)}).truth());
  EXPECT_EQ(ferror(), 6);

  EXPECT_TRUE(call("FERASE", {text(name)}).truth());
  EXPECT_EQ(ferror(), 0);
  EXPECT_FALSE(call("ISFILE", {text(name)}).truth());
  EXPECT_FALSE(call("FERASE", {text(name)}).truth());
  EXPECT_EQ(ferror(), 2);
}

TEST_F(FileFunctions, IsfileMatchesOrdinaryFilesOnly) {
  dir_.write("ONE.TXT", "1");
  dir_.write("TWO.DAT", "2");
  const std::string read_only = dir_.write("RO.TXT", "3");
  ASSERT_TRUE(make_read_only(read_only));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.path("SUB")));
  const struct {
    int line;
    std::string name;
    bool found;
    int32_t error;
  } rows[] = {
      {__LINE__, dir_.path("ONE.TXT"), true, 0},
      {__LINE__, dir_.path("RO.TXT"), true, 0},  // read-only is ordinary
      {__LINE__, dir_.path("*.DAT"), true, 0},
      {__LINE__, dir_.path("T?O.*"), true, 0},
      {__LINE__, dir_.path("*.XYZ"), false, 2},  // 18 becomes 2
      {__LINE__, dir_.path("NONE.TXT"), false, 2},
      {__LINE__, dir_.path("SUB"), false, 2},  // a directory never matches
      {__LINE__, dir_.path("NODIR/*.TXT"), false, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // ISFILE puts a search area of its own in force for the find. The caller's address must be
    // back afterwards, for a failed search as well, or later finds would write into an area that
    // is no longer in use.
    uint8_t* callers_area = platform::current().get_dta();
    EXPECT_EQ(call("ISFILE", {text(row.name)}).truth(), row.found);
    EXPECT_EQ(ferror(), row.error);
    EXPECT_EQ(platform::current().get_dta(), callers_area);
    EXPECT_FALSE(search_area_in_force());
  }
}

TEST_F(FileFunctions, SeekAndTell) {
  platform::Handle handle = open_file(dir_.write("TEN.TXT", "0123456789ABC"));
  const Item h = number(handle);
  // The rows build on each other, so their order counts: from 10, a move of -3 from the current
  // position gives 7, and -1 from the end of the 13 bytes gives 12. The last row fails and must
  // leave the position at 4, where the row before it put the handle.
  const struct {
    int line;
    std::vector<Item> args;
    int32_t result;
    int32_t error;
    int32_t position_after;
  } rows[] = {
      {__LINE__, {h, number(0), number(2)}, 13, 0, 13},  // the size
      {__LINE__, {h, number(10)}, 10, 0, 10},  // two arguments: from start
      {__LINE__, {h, number(-3), number(1)}, 7, 0, 7},
      {__LINE__, {h, number(-1), number(2)}, 12, 0, 12},
      {__LINE__, {h, number(100)}, 100, 0, 100},  // beyond the end is fine
      // An origin that is passed but not a number reads as 0.
      {__LINE__, {h, number(4), text("2")}, 4, 0, 4},
      // Before the start of the file.
      {__LINE__, {h, number(-1)}, -1, 131, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(call("FSEEK", row.args).whole(), row.result);
    // The error is read before position_of, because asking for the position clears the cell, as
    // the check for 0 below shows. In the other order the 131 of the failing row would be lost.
    EXPECT_EQ(ferror(), row.error);
    EXPECT_EQ(position_of(handle), row.position_after);
    EXPECT_EQ(ferror(), 0);
  }
  // Adding 40 to an open handle gives a number that is not open; FSEEK and FTELL then answer -1
  // with code 6.
  EXPECT_EQ(call("FSEEK", {number(handle + 40), number(0)}).whole(), -1);
  EXPECT_EQ(ferror(), 6);
  EXPECT_EQ(call("FTELL", {number(handle + 40)}).whole(), -1);
  EXPECT_EQ(ferror(), 6);
}

TEST_F(FileFunctions, EndOfFileIsAMatterOfPosition) {
  platform::Handle empty = open_file(dir_.write("EMPTY.TXT", ""));
  EXPECT_TRUE(call("FEOF", {number(empty)}).truth());
  EXPECT_EQ(position_of(empty), 0);

  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, C and D would become part of the escape. The file has five bytes, with Ctrl-Z at
  // offset 2.
  platform::Handle handle = open_file(dir_.write("Z.TXT",
                                                 "AB\x1A"
                                                 "CD"));
  const struct {
    int line;
    int32_t position;
    bool at_end;
  } rows[] = {
      {__LINE__, 0, false},
      {__LINE__, 3, false},  // on the byte after a Ctrl-Z: not the end
      {__LINE__, 4, false},
      {__LINE__, 5, true},
      {__LINE__, 50, true},  // beyond the end counts as the end
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    call("FSEEK", {number(handle), number(row.position)});
    // FEOF must write the 0 itself, so the cell is given another code first. The position is
    // checked too, since FEOF moves to the end to learn the size and has to seek back.
    set_last_error(7);
    EXPECT_EQ(call("FEOF", {number(handle)}).truth(), row.at_end);
    EXPECT_EQ(ferror(), 0);
    EXPECT_EQ(position_of(handle), row.position);
  }
}

TEST_F(FileFunctions, EndOfFileOnAHandleThatIsNotOpen) {
  platform::Handle handle = open_file(dir_.write("C.TXT", "abc"));
  call("FCLOSE", {number(handle)});
  open_handles_.clear();
  // A bad handle reads as not at the end, so a loop that runs until FEOF is true gets no stop from
  // it. Only the cell, here 6, tells this apart from a file with more to read.
  EXPECT_FALSE(call("FEOF", {number(handle)}).truth());
  EXPECT_EQ(ferror(), 6);
}

// Every DOS request a function makes is part of its behaviour.
TEST_F(FileFunctions, RequestsInOrder) {
  const std::string name = dir_.write("R.TXT", "abc");
  platform::Handle handle = open_file(name);
  const Item h = number(handle);
  using Requests = std::vector<std::string>;
  const struct {
    int line;
    const char* function;
    std::vector<Item> args;
    Requests requests;
  } rows[] = {
      {__LINE__, "FOPEN", {text(name), number(0)}, {"open"}},
      {__LINE__,
       "FOPEN",
       {text(dir_.path("NO.TXT"))},
       {"open", "version", "extended_error"}},
      {__LINE__, "FSEEK", {h, number(1)}, {"seek0"}},
      {__LINE__, "FSEEK", {h, number(1), number(2)}, {"seek2"}},
      {__LINE__, "FTELL", {h}, {"seek1"}},
      {__LINE__, "FEOF", {h}, {"seek1", "seek2", "seek0"}},
      {__LINE__,
       "FEOF",
       {number(handle + 40)},
       {"seek1", "version", "extended_error"}},
      {__LINE__,
       "ISFILE",
       {text(name)},
       {"get_dta", "set_dta", "find_first", "set_dta"}},
      {__LINE__,
       "ISFILE",
       {text(dir_.path("*.NO"))},
       {"get_dta", "set_dta", "find_first", "set_dta"}},
      {__LINE__,
       "ISFILE",
       {text(dir_.path("NODIR/X"))},
       {"get_dta", "set_dta", "find_first", "version", "extended_error",
        "set_dta"}},
      {__LINE__,
       "FERASE",
       {text(dir_.path("NO.TXT"))},
       {"remove", "version", "extended_error"}},
      {__LINE__,
       "FCLOSE",
       {number(handle + 40)},
       {"close", "version", "extended_error"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    CallRecorder recording(&platform::current());
    platform::set_current(&recording);
    Item result = call(row.function, row.args);
    // The recorder is local to this pass, so it is taken out of force before it goes away. Doing
    // so before the close below also keeps that close out of the recorded requests.
    platform::set_current(nullptr);
    EXPECT_EQ(recording.requests(), row.requests);
    // Only the FOPEN row that succeeds leaves a new handle behind; it is closed here so that it
    // does not stay open for the rest of the run.
    if (std::string(row.function) == "FOPEN" && result.whole() >= 0) {
      platform::current().close(static_cast<platform::Handle>(result.whole()));
    }
  }
}

TEST_F(FileFunctions, AClaimTakesANameOnceAndLeavesAnEmptyFile) {
  const std::string name = dir_.path("T1234567.DBF");
  // claim_file_name gives its code as the return value, 0 for success, and does not touch the
  // cell. The 99 must outlast one success and two failures, which the last line checks.
  set_last_error(99);
  EXPECT_EQ(claim_file_name(name), 0);
  EXPECT_EQ(dir_.read("T1234567.DBF"), "");
  // Taken, also in another case; the cell is the caller's.
  EXPECT_EQ(claim_file_name(dir_.path("t1234567.dbf")), 80);
  EXPECT_EQ(claim_file_name(dir_.path("NODIR/T.DBF")), 3);
  EXPECT_EQ(ferror(), 99);
}

TEST_F(FileFunctions, TheByteBeforeThePositionIsReadInPlace) {
  const platform::Handle handle =
      open_file(dir_.write("B.TXT", "abc"), /*mode=*/0);
  uint8_t byte = 0;
  // Nothing before the start of the file.
  EXPECT_FALSE(byte_before_position(handle, &byte));
  // With the position at 2 the byte before it is the one at offset 1, 'b'. The position must still
  // be 2 afterwards, so a caller can look back and go on reading from where it was.
  call("FSEEK", {handle_item(handle), number(2)});
  set_last_error(99);
  EXPECT_TRUE(byte_before_position(handle, &byte));
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(position_of(handle), 2);
  // The value a failed FOPEN returns, -1, is answered with false, the same as the start of the
  // file, so the result alone does not tell the two apart.
  EXPECT_FALSE(byte_before_position(-1, &byte));
}

}  // namespace
}  // namespace strux::extlib
