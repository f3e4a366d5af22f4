// What only the MemoryPlatform has: its set-up helpers, its fixed clock, its
// limits. The DOS behaviour it shares with POSIX is in file_services_test.cc.
#include "platform/memory_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_names.h"

namespace strux::platform {
namespace {

TEST(MemoryPlatformTest, HelpersUseExactNames) {
  MemoryPlatform files;
  // No directory was made first: the write makes Data itself, and a backslash separates names as a
  // slash does.
  EXPECT_TRUE(files.write_file("Data\\Table.DBF", "abc"));
  EXPECT_EQ(files.file_contents("Data/Table.DBF"), "abc");
  EXPECT_EQ(files.file_contents("/Data/Table.DBF"), "abc");
  EXPECT_EQ(files.file_contents("DATA/TABLE.DBF"), std::nullopt);
  EXPECT_EQ(files.file_contents("Data"), std::nullopt);
  EXPECT_EQ(files.list_directory("Data"),
            std::vector<std::string>{"Table.DBF"});
  EXPECT_FALSE(files.write_file("Data", "x"));           // a directory
  EXPECT_FALSE(files.make_directory("Data/Table.DBF"));  // a file
  EXPECT_FALSE(files.write_file("Data/Table.DBF/x", "x"));
  EXPECT_TRUE(files.set_read_only("Data/Table.DBF", true));
  EXPECT_FALSE(files.set_read_only("Data/None.DBF", true));
  Handle handle;
  // Unlike the helpers, the service ignores case, so it reaches the file; mode 2 asks for writing
  // too, which the read-only mark refuses.
  EXPECT_EQ(files.open("data\\table.dbf", 2, &handle), dos::kAccessDenied);
}

TEST(MemoryPlatformTest, FilesCarryTheClockOfTheirLastChange) {
  MemoryPlatform files;
  files.set_clock({2024, 2, 29}, {13, 45, 31, 99});
  Handle handle;
  ASSERT_EQ(files.create("STAMPED.DBF", 0, &handle), dos::kOk);
  files.set_clock({2025, 12, 31}, {23, 59, 58, 0});
  uint16_t done;
  // This write sets the stamp expected below; neither the earlier create nor the later close in
  // 2030 may show.
  ASSERT_EQ(files.write(handle, "x", 1, &done), dos::kOk);
  files.set_clock({2030, 1, 1}, {0, 0, 0, 0});
  ASSERT_EQ(files.close(handle), dos::kOk);
  uint8_t area[kFindEntrySize];
  files.set_dta(area);
  ASSERT_EQ(files.find_first("stamped.dbf", 0), dos::kOk);
  // DOS packs the time as hours, minutes and half seconds, low byte first: 23:59:58 gives 47104 +
  // 1888 + 29 = 49021. An odd second would be rounded down.
  EXPECT_EQ(area[kFindEntryTime] | area[kFindEntryTime + 1] << 8,
            23 << 11 | 59 << 5 | 58 / 2);
  // Years count from 1980, so 2025-12-31 gives 23040 + 384 + 31 = 23455.
  EXPECT_EQ(area[kFindEntryDate] | area[kFindEntryDate + 1] << 8,
            (2025 - 1980) << 9 | 12 << 5 | 31);
  EXPECT_EQ(files.date().year, 2030);
}

TEST(MemoryPlatformTest, HandlesStartAtFiveAndAreReused) {
  MemoryPlatform files;
  files.write_file("A", "");
  Handle a, b, c;
  ASSERT_EQ(files.open("A", 0, &a), dos::kOk);
  ASSERT_EQ(files.open("A", 0, &b), dos::kOk);
  // DOS keeps 0 to 4 for the standard handles.
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  ASSERT_EQ(files.close(a), dos::kOk);
  ASSERT_EQ(files.open("A", 0, &c), dos::kOk);
  // The freed number 5 is taken again, although 6 is still open and 7 was never used.
  EXPECT_EQ(c, 5);
  EXPECT_EQ(files.open_handle_count(), 2);
}

TEST(MemoryPlatformTest, HandleLimit) {
  MemoryPlatform files;
  files.write_file("A", "");
  // The limit counts open handles, not their numbers: 5 and 6 both fit under a limit of 2.
  files.set_handle_limit(2);
  Handle handle;
  ASSERT_EQ(files.open("A", 0, &handle), dos::kOk);
  ASSERT_EQ(files.create("B", 0, &handle), dos::kOk);
  EXPECT_EQ(files.open("A", 0, &handle), dos::kTooManyOpenFiles);
  // The failed open overwrites the handle left by the create, so a caller can't go on using B by
  // mistake.
  EXPECT_EQ(handle, kNoHandle);
  // Refused before anything changes: C is not made.
  EXPECT_EQ(files.create("C", 0, &handle), dos::kTooManyOpenFiles);
  EXPECT_EQ(files.extended_error(), dos::kTooManyOpenFiles);
  EXPECT_EQ(files.list_directory(""), (std::vector<std::string>{"A", "B"}));
}

TEST(MemoryPlatformTest, FileSizeLimitIsAFullDisk) {
  MemoryPlatform files;
  files.set_file_size_limit(8);
  Handle handle;
  ASSERT_EQ(files.create("BIG", 0, &handle), dos::kOk);
  uint16_t done = 0;
  EXPECT_EQ(files.write(handle, "0123456789", 10, &done), dos::kOk);
  // A write that fits only in part still returns kOk. Just the count tells: 8 of the 10 bytes were
  // stored, so callers must compare it with what they asked for.
  EXPECT_EQ(done, 8);
  EXPECT_EQ(files.write(handle, "x", 1, &done), dos::kOk);
  EXPECT_EQ(done, 0);
  uint32_t position;
  ASSERT_EQ(files.seek(handle, 100000, kSeekSet, &position), dos::kOk);
  // A zero-length write sets the file's size to the position. Seeking to 100000 is allowed, but
  // growing the file there would pass the limit of 8, so this write gets an error code and the
  // contents stay as they were.
  EXPECT_EQ(files.write(handle, "", 0, &done), dos::kHandleDiskFull);
  EXPECT_EQ(files.file_contents("BIG"), "01234567");
}

TEST(MemoryPlatformTest, RemovedFileStaysReadableThroughItsHandle) {
  MemoryPlatform files;
  files.write_file("TEMP", "kept");
  Handle handle;
  ASSERT_EQ(files.open("TEMP", 0, &handle), dos::kOk);
  // The remove takes away the name only; the open handle keeps the bytes readable.
  ASSERT_EQ(files.remove("temp"), dos::kOk);
  char buffer[8];
  uint16_t done = 0;
  ASSERT_EQ(files.read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "kept");
  EXPECT_EQ(files.close(handle), dos::kOk);
}

TEST(MemoryPlatformTest, DirectoryCannotMoveIntoItself) {
  MemoryPlatform files;
  files.make_directory("Outer/Inner");
  // Outer would become its own descendant, cut off from the root.
  EXPECT_EQ(files.rename("OUTER", "outer/inner/moved"), dos::kAccessDenied);
  EXPECT_EQ(files.rename("OUTER", "Moved"), dos::kOk);
  // Inner moved along with its parent, and the refused rename left nothing behind.
  EXPECT_EQ(files.list_directory("Moved"), std::vector<std::string>{"Inner"});
}

}  // namespace
}  // namespace strux::platform
