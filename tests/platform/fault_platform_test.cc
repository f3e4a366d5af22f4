/*
 * Drives a FaultPlatform laid over an in-memory platform: calls go in through the upper one, and
 * the lower one is then asked what really reached it. Faults, short writes and actions are armed
 * first and take effect on a later call, counted from the moment of arming. Calls not singled out
 * pass through to the files below. The tests also cover the call counters, the replaced clock and
 * version, and the record of handles still open.
 */
#include "platform/fault_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/memory_platform.h"

namespace strux::platform {
namespace {

// Both layers stay reachable, so a test can prepare or inspect a file through files_ without
// adding to the counts in faults_.
class FaultPlatformTest : public ::testing::Test {
 protected:
  FaultPlatformTest() : faults_(&files_) {
    files_.write_file("DATA.TXT", "0123456789");
  }

  // Opens DATA.TXT and reads one byte: the open, the read.
  uint16_t open_and_read(Handle* handle) {
    uint16_t code = faults_.open("DATA.TXT", 2, handle);
    // After a failed open there is no usable handle, so the read is skipped and the open's code is
    // returned.
    if (code != dos::kOk) return code;
    char byte;
    uint16_t done;
    return faults_.read(*handle, &byte, 1, &done);
  }

  // Declared before faults_, whose constructor takes its address: members are built in this order
  // and destroyed in reverse, so the lower platform outlives the upper one.
  MemoryPlatform files_;
  FaultPlatform faults_;
};

// Services that return no error code, such as date and get_dta, count as well: 1 open, 2 reads, 1
// close, 1 date and 1 get_dta make 6.
TEST_F(FaultPlatformTest, CountsCallsByKindAndOverall) {
  Handle handle;
  ASSERT_EQ(open_and_read(&handle), dos::kOk);
  char buffer[4];
  uint16_t done;
  faults_.read(handle, buffer, 4, &done);
  faults_.close(handle);
  faults_.date();
  faults_.get_dta();
  EXPECT_EQ(faults_.calls(Service::kOpen), 1);
  EXPECT_EQ(faults_.calls(Service::kRead), 2);
  EXPECT_EQ(faults_.calls(Service::kClose), 1);
  EXPECT_EQ(faults_.calls(Service::kDate), 1);
  EXPECT_EQ(faults_.calls(Service::kGetDta), 1);
  EXPECT_EQ(faults_.calls(Service::kWrite), 0);
  EXPECT_EQ(faults_.calls(), 6);
}

TEST_F(FaultPlatformTest, FailsTheNthCallOfAKindOnce) {
  Handle handle;
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  faults_.fail(Service::kRead, 2, dos::kReadFault);
  char buffer[4] = {};
  // Starts at a value that neither read gives, so the 0 after the failed read must have been
  // stored by that call.
  uint16_t done = 9;
  EXPECT_EQ(faults_.read(handle, buffer, 2, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "01");
  EXPECT_EQ(faults_.read(handle, buffer, 2, &done), dos::kReadFault);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(faults_.extended_error(), dos::kReadFault);
  // The failed read moved nothing; the next one goes through.
  EXPECT_EQ(faults_.read(handle, buffer, 2, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "23");
  EXPECT_EQ(faults_.close(handle), dos::kOk);
}

// The first open succeeds and the next three all fail, until clear_faults ends it.
TEST_F(FaultPlatformTest, FailsFromThenOn) {
  faults_.fail(Service::kOpen, 2, dos::kTooManyOpenFiles, Repeat::kFromThenOn);
  Handle first, handle = 0;
  EXPECT_EQ(faults_.open("DATA.TXT", 0, &first), dos::kOk);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kTooManyOpenFiles);
    EXPECT_EQ(handle, kNoHandle);
  }
  // Only the first open got through to the platform below; the refused ones left no handle there.
  EXPECT_EQ(files_.open_handle_count(), 1);
  faults_.clear_faults();
  EXPECT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  faults_.close(handle);
  faults_.close(first);
}

// The open inside open_and_read came before the fault was set and is not counted, so 1 means the
// very next open.
TEST_F(FaultPlatformTest, CountsFromWhenTheFaultIsSet) {
  Handle handle;
  ASSERT_EQ(open_and_read(&handle), dos::kOk);
  faults_.close(handle);
  faults_.fail(Service::kOpen, 1, dos::kAccessDenied);
  EXPECT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kAccessDenied);
}

TEST_F(FaultPlatformTest, OverallCountdownReachesEveryCallThatCanFail) {
  // Calls: 1 open, 2 read, then (with the open) 3 close. N = 1, 2, 3 fail
  // each one in turn.
  const struct {
    int line;
    int nth;
    Service failed;
  } rows[] = {
      {__LINE__, 1, Service::kOpen},
      {__LINE__, 2, Service::kRead},
      {__LINE__, 3, Service::kClose},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // A new object for each row starts with no calls counted and no fault left over, while the
    // file below is shared by all rows.
    FaultPlatform faults(&files_);
    faults.fail(Service::kAny, row.nth, dos::kGeneralFailure);
    Handle handle;
    uint16_t code = faults.open("DATA.TXT", 0, &handle);
    // Compares two truths: the open must succeed exactly when it is not the call meant to fail.
    EXPECT_EQ(code == dos::kOk, row.failed != Service::kOpen);
    if (code == dos::kOk) {
      char byte;
      uint16_t done;
      EXPECT_EQ(faults.read(handle, &byte, 1, &done) == dos::kOk,
                row.failed != Service::kRead);
      EXPECT_EQ(faults.close(handle) == dos::kOk,
                row.failed != Service::kClose);
    }
    EXPECT_EQ(faults.extended_error(), dos::kGeneralFailure);
    // Holds for the third row too, because a close that reports failure still gives up its handle.
    EXPECT_TRUE(faults.open_handles().empty());
    EXPECT_EQ(files_.open_handle_count(), 0);
  }
}

// The fault falls due on call 2, but get_dta has no code to return it in. It stays pending and
// strikes the next call that can fail, the first remove; then it is used up and the second remove
// succeeds.
TEST_F(FaultPlatformTest, OverallFaultOnAServiceWithoutErrorMovesOn) {
  faults_.fail(Service::kAny, 2, dos::kAccessDenied);
  faults_.date();                     // 1
  uint8_t* area = faults_.get_dta();  // 2: cannot fail
  EXPECT_EQ(area, files_.get_dta());
  EXPECT_EQ(faults_.remove("DATA.TXT"), dos::kAccessDenied);  // 3
  EXPECT_EQ(files_.file_contents("DATA.TXT"), "0123456789");
  EXPECT_EQ(faults_.remove("DATA.TXT"), dos::kOk);
}

// An injected failure is answered before the lower platform is asked. The directory therefore
// lists neither NEW.TXT nor MOVED.TXT, and the zeroed transfer area stays zero until the second
// find_first fills in a name.
TEST_F(FaultPlatformTest, FailedCallsChangeNothingBelow) {
  faults_.fail(Service::kCreate, 1, dos::kAccessDenied);
  faults_.fail(Service::kRename, 1, dos::kAccessDenied);
  faults_.fail(Service::kFindFirst, 1, dos::kPathNotFound);
  Handle handle = 0;
  EXPECT_EQ(faults_.create("NEW.TXT", 0, &handle), dos::kAccessDenied);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(faults_.rename("DATA.TXT", "MOVED.TXT"), dos::kAccessDenied);
  uint8_t area[kFindEntrySize] = {};
  faults_.set_dta(area);
  EXPECT_EQ(faults_.find_first("*.TXT", 0), dos::kPathNotFound);
  EXPECT_EQ(area[kFindEntryName], 0);
  EXPECT_EQ(files_.list_directory(""), std::vector<std::string>{"DATA.TXT"});
  EXPECT_EQ(faults_.find_first("*.TXT", 0), dos::kOk);
  EXPECT_EQ(area[kFindEntryName], 'D');
}

// An action runs once, between the call before the Nth of its kind and that
// call, so the Nth call sees what it changed.
TEST_F(FaultPlatformTest, RunsAnActionJustBeforeTheNthCallOfAKind) {
  Handle handle;
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  ASSERT_EQ(faults_.close(handle), dos::kOk);
  int runs = 0;
  // The open and close above came before this and do not count, so the next open is number 1 and
  // the one after it number 2. The lambda holds runs by reference, so runs must live as long as
  // the action can still fire.
  faults_.before(Service::kOpen, 2, [&] {
    ++runs;
    files_.write_file("DATA.TXT", "swapped");
  });
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  EXPECT_EQ(runs, 0);
  char buffer[16] = {};
  uint16_t done = 0;
  ASSERT_EQ(faults_.read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "0123456789");
  ASSERT_EQ(faults_.close(handle), dos::kOk);
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(faults_.read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "swapped");
  ASSERT_EQ(faults_.close(handle), dos::kOk);
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kOk);
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(faults_.close(handle), dos::kOk);
}

TEST_F(FaultPlatformTest, ExtendedErrorFollowsTheLastFailure) {
  Handle handle;
  // The last argument gives an extended error that differs from the returned code. Left out, the
  // extended error is the returned code itself, as with kReadFault in FailsTheNthCallOfAKindOnce.
  faults_.fail(Service::kOpen, 1, dos::kAccessDenied, Repeat::kOnce,
               dos::kSharingViolation);
  EXPECT_EQ(faults_.open("DATA.TXT", 0, &handle), dos::kAccessDenied);
  EXPECT_EQ(faults_.extended_error(), dos::kSharingViolation);
  // A real failure below takes over.
  EXPECT_EQ(faults_.open("MISSING.TXT", 0, &handle), dos::kFileNotFound);
  EXPECT_EQ(faults_.extended_error(), dos::kFileNotFound);
  faults_.fail(Service::kSeek, 1, dos::kInvalidHandle);
  uint32_t position;
  EXPECT_EQ(faults_.seek(5, 0, kSeekSet, &position), dos::kInvalidHandle);
  EXPECT_EQ(faults_.extended_error(), dos::kInvalidHandle);
}

// The second write stores only 3 of its 6 bytes yet returns kOk, so a caller notices the loss only
// by comparing done with the length it asked for. The third write goes on right behind "ghi",
// which gives "abcdefghimn".
TEST_F(FaultPlatformTest, ShortWriteStoresOnlyPartAndReportsSuccess) {
  Handle handle;
  ASSERT_EQ(faults_.create("OUT.TXT", 0, &handle), dos::kOk);
  faults_.short_write(2, 3);
  uint16_t done = 0;
  EXPECT_EQ(faults_.write(handle, "abcdef", 6, &done), dos::kOk);
  EXPECT_EQ(done, 6);
  EXPECT_EQ(faults_.write(handle, "ghijkl", 6, &done), dos::kOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(faults_.write(handle, "mn", 2, &done), dos::kOk);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(faults_.close(handle), dos::kOk);
  EXPECT_EQ(files_.file_contents("OUT.TXT"), "abcdefghimn");
}

// A write of zero bytes cuts the file at the current position. A short write of 0 must therefore
// not be passed down as an empty write: at position 0, just after the open, that would empty
// DATA.TXT.
TEST_F(FaultPlatformTest, FullDiskFromThenOnNeverCuts) {
  Handle handle;
  ASSERT_EQ(faults_.open("DATA.TXT", 2, &handle), dos::kOk);
  faults_.short_write(1, 0, Repeat::kFromThenOn);
  uint16_t done = 9;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(faults_.write(handle, "zz", 2, &done), dos::kOk);
    EXPECT_EQ(done, 0);
  }
  EXPECT_EQ(files_.file_contents("DATA.TXT"), "0123456789");
  // The cut itself still reaches the platform below.
  uint32_t position;
  faults_.seek(handle, 4, kSeekSet, &position);
  // The caller itself asks for zero bytes here, so the cut at position 4 is wanted and happens
  // even with the fault still active.
  EXPECT_EQ(faults_.write(handle, "", 0, &done), dos::kOk);
  EXPECT_EQ(files_.file_contents("DATA.TXT"), "0123");
  faults_.close(handle);
}

TEST_F(FaultPlatformTest, FixedClock) {
  files_.set_clock({2001, 2, 3}, {4, 5, 6, 7});
  // Nothing fixed: the platform below answers.
  EXPECT_EQ(faults_.date().year, 2001);
  EXPECT_EQ(faults_.time().hundredths, 7);
  faults_.fix_date({2026, 5, 17});
  // Each call takes the next queued time and the last one repeats, so three calls give 13, 99 and
  // 99 hundredths.
  faults_.queue_times({{10, 11, 12, 13}, {10, 11, 12, 99}});
  DosDate date = faults_.date();
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 17);
  const uint8_t hundredths[] = {13, 99, 99};
  for (uint8_t expected : hundredths) {
    DosTime time = faults_.time();
    EXPECT_EQ(time.hour, 10);
    EXPECT_EQ(time.minute, 11);
    EXPECT_EQ(time.second, 12);
    EXPECT_EQ(time.hundredths, expected);
  }
  // Replaces the queue: from here on the same time comes back at each call.
  faults_.fix_time({23, 59, 59, 50});
  EXPECT_EQ(faults_.time().hundredths, 50);
  EXPECT_EQ(faults_.time().hundredths, 50);
}

// Until a version is set, the answer comes from the platform below.
TEST_F(FaultPlatformTest, VersionCanBeSet) {
  uint8_t major = 0, minor = 0;
  faults_.version(&major, &minor);
  EXPECT_EQ(major, 5);
  faults_.set_version(2, 11);
  faults_.version(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 11);
}

TEST_F(FaultPlatformTest, RecordsHandlesLeftOpen) {
  Handle a, b, c;
  ASSERT_EQ(faults_.open("DATA.TXT", 0, &a), dos::kOk);
  ASSERT_EQ(faults_.create("NEW.TXT", 0, &b), dos::kOk);
  ASSERT_EQ(faults_.create_new("NEWER.TXT", 0, &c), dos::kOk);
  // Comparing vectors checks the order as well: handles are listed as they were opened, and
  // closing the middle one keeps the other two in place.
  EXPECT_EQ(faults_.open_handles(), (std::vector<Handle>{a, b, c}));
  EXPECT_EQ(faults_.close(b), dos::kOk);
  EXPECT_EQ(faults_.open_handles(), (std::vector<Handle>{a, c}));
  // A failing close still releases the handle below.
  faults_.fail(Service::kClose, 1, dos::kGeneralFailure);
  EXPECT_EQ(faults_.close(c), dos::kGeneralFailure);
  EXPECT_EQ(faults_.open_handles(), std::vector<Handle>{a});
  EXPECT_EQ(files_.open_handle_count(), 1);
  // Failed opens leave no record.
  Handle none;
  EXPECT_EQ(faults_.open("MISSING.TXT", 0, &none), dos::kFileNotFound);
  EXPECT_EQ(faults_.open_handles(), std::vector<Handle>{a});
  EXPECT_EQ(faults_.close(a), dos::kOk);
  EXPECT_TRUE(faults_.open_handles().empty());
}

}  // namespace
}  // namespace strux::platform
