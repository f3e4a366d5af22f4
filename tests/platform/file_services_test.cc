// The DOS behaviour every platform shares, run once against the platform of
// the system built for (POSIX or Windows) in a temporary directory and once
// against the MemoryPlatform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "tests/platform/file_system_env.h"

namespace strux::platform {
namespace {

using testing::FileSystemEnv;

struct Backend {
  const char* label;
  std::function<std::unique_ptr<FileSystemEnv>()> make;
};

void PrintTo(const Backend& backend, std::ostream* out) {
  *out << backend.label;
}

class FileServicesTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { env_ = GetParam().make(); }

  Platform& dos() { return env_->platform(); }
  std::string name(const std::string& relative) { return env_->name(relative); }

  // The whole file read through the platform, or the DOS code of the open.
  std::string read_all(const std::string& service_name, uint16_t* code) {
    Handle handle;
    *code = dos().open(service_name, 0, &handle);
    if (*code != dos::kOk) return "";
    std::string data;
    char buffer[64];
    uint16_t done = 0;
    while (dos().read(handle, buffer, sizeof buffer, &done) == dos::kOk &&
           done > 0) {
      data.append(buffer, done);
    }
    EXPECT_EQ(dos().close(handle), dos::kOk);
    return data;
  }

  Handle open_ok(const std::string& relative, uint8_t mode) {
    Handle handle = kNoHandle;
    EXPECT_EQ(dos().open(name(relative), mode, &handle), dos::kOk);
    return handle;
  }

  Handle create_ok(const std::string& relative) {
    Handle handle = kNoHandle;
    EXPECT_EQ(dos().create(name(relative), 0, &handle), dos::kOk);
    return handle;
  }

  void write_ok(Handle handle, const std::string& bytes) {
    uint16_t done = 0;
    EXPECT_EQ(dos().write(handle, bytes.data(), uint16_t(bytes.size()), &done),
              dos::kOk);
    EXPECT_EQ(done, bytes.size());
  }

  uint32_t seek_ok(Handle handle, int32_t offset, uint8_t origin) {
    uint32_t position = 0;
    EXPECT_EQ(dos().seek(handle, offset, origin, &position), dos::kOk);
    return position;
  }

  std::unique_ptr<FileSystemEnv> env_;
};

TEST_P(FileServicesTest, ResolvesNamesByDosRules) {
  env_->write_file("Mixed.txt", "mixed");
  // Where names are found without regard to case, the two spellings are one
  // file, and every row that reads "upper" reads "mixed".
  const bool two_spellings = env_->keeps_names_apart_by_case();
  if (two_spellings) env_->write_file("MIXED.TXT", "upper");
  env_->write_file("Sub/inner.txt", "inner");
  env_->make_directory("Sub/Deep");
  env_->write_file("sub2/File", "other");
  const std::string too_long(kMaxNameLength + 1, 'A');
  const std::string long_component(kMaxComponentLength + 1, 'A');
  const struct {
    int line;
    std::string name;
    uint16_t code;
    std::string contents;
  } rows[] = {
      // An exact match is taken even when others match without case.
      {__LINE__, "Mixed.txt", dos::kOk, "mixed"},
      {__LINE__, "MIXED.TXT", dos::kOk, "upper"},
      // No exact match: the byte-wise first of the case-insensitive ones.
      {__LINE__, "mixed.TXT", dos::kOk, "upper"},
      {__LINE__, "SUB/INNER.TXT", dos::kOk, "inner"},
      {__LINE__, "SUB\\INNER.TXT", dos::kOk, "inner"},
      {__LINE__, "sub\\\\Inner.Txt", dos::kOk, "inner"},
      {__LINE__, "SUB/DEEP/../INNER.TXT", dos::kOk, "inner"},
      {__LINE__, "SUB2/FILE", dos::kOk, "other"},
      // A missing middle directory is a missing path, a missing file is not.
      {__LINE__, "NOSUCH/INNER.TXT", dos::kPathNotFound, ""},
      {__LINE__, "SUB/NOSUCH.TXT", dos::kFileNotFound, ""},
      // A file used as a directory.
      {__LINE__, "MIXED.TXT/INNER.TXT", dos::kPathNotFound, ""},
      // A directory opened as a file.
      {__LINE__, "SUB", dos::kAccessDenied, ""},
      {__LINE__, "sub/deep", dos::kAccessDenied, ""},
      // Too long to be used whole: refused, never cut.
      {__LINE__, too_long, dos::kPathNotFound, ""},
      {__LINE__, long_component, dos::kPathNotFound, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    uint16_t code = 0;
    std::string data = read_all(name(row.name), &code);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(data, !two_spellings && row.contents == "upper" ? "mixed"
                                                              : row.contents);
  }
  uint16_t code = 0;
  read_all("", &code);
  EXPECT_EQ(code, dos::kFileNotFound);
}

TEST_P(FileServicesTest, OpenHonoursAccessAndTheReadOnlyAttribute) {
  env_->write_file("RO.DBF", "locked", /*read_only=*/true);
  env_->write_file("RW.DBF", "free");
  // A file of the platform's own claim is opened by a way of its own.
  Handle claimed = kNoHandle;
  ASSERT_EQ(dos().create_new(name("CLAIM.TMP"), 0, &claimed), dos::kOk);
  EXPECT_EQ(dos().close(claimed), dos::kOk);
  const struct {
    int line;
    const char* file;
    uint8_t mode;
    uint16_t code;
  } rows[] = {
      {__LINE__, "RO.DBF", 0, dos::kOk},
      // Writing a read-only file is refused, whoever runs the process.
      {__LINE__, "RO.DBF", 1, dos::kAccessDenied},
      {__LINE__, "RO.DBF", 2, dos::kAccessDenied},
      {__LINE__, "RW.DBF", 2, dos::kOk},
      // Sharing and no-inheritance bits do not change the access.
      {__LINE__, "RW.DBF", 0x42, dos::kOk},
      {__LINE__, "RO.DBF", 0xC0, dos::kOk},
      {__LINE__, "RO.DBF", 0x12, dos::kAccessDenied},
      // Access values above 2 are not access codes.
      {__LINE__, "RW.DBF", 3, dos::kInvalidAccessCode},
      {__LINE__, "RW.DBF", 7, dos::kInvalidAccessCode},
      // Before the name is looked at, and for a claimed file too.
      {__LINE__, "MISSING.DBF", 3, dos::kInvalidAccessCode},
      {__LINE__, "CLAIM.TMP", 2, dos::kOk},
      {__LINE__, "CLAIM.TMP", 3, dos::kInvalidAccessCode},
      {__LINE__, "claim.tmp", 0x47, dos::kInvalidAccessCode},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Handle handle = 0;
    EXPECT_EQ(dos().open(name(row.file), row.mode, &handle), row.code);
    if (row.code == dos::kOk) {
      EXPECT_GT(handle, 2);
      EXPECT_EQ(dos().close(handle), dos::kOk);
    } else {
      EXPECT_EQ(handle, kNoHandle);
      EXPECT_EQ(dos().extended_error(), row.code);
    }
  }
  EXPECT_EQ(env_->contents("RO.DBF"), "locked");
  forget_claimed_files();
}

TEST_P(FileServicesTest, CreateReplacesTheFileOfAnotherCase) {
  env_->write_file("table.dbf", "old contents");
  Handle handle = create_ok("TABLE.DBF");
  write_ok(handle, "new");
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->list(""), std::vector<std::string>{"table.dbf"});
  EXPECT_EQ(env_->contents("table.dbf"), "new");
}

// Create empties a file that holds something, also for a handle that read it
// before; an empty file, such as a name just claimed with create new, stays
// as it is.
TEST_P(FileServicesTest, CreateEmptiesWhatTheFileHeld) {
  env_->write_file("FULL.DBF", "old contents");
  Handle reader = open_ok("FULL.DBF", 0);
  char buffer[16] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos().read(reader, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(done, 12u);
  Handle handle = create_ok("FULL.DBF");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 0u);
  EXPECT_EQ(seek_ok(reader, 0, kSeekEnd), 0u);
  seek_ok(reader, 0, kSeekSet);
  EXPECT_EQ(dos().read(reader, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(done, 0u);
  write_ok(handle, "new");
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(dos().close(reader), dos::kOk);
  EXPECT_EQ(env_->contents("FULL.DBF"), "new");

  ASSERT_EQ(dos().create_new(name("CLAIM.DBF"), 0, &handle), dos::kOk);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  handle = create_ok("CLAIM.DBF");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 0u);
  write_ok(handle, "layout");
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->contents("CLAIM.DBF"), "layout");
}

TEST_P(FileServicesTest, CreateRefusals) {
  env_->write_file("RO.DBF", "locked", /*read_only=*/true);
  env_->make_directory("SUB");
  const struct {
    int line;
    const char* file;
    uint16_t code;
  } rows[] = {
      {__LINE__, "ro.dbf", dos::kAccessDenied},
      {__LINE__, "sub", dos::kAccessDenied},
      {__LINE__, "NOSUCH/NEW.DBF", dos::kPathNotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Handle handle = 0;
    EXPECT_EQ(dos().create(name(row.file), 0, &handle), row.code);
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_EQ(dos().extended_error(), row.code);
  }
  EXPECT_EQ(env_->contents("RO.DBF"), "locked");
  EXPECT_EQ(env_->list(""), (std::vector<std::string>{"RO.DBF", "SUB"}));
}

TEST_P(FileServicesTest, CreateWithReadOnlyAttributeGivesAWritableHandle) {
  Handle handle = kNoHandle;
  ASSERT_EQ(dos().create(name("FROZEN.DBF"), kAttrReadOnly, &handle), dos::kOk);
  write_ok(handle, "data");
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(dos().open(name("FROZEN.DBF"), 2, &handle), dos::kAccessDenied);
  EXPECT_EQ(env_->contents("FROZEN.DBF"), "data");
}

TEST_P(FileServicesTest, CreateNewIsExclusiveWithoutRegardToCase) {
  env_->write_file("exists.dbf", "keep");
  Handle handle = 0;
  EXPECT_EQ(dos().create_new(name("EXISTS.DBF"), 0, &handle), dos::kFileExists);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(dos().extended_error(), dos::kFileExists);
  EXPECT_EQ(env_->contents("exists.dbf"), "keep");

  ASSERT_EQ(dos().create_new(name("FRESH.DBF"), 0, &handle), dos::kOk);
  write_ok(handle, "x");
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->contents("FRESH.DBF"), "x");
  EXPECT_EQ(dos().create_new(name("NOSUCH/FRESH.DBF"), 0, &handle),
            dos::kPathNotFound);
}

TEST_P(FileServicesTest, ReadWriteAndSeek) {
  Handle handle = create_ok("DATA.BIN");
  write_ok(handle, "hello world");
  EXPECT_EQ(seek_ok(handle, 0, kSeekSet), 0u);
  char buffer[32] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos().read(handle, buffer, 5, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "hello");
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 5u);
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 11u);
  EXPECT_EQ(seek_ok(handle, -5, kSeekEnd), 6u);
  // A short read at the end is a result, not an error.
  ASSERT_EQ(dos().read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_EQ(dos().read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(done, 0);
  // Beyond the end: the seek succeeds, a read gives nothing, a write fills
  // the gap with zero bytes.
  EXPECT_EQ(seek_ok(handle, 4, kSeekCur), 15u);
  ASSERT_EQ(dos().read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(done, 0);
  write_ok(handle, "!");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 16u);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->contents("DATA.BIN"),
            std::string("hello world\0\0\0\0!", 16));
}

// Each handle has its own position, moved by its reads and writes; a seek
// from the end finds the size as it is now, also after a write through
// another handle.
TEST_P(FileServicesTest, PositionFollowsReadsWritesAndOtherHandles) {
  env_->write_file("DATA.BIN", "0123456789");
  Handle handle = open_ok("DATA.BIN", 2);
  Handle other = open_ok("DATA.BIN", 2);
  char buffer[16] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos().read(handle, buffer, 3, &done), dos::kOk);
  write_ok(handle, "ab");
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 5u);
  EXPECT_EQ(seek_ok(handle, -2, kSeekEnd), 8u);
  write_ok(handle, "XYZ");
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 11u);
  EXPECT_EQ(seek_ok(other, 0, kSeekCur), 0u);
  EXPECT_EQ(seek_ok(other, 0, kSeekEnd), 11u);
  write_ok(other, "!!");
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 11u);
  EXPECT_EQ(seek_ok(handle, -3, kSeekEnd), 10u);
  ASSERT_EQ(dos().read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "Z!!");
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 13u);
  // The cut happens at the handle's own position and leaves it there.
  seek_ok(other, 6, kSeekSet);
  EXPECT_EQ(dos().write(other, "", 0, &done), dos::kOk);
  EXPECT_EQ(seek_ok(other, 0, kSeekCur), 6u);
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 6u);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(dos().close(other), dos::kOk);
  EXPECT_EQ(env_->contents("DATA.BIN"), "012ab5");
}

// What a read gives is the file as the last write or cut through any handle
// left it, also when the bytes were read once before.
TEST_P(FileServicesTest, ReadsSeeEveryWriteAndCutMadeSince) {
  env_->write_file("DATA.BIN", "0123456789");
  Handle handle = open_ok("DATA.BIN", 2);
  Handle other = open_ok("DATA.BIN", 2);
  char buffer[16] = {};
  uint16_t done = 0;
  auto read_from = [&](Handle from, int32_t at) {
    seek_ok(from, at, kSeekSet);
    EXPECT_EQ(dos().read(from, buffer, sizeof buffer, &done), dos::kOk);
    return std::string(buffer, done);
  };
  EXPECT_EQ(read_from(handle, 0), "0123456789");
  EXPECT_EQ(read_from(other, 0), "0123456789");
  // A write through the same handle, inside what was read.
  seek_ok(handle, 2, kSeekSet);
  write_ok(handle, "ab");
  EXPECT_EQ(read_from(handle, 1), "1ab456789");
  // A write through another handle, inside and past the end.
  seek_ok(other, 8, kSeekSet);
  write_ok(other, "XYZ");
  EXPECT_EQ(read_from(handle, 6), "67XYZ");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 11u);
  // A cut through either handle: nothing is read beyond it.
  seek_ok(handle, 5, kSeekSet);
  EXPECT_EQ(dos().write(handle, "", 0, &done), dos::kOk);
  EXPECT_EQ(read_from(handle, 3), "b4");
  EXPECT_EQ(read_from(other, 0), "01ab4");
  EXPECT_EQ(read_from(other, 7), "");
  seek_ok(other, 3, kSeekSet);
  EXPECT_EQ(dos().write(other, "", 0, &done), dos::kOk);
  EXPECT_EQ(read_from(handle, 0), "01a");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 3u);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(dos().close(other), dos::kOk);
  EXPECT_EQ(env_->contents("DATA.BIN"), "01a");
}

// A write past the end makes the file that long; the gap reads as zero
// bytes, and a write inside the file leaves its size alone.
TEST_P(FileServicesTest, SizeFollowsWritesPastTheEnd) {
  env_->write_file("DATA.BIN", "0123");
  Handle handle = open_ok("DATA.BIN", 2);
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 4u);
  seek_ok(handle, 6, kSeekSet);
  write_ok(handle, "ab");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 8u);
  seek_ok(handle, 1, kSeekSet);
  write_ok(handle, "xy");
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 8u);
  EXPECT_EQ(seek_ok(handle, 7, kSeekEnd), 15u);
  write_ok(handle, "!");
  EXPECT_EQ(seek_ok(handle, -16, kSeekEnd), 0u);
  char buffer[32] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos().read(handle, buffer, sizeof buffer, &done), dos::kOk);
  const std::string expected("0xy3\0\0ab\0\0\0\0\0\0\0!", 16);
  EXPECT_EQ(std::string(buffer, done), expected);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->contents("DATA.BIN"), expected);
}

// Reads of a file larger than any one read, in steps that do not divide it,
// forwards and back, give its bytes exactly.
TEST_P(FileServicesTest, ReadsAcrossALargeFile) {
  std::string contents(200000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) {
    contents[i] = char('a' + i * 7 % 26);
  }
  env_->write_file("LARGE.BIN", contents);
  Handle handle = open_ok("LARGE.BIN", 0);
  std::vector<char> buffer(65535);
  uint16_t done = 0;
  std::string forwards;
  // Each step size reads on until past its limit, the last to the end.
  const struct {
    uint16_t step;
    std::size_t until;
  } steps[] = {{4096, 70000}, {65535, 140000}, {511, contents.size()}};
  for (const auto& part : steps) {
    while (forwards.size() < part.until &&
           dos().read(handle, buffer.data(), part.step, &done) == dos::kOk &&
           done > 0) {
      forwards.append(buffer.data(), done);
    }
  }
  EXPECT_EQ(forwards, contents);
  const struct {
    int line;
    int32_t at;
    uint16_t count;
  } rows[] = {
      {__LINE__, 65530, 100},     // across the end of a first 64 KiB
      {__LINE__, 10, 65535},      // back before it, the largest read
      {__LINE__, 199990, 100},    // short at the end of the file
      {__LINE__, 131072, 65535},  // a 64 KiB boundary
      {__LINE__, 200000, 10},     // at the end: nothing
      {__LINE__, 250000, 10},     // past it: nothing
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    seek_ok(handle, row.at, kSeekSet);
    ASSERT_EQ(dos().read(handle, buffer.data(), row.count, &done), dos::kOk);
    EXPECT_EQ(std::string(buffer.data(), done),
              contents.substr(std::min<std::size_t>(row.at, contents.size()),
                              row.count));
    EXPECT_EQ(seek_ok(handle, 0, kSeekCur), uint32_t(row.at) + done);
  }
  EXPECT_EQ(dos().close(handle), dos::kOk);
}

TEST_P(FileServicesTest, SeekRefusals) {
  env_->write_file("DATA.BIN", "0123456789");
  Handle handle = open_ok("DATA.BIN", 0);
  seek_ok(handle, 3, kSeekSet);
  const struct {
    int line;
    int32_t offset;
    uint8_t origin;
    uint16_t code;
  } rows[] = {
      {__LINE__, -1, kSeekSet, dos::kNegativeSeek},
      {__LINE__, -4, kSeekCur, dos::kNegativeSeek},
      {__LINE__, -11, kSeekEnd, dos::kNegativeSeek},
      {__LINE__, 0, 3, dos::kInvalidFunction},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    uint32_t position = 77;
    EXPECT_EQ(dos().seek(handle, row.offset, row.origin, &position), row.code);
    EXPECT_EQ(position, 77u);
    EXPECT_EQ(dos().extended_error(), row.code);
  }
  // A refused seek leaves the position where it was.
  EXPECT_EQ(seek_ok(handle, 0, kSeekCur), 3u);
  EXPECT_EQ(seek_ok(handle, -3, kSeekCur), 0u);
  EXPECT_EQ(dos().close(handle), dos::kOk);
}

TEST_P(FileServicesTest, HandleRefusals) {
  env_->write_file("DATA.BIN", "0123456789");
  Handle reading = open_ok("DATA.BIN", 0);
  Handle writing = open_ok("DATA.BIN", 1);
  char buffer[4] = {'a', 'b', 'c', 'd'};
  uint16_t done = 9;
  EXPECT_EQ(dos().write(reading, buffer, 4, &done), dos::kAccessDenied);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos().write(reading, buffer, 0, &done), dos::kAccessDenied);
  EXPECT_EQ(dos().read(writing, buffer, 4, &done), dos::kAccessDenied);
  EXPECT_EQ(dos().close(reading), dos::kOk);
  EXPECT_EQ(dos().close(writing), dos::kOk);
  // A handle that is no longer open.
  EXPECT_EQ(dos().close(reading), dos::kInvalidHandle);
  EXPECT_EQ(dos().read(reading, buffer, 4, &done), dos::kInvalidHandle);
  EXPECT_EQ(dos().write(reading, buffer, 4, &done), dos::kInvalidHandle);
  uint32_t position = 0;
  EXPECT_EQ(dos().seek(reading, 0, kSeekCur, &position), dos::kInvalidHandle);
  EXPECT_EQ(dos().extended_error(), dos::kInvalidHandle);
  EXPECT_EQ(dos().close(kNoHandle), dos::kInvalidHandle);
  EXPECT_EQ(env_->contents("DATA.BIN"), "0123456789");
}

TEST_P(FileServicesTest, ZeroLengthWriteCutsAtThePosition) {
  env_->write_file("DATA.BIN", "0123456789");
  Handle handle = open_ok("DATA.BIN", 2);
  seek_ok(handle, 4, kSeekSet);
  uint16_t done = 9;
  EXPECT_EQ(dos().write(handle, "", 0, &done), dos::kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(seek_ok(handle, 0, kSeekEnd), 4u);
  EXPECT_EQ(env_->contents("DATA.BIN"), "0123");
  // Beyond the end the cut lengthens the file.
  seek_ok(handle, 6, kSeekSet);
  EXPECT_EQ(dos().write(handle, "", 0, &done), dos::kOk);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(env_->contents("DATA.BIN"), std::string("0123\0\0", 6));
}

TEST_P(FileServicesTest, Remove) {
  env_->write_file("GONE.TMP", "x");
  env_->write_file("RO.TMP", "x", /*read_only=*/true);
  env_->make_directory("SUB");
  const struct {
    int line;
    const char* file;
    uint16_t code;
  } rows[] = {
      {__LINE__, "gone.tmp", dos::kOk},
      {__LINE__, "gone.tmp", dos::kFileNotFound},
      {__LINE__, "RO.TMP", dos::kAccessDenied},
      {__LINE__, "SUB", dos::kAccessDenied},
      {__LINE__, "NOSUCH/GONE.TMP", dos::kPathNotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(dos().remove(name(row.file)), row.code);
  }
  EXPECT_EQ(env_->list(""), (std::vector<std::string>{"RO.TMP", "SUB"}));
}

TEST_P(FileServicesTest, RenameReplacesTheTargetOfAnotherCase) {
  env_->write_file("NEW.DBF", "new");
  env_->write_file("old.dbf", "old");
  ASSERT_EQ(dos().rename(name("new.dbf"), name("OLD.DBF")), dos::kOk);
  EXPECT_EQ(env_->list(""), std::vector<std::string>{"old.dbf"});
  EXPECT_EQ(env_->contents("old.dbf"), "new");
}

TEST_P(FileServicesTest, RenameToAnotherCaseOfItself) {
  env_->write_file("name.dbf", "data");
  ASSERT_EQ(dos().rename(name("NAME.DBF"), name("Name.Dbf")), dos::kOk);
  EXPECT_EQ(env_->list(""), std::vector<std::string>{"Name.Dbf"});
}

TEST_P(FileServicesTest, RenameMovesAndRefuses) {
  env_->write_file("A.DBF", "a");
  env_->write_file("RO.DBF", "ro", /*read_only=*/true);
  env_->make_directory("Sub");
  const struct {
    int line;
    const char* from;
    const char* to;
    uint16_t code;
  } rows[] = {
      {__LINE__, "NOSUCH.DBF", "B.DBF", dos::kFileNotFound},
      {__LINE__, "A.DBF", "NOSUCH/B.DBF", dos::kPathNotFound},
      {__LINE__, "A.DBF", "ro.dbf", dos::kAccessDenied},
      {__LINE__, "A.DBF", "SUB", dos::kAccessDenied},
      {__LINE__, "a.dbf", "SUB\\B.DBF", dos::kOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(dos().rename(name(row.from), name(row.to)), row.code);
  }
  EXPECT_EQ(env_->list(""), (std::vector<std::string>{"RO.DBF", "Sub"}));
  EXPECT_EQ(env_->contents("Sub/B.DBF"), "a");
  EXPECT_EQ(env_->contents("RO.DBF"), "ro");
}

// A directory is renamed as a file is, its entries going with it, on every
// platform alike.
TEST_P(FileServicesTest, RenameMovesADirectory) {
  env_->write_file("Old/IN.DBF", "in");
  ASSERT_EQ(dos().rename(name("OLD"), name("NEW")), dos::kOk);
  EXPECT_EQ(env_->list(""), std::vector<std::string>{"NEW"});
  EXPECT_EQ(env_->contents("NEW/IN.DBF"), "in");
}

// A file made by create new is placed under a name by exchange: over a
// file, the two names change places (the old file kept under the claimed
// name, a second exchange puts both back, a remove of the claimed name
// drops the old file); into a free name, the file moves; onto a read-only
// file or a directory, nothing changes.
TEST_P(FileServicesTest, ExchangePlacesAClaimAndKeepsWhatItReplaces) {
  env_->write_file("T.DBF", "old table");
  env_->write_file("RO.DBF", "read only", /*read_only=*/true);
  env_->make_directory("SUB");
  const auto claim = [&](const std::string& relative,
                         const std::string& bytes) {
    Handle handle = kNoHandle;
    ASSERT_EQ(dos().create_new(name(relative), 0, &handle), dos::kOk);
    write_ok(handle, bytes);
    EXPECT_EQ(dos().close(handle), dos::kOk);
  };
  claim("NEW.TMP", "new table");
  bool kept = false;
  ASSERT_EQ(dos().exchange(name("NEW.TMP"), name("t.dbf"), &kept), dos::kOk);
  EXPECT_TRUE(kept);
  EXPECT_EQ(env_->contents("T.DBF"), "new table");
  EXPECT_EQ(env_->contents("NEW.TMP"), "old table");
  // And back: each name holds what it held.
  ASSERT_EQ(dos().exchange(name("T.DBF"), name("NEW.TMP"), &kept), dos::kOk);
  EXPECT_TRUE(kept);
  EXPECT_EQ(env_->contents("T.DBF"), "old table");
  EXPECT_EQ(env_->contents("NEW.TMP"), "new table");
  ASSERT_EQ(dos().exchange(name("NEW.TMP"), name("T.DBF"), &kept), dos::kOk);
  EXPECT_EQ(dos().release(name("T.DBF")), dos::kOk);
  EXPECT_EQ(dos().remove(name("NEW.TMP")), dos::kOk);
  EXPECT_EQ(env_->contents("T.DBF"), "new table");

  claim("MEMO.TMP", "new memo");
  ASSERT_EQ(dos().exchange(name("MEMO.TMP"), name("T.DBT"), &kept), dos::kOk);
  EXPECT_FALSE(kept);
  EXPECT_EQ(dos().release(name("T.DBT")), dos::kOk);
  EXPECT_EQ(env_->contents("T.DBT"), "new memo");

  claim("X.TMP", "x");
  for (const char* target : {"RO.DBF", "SUB"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(dos().exchange(name("X.TMP"), name(target), &kept),
              dos::kAccessDenied);
    EXPECT_FALSE(kept);
  }
  EXPECT_EQ(env_->contents("X.TMP"), "x");
  EXPECT_EQ(env_->contents("RO.DBF"), "read only");
  EXPECT_EQ(dos().remove(name("X.TMP")), dos::kOk);
  EXPECT_EQ(env_->list(""),
            (std::vector<std::string>{"RO.DBF", "SUB", "T.DBF", "T.DBT"}));
  forget_claimed_files();
}

// The refusals of a name, service by service: every backend refuses each
// bad name with the same DOS code, changes nothing, and leaves the code as
// the extended error. A row that one backend answers otherwise fails for
// that backend alone.
TEST_P(FileServicesTest, BadNamesAreRefusedAlikeByEveryService) {
  env_->write_file("FILE.DBF", "file");
  env_->write_file("RO.DBF", "read only", /*read_only=*/true);
  env_->write_file("SUB/IN.DBF", "in");
  enum Service {
    kOpenRead,
    kOpenWrite,
    kCreate,
    kCreateNew,
    kRemove,
    kRenameFrom,  // the name renamed to FRESH.DBF
    kRenameOnto,  // FILE.DBF renamed to the name
    kFindFirst,
  };
  const char* const service_names[] = {
      "open to read", "open to write", "create",      "create new",
      "remove",       "rename from",   "rename onto", "find first"};
  // A name given whole, not under the test's directory: the empty one, and
  // one too long for any directory to matter.
  const std::string too_long(kMaxNameLength + 1, 'A');
  const std::string long_component =
      std::string(kMaxComponentLength + 1, 'A') + ".DBF";
  const struct {
    int line;
    std::string name;
    bool whole;
    std::vector<Service> services;
    uint16_t code;
  } rows[] = {
      // No name at all: nothing to find (find first: no entry).
      {__LINE__,
       "",
       true,
       {kOpenRead, kCreate, kCreateNew, kRemove, kRenameFrom, kRenameOnto},
       dos::kFileNotFound},
      {__LINE__, "", true, {kFindFirst}, dos::kNoMoreFiles},
      // Too long to be used whole, or one component too long: refused,
      // never cut.
      {__LINE__,
       too_long,
       true,
       {kOpenRead, kCreate, kCreateNew, kRemove, kRenameFrom, kRenameOnto,
        kFindFirst},
       dos::kPathNotFound},
      {__LINE__,
       long_component,
       false,
       {kOpenRead, kCreate, kCreateNew, kRemove, kRenameFrom, kRenameOnto,
        kFindFirst},
       dos::kPathNotFound},
      // A missing directory, or a file taken for one.
      {__LINE__,
       "NOSUCH/X.DBF",
       false,
       {kOpenRead, kOpenWrite, kCreate, kCreateNew, kRemove, kRenameFrom,
        kRenameOnto, kFindFirst},
       dos::kPathNotFound},
      {__LINE__,
       "nosuch\\sub\\X.DBF",
       false,
       {kOpenRead, kCreate, kCreateNew, kRemove, kRenameOnto},
       dos::kPathNotFound},
      {__LINE__,
       "FILE.DBF/X.DBF",
       false,
       {kOpenRead, kCreate, kCreateNew, kRemove, kRenameFrom, kRenameOnto,
        kFindFirst},
       dos::kPathNotFound},
      // A missing directory named as a whole.
      {__LINE__,
       "NOSUCH\\",
       false,
       {kOpenRead, kCreate, kCreateNew, kRemove},
       dos::kPathNotFound},
      // A missing file, in the test's directory or below it.
      {__LINE__,
       "MISSING.DBF",
       false,
       {kOpenRead, kOpenWrite, kRemove, kRenameFrom},
       dos::kFileNotFound},
      {__LINE__,
       "sub\\missing.dbf",
       false,
       {kOpenRead, kRemove, kRenameFrom},
       dos::kFileNotFound},
      {__LINE__, "MISSING.DBF", false, {kFindFirst}, dos::kNoMoreFiles},
      // A directory is no file to open, replace or remove, in any case and
      // also named as a whole; create new finds its name taken.
      {__LINE__,
       "SUB",
       false,
       {kOpenRead, kOpenWrite, kCreate, kRemove, kRenameOnto},
       dos::kAccessDenied},
      {__LINE__,
       "sub\\",
       false,
       {kOpenRead, kCreate, kRemove},
       dos::kAccessDenied},
      {__LINE__, "Sub", false, {kCreateNew}, dos::kFileExists},
      {__LINE__, "SUB\\", false, {kCreateNew}, dos::kFileExists},
      // Find first matches no directory without the attribute, and a name
      // that is a directory as a whole has nothing to match.
      {__LINE__, "SUB", false, {kFindFirst}, dos::kNoMoreFiles},
      {__LINE__, "sub\\", false, {kFindFirst}, dos::kNoMoreFiles},
      {__LINE__, "NOSUCH\\", false, {kFindFirst}, dos::kNoMoreFiles},
      // A read-only file is read, never written, replaced or removed.
      {__LINE__,
       "ro.dbf",
       false,
       {kOpenWrite, kCreate, kRemove, kRenameOnto},
       dos::kAccessDenied},
      {__LINE__, "RO.DBF", false, {kCreateNew}, dos::kFileExists},
      {__LINE__, "file.dbf", false, {kCreateNew}, dos::kFileExists},
  };
  for (const auto& row : rows) {
    const std::string given = row.whole ? row.name : name(row.name);
    for (Service service : row.services) {
      SCOPED_TRACE(::testing::Message()
                   << "line " << row.line << ", " << service_names[service]
                   << " " << row.name.substr(0, 40));
      Handle handle = kNoHandle;
      uint16_t code = dos::kOk;
      switch (service) {
        case kOpenRead:
          code = dos().open(given, 0, &handle);
          break;
        case kOpenWrite:
          code = dos().open(given, 2, &handle);
          break;
        case kCreate:
          code = dos().create(given, 0, &handle);
          break;
        case kCreateNew:
          code = dos().create_new(given, 0, &handle);
          break;
        case kRemove:
          code = dos().remove(given);
          break;
        case kRenameFrom:
          code = dos().rename(given, name("FRESH.DBF"));
          break;
        case kRenameOnto:
          code = dos().rename(name("FILE.DBF"), given);
          break;
        case kFindFirst:
          code = dos().find_first(given, 0);
          break;
      }
      EXPECT_EQ(code, row.code);
      EXPECT_EQ(dos().extended_error(), row.code);
      EXPECT_EQ(handle, kNoHandle);
      if (handle != kNoHandle) dos().close(handle);
    }
  }
  EXPECT_EQ(env_->list(""),
            (std::vector<std::string>{"FILE.DBF", "RO.DBF", "SUB"}));
  EXPECT_EQ(env_->list("SUB"), std::vector<std::string>{"IN.DBF"});
  EXPECT_EQ(env_->contents("FILE.DBF"), "file");
  EXPECT_EQ(env_->contents("RO.DBF"), "read only");
}

TEST_P(FileServicesTest, FindFirstMatchesOrdinaryFiles) {
  env_->write_file("ALPHA.DBF", "12345");
  env_->write_file("beta.dbf", "");
  env_->write_file("GAMMA.TXT", "");
  env_->write_file("NOEXT", "");
  env_->write_file("RO.MEM", "", /*read_only=*/true);
  env_->make_directory("DIRX.DBF");
  env_->make_directory("Sub");
  const struct {
    int line;
    std::string pattern;
    uint16_t mask;
    uint16_t code;
    std::string found;  // the name in the entry
    uint8_t attribute;
  } rows[] = {
      // The first match in byte order; "DIRX.DBF" is a directory.
      {__LINE__, "*.DBF", 0, dos::kOk, "ALPHA.DBF", kAttrArchive},
      {__LINE__, "b*.DBF", 0, dos::kOk, "beta.dbf", kAttrArchive},
      {__LINE__, "?AMMA.*", 0, dos::kOk, "GAMMA.TXT", kAttrArchive},
      {__LINE__, "gamma.txt", 0, dos::kOk, "GAMMA.TXT", kAttrArchive},
      // "NAME.*" also finds a name without an extension.
      {__LINE__, "noext.*", 0, dos::kOk, "NOEXT", kAttrArchive},
      {__LINE__, "RO.MEM", 0, dos::kOk, "RO.MEM", kAttrArchive | kAttrReadOnly},
      // A directory never matches mask 0, but does when asked for.
      {__LINE__, "DIRX.DBF", 0, dos::kNoMoreFiles, "", 0},
      {__LINE__, "SUB", 0, dos::kNoMoreFiles, "", 0},
      {__LINE__, "D*.DBF", kAttrDirectory, dos::kOk, "DIRX.DBF",
       kAttrDirectory},
      {__LINE__, "*.XYZ", 0, dos::kNoMoreFiles, "", 0},
      {__LINE__, "NOSUCH/*.DBF", 0, dos::kPathNotFound, "", 0},
      // Wildcards belong to the last component only.
      {__LINE__, "S*/*.DBF", 0, dos::kPathNotFound, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    uint8_t area[kFindEntrySize + 2];
    std::memset(area, 0xEE, sizeof area);
    dos().set_dta(area);
    EXPECT_EQ(dos().find_first(name(row.pattern), row.mask), row.code);
    if (row.code == dos::kOk) {
      EXPECT_EQ(area[kFindEntryAttribute], row.attribute);
      EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName),
                   row.found.c_str());
      EXPECT_EQ(area[kFindEntrySize], 0xEE) << "wrote past the entry";
    } else {
      EXPECT_EQ(dos().extended_error(), row.code);
      EXPECT_EQ(area[0], 0xEE) << "a failed find wrote an entry";
    }
  }
  dos().set_dta(nullptr);
}

TEST_P(FileServicesTest, FindFirstEntryLayout) {
  env_->write_file("Sub/SIZED.DBF", std::string(70000, 'x'));
  uint8_t area[kFindEntrySize + 1];  // one byte to see nothing more is written
  std::memset(area, 0xEE, sizeof area);
  dos().set_dta(area);
  ASSERT_EQ(dos().find_first(name("SUB\\*.*"), 0), dos::kOk);
  for (int i = 0; i < kFindEntryAttribute; ++i) EXPECT_EQ(area[i], 0) << i;
  EXPECT_EQ(area[kFindEntryAttribute], kAttrArchive);
  // 70000 = 0x00011170, little-endian.
  EXPECT_EQ(area[26], 0x70);
  EXPECT_EQ(area[27], 0x11);
  EXPECT_EQ(area[28], 0x01);
  EXPECT_EQ(area[29], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + kFindEntryName), 14),
            std::string("SIZED.DBF\0\0\0\0", 13) + char(0xEE));
  dos().set_dta(nullptr);
}

TEST_P(FileServicesTest, DiskTransferArea) {
  env_->write_file("FILE.DBF", "");
  uint8_t* own = dos().get_dta();
  ASSERT_NE(own, nullptr);
  // The platform's own area takes the entry until another is set.
  std::memset(own, 0, 128);
  ASSERT_EQ(dos().find_first(name("FILE.DBF"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(own + kFindEntryName), "FILE.DBF");
  uint8_t mine[kFindEntrySize] = {};
  dos().set_dta(mine);
  EXPECT_EQ(dos().get_dta(), mine);
  ASSERT_EQ(dos().find_first(name("FILE.DBF"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(mine + kFindEntryName), "FILE.DBF");
  dos().set_dta(own);
  EXPECT_EQ(dos().get_dta(), own);
}

TEST_P(FileServicesTest, VersionAndExtendedError) {
  uint8_t major = 0, minor = 9;
  dos().version(&major, &minor);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(dos().extended_error(), dos::kOk);
  Handle handle;
  EXPECT_EQ(dos().open(name("MISSING.DBF"), 0, &handle), dos::kFileNotFound);
  EXPECT_EQ(dos().extended_error(), dos::kFileNotFound);
  // The code of the last failure stays until the next failure.
  env_->write_file("THERE.DBF", "");
  handle = open_ok("THERE.DBF", 0);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  EXPECT_EQ(dos().extended_error(), dos::kFileNotFound);
  EXPECT_EQ(dos().close(handle), dos::kInvalidHandle);
  EXPECT_EQ(dos().extended_error(), dos::kInvalidHandle);
}

TEST_P(FileServicesTest, ClockIsPlausible) {
  DosDate date = dos().date();
  DosTime time = dos().time();
  EXPECT_GE(date.year, 1980);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_GE(date.day, 1);
  EXPECT_LE(date.day, 31);
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.minute, 60);
  EXPECT_LT(time.second, 60);
  EXPECT_LT(time.hundredths, 100);
}

// A file made by create new is on the record of claims or not made at
// all: with the record full, the create fails with 4 and leaves no file.
// An exchange keeps the old file as a claim of its own, so with the record
// full it is refused with 4 before either name changes: the old file is
// never left under the temporary name unclaimed, nor the new one unplaced.
TEST_P(FileServicesTest, ARecordWithNoRoomMakesNoFileAndChangesNoName) {
  forget_claimed_files();
  env_->write_file("OLD.DBF", "old table");
  Handle handle = kNoHandle;
  ASSERT_EQ(dos().create_new(name("NEW.TMP"), 0, &handle), dos::kOk);
  write_ok(handle, "new table");
  ASSERT_EQ(dos().close(handle), dos::kOk);
  int made = 0;
  for (; made < 64; ++made) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "C%d.TMP", made);
    const uint16_t code = dos().create_new(name(leaf), 0, &handle);
    if (code != dos::kOk) {
      EXPECT_EQ(code, dos::kTooManyOpenFiles);
      EXPECT_EQ(handle, kNoHandle);
      EXPECT_FALSE(env_->contents(leaf).has_value());
      break;
    }
    dos().close(handle);
  }
  EXPECT_GE(made, 8);
  ASSERT_LT(made, 64) << "the record never filled";
  bool kept = true;
  EXPECT_EQ(dos().exchange(name("NEW.TMP"), name("OLD.DBF"), &kept),
            dos::kTooManyOpenFiles);
  EXPECT_FALSE(kept);
  EXPECT_EQ(env_->contents("OLD.DBF"), "old table");
  EXPECT_EQ(env_->contents("NEW.TMP"), "new table");
  forget_claimed_files();
  ASSERT_EQ(dos().create_new(name("AGAIN.TMP"), 0, &handle), dos::kOk);
  dos().close(handle);
  forget_claimed_files();
}

// Until its claim ends, a name made with create new reaches only the file
// made, in any case: another file put in its place, a second name of
// another file, or nothing, is refused with 5 by every service given the
// name, and nothing is written through it. The remove ends the claim, but
// drops only the very file made: another file put in its place stays, and
// is an ordinary file after.
TEST_P(FileServicesTest, AClaimedNameReachesOnlyTheFileMade) {
  forget_claimed_files();
  env_->write_file("VICTIM.DBF", "victim");
  Handle handle = kNoHandle;
  ASSERT_EQ(dos().create_new(name("CLAIM.TMP"), 0, &handle), dos::kOk);
  write_ok(handle, "made");
  ASSERT_EQ(dos().close(handle), dos::kOk);
  ASSERT_EQ(dos().open(name("claim.tmp"), 2, &handle), dos::kOk);
  ASSERT_EQ(dos().close(handle), dos::kOk);
  const struct {
    int line;
    std::function<void()> plant;
  } plants[] = {
      {__LINE__, [&] { env_->write_file("CLAIM.TMP", "another"); }},
      {__LINE__, [&] { env_->link("VICTIM.DBF", "CLAIM.TMP"); }},
      {__LINE__, [] {}},  // nothing under the name at all
  };
  for (const auto& row : plants) {
    SCOPED_TRACE(row.line);
    // Taken away by a rename, as a name can be while the file is open.
    env_->move("CLAIM.TMP", "AWAY.TMP");
    row.plant();
    EXPECT_EQ(dos().open(name("CLAIM.TMP"), 0, &handle), dos::kAccessDenied);
    EXPECT_EQ(dos().open(name("Claim.Tmp"), 2, &handle), dos::kAccessDenied);
    EXPECT_EQ(dos().create(name("CLAIM.TMP"), 0, &handle), dos::kAccessDenied);
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_EQ(dos().rename(name("CLAIM.TMP"), name("T.DBF")),
              dos::kAccessDenied);
    bool kept = true;
    EXPECT_EQ(dos().exchange(name("CLAIM.TMP"), name("T.DBF"), &kept),
              dos::kAccessDenied);
    EXPECT_FALSE(kept);
    EXPECT_EQ(dos().flush(name("CLAIM.TMP")), dos::kAccessDenied);
    EXPECT_FALSE(env_->contents("T.DBF").has_value());
    EXPECT_EQ(env_->contents("VICTIM.DBF"), "victim");
    if (env_->contents("CLAIM.TMP").has_value()) env_->remove("CLAIM.TMP");
    env_->move("AWAY.TMP", "CLAIM.TMP");
  }
  // The very file made is reached again.
  uint16_t code = dos::kGeneralFailure;
  EXPECT_EQ(read_all(name("CLAIM.TMP"), &code), "made");
  EXPECT_EQ(code, dos::kOk);
  env_->move("CLAIM.TMP", "AWAY.TMP");
  env_->write_file("CLAIM.TMP", "another run's");
  EXPECT_EQ(dos().remove(name("CLAIM.TMP")), dos::kAccessDenied);
  EXPECT_EQ(env_->contents("CLAIM.TMP"), "another run's");
  ASSERT_EQ(dos().open(name("CLAIM.TMP"), 2, &handle), dos::kOk);
  EXPECT_EQ(dos().close(handle), dos::kOk);
  forget_claimed_files();
}

// The record of claims: what is renamed into place, removed or released is
// off it (another run may then take a removed name), what is forgotten
// stays, and remove_claimed_files() drops the rest, a read-only file still
// open through a handle too, but only where the name holds the very file
// made: another file put under a claimed name stays.
TEST_P(FileServicesTest, ClaimedFilesAreRemovedUntilReleased) {
  forget_claimed_files();
  Handle handle = kNoHandle;
  for (const char* leaf : {"A.TMP", "B.TMP", "C.TMP", "F.TMP", "H.TMP"}) {
    ASSERT_EQ(dos().create_new(name(leaf), 0, &handle), dos::kOk) << leaf;
    dos().close(handle);
  }
  ASSERT_EQ(dos().create(name("D.DBF"), 0, &handle), dos::kOk);
  dos().close(handle);
  ASSERT_EQ(dos().create_new(name("OPEN.TMP"), kAttrReadOnly, &handle),
            dos::kOk);
  ASSERT_EQ(dos().rename(name("B.TMP"), name("B.DBF")), dos::kOk);
  ASSERT_EQ(dos().remove(name("C.TMP")), dos::kOk);
  env_->write_file("C.TMP", "another run's");
  bool kept = true;
  ASSERT_EQ(dos().exchange(name("F.TMP"), name("G.DBF"), &kept), dos::kOk);
  EXPECT_FALSE(kept);
  ASSERT_EQ(dos().release(name("G.DBF")), dos::kOk);
  env_->move("H.TMP", "H.OWN");
  env_->write_file("H.TMP", "another's");
  remove_claimed_files();
  dos().close(handle);
  EXPECT_EQ(env_->list(""),
            (std::vector<std::string>{"B.DBF", "C.TMP", "D.DBF", "G.DBF",
                                      "H.OWN", "H.TMP"}));
  EXPECT_EQ(env_->contents("C.TMP"), "another run's");
  EXPECT_EQ(env_->contents("H.TMP"), "another's");

  ASSERT_EQ(dos().create_new(name("E.TMP"), 0, &handle), dos::kOk);
  dos().close(handle);
  forget_claimed_files();
  remove_claimed_files();
  EXPECT_TRUE(env_->contents("E.TMP").has_value());
}

// A claim holds its name alike whatever the length of its path, short as
// most are or as long as deep directories make it: the name reaches only
// the file made, and remove_claimed_files() drops the very file, from
// every slot.
TEST_P(FileServicesTest, ClaimsHoldPathsOfEveryLength) {
  forget_claimed_files();
  std::string directory;
  for (int depth = 0; depth <= 20; ++depth) {
    SCOPED_TRACE(depth);
    if (depth > 0) {
      char component[16];
      std::snprintf(component, sizeof component, "D%07d", depth);
      directory += component;
      env_->make_directory(directory);
      directory += "/";
    }
    const std::vector<std::string> leaves = {"A.TMP", "B.TMP", "C.TMP"};
    for (const std::string& leaf : leaves) {
      Handle handle = kNoHandle;
      ASSERT_EQ(dos().create_new(name(directory + leaf), 0, &handle), dos::kOk)
          << name(directory + leaf).size() << " bytes";
      write_ok(handle, "made");
      ASSERT_EQ(dos().close(handle), dos::kOk);
    }
    const std::string claimed = directory + "B.TMP";
    env_->move(claimed, directory + "AWAY.TMP");
    env_->write_file(claimed, "another");
    Handle handle = kNoHandle;
    EXPECT_EQ(dos().open(name(claimed), 0, &handle), dos::kAccessDenied);
    env_->remove(claimed);
    env_->move(directory + "AWAY.TMP", claimed);
    uint16_t code = dos::kGeneralFailure;
    EXPECT_EQ(read_all(name(claimed), &code), "made");
    remove_claimed_files();
    for (const std::string& leaf : leaves) {
      EXPECT_FALSE(env_->contents(directory + leaf).has_value()) << leaf;
    }
  }
  forget_claimed_files();
}

// The reset forgets a claim wholly, in the services too: another file found
// under the name later is reached as any file.
TEST_P(FileServicesTest, AForgottenClaimHoldsNothingBack) {
  forget_claimed_files();
  Handle handle = kNoHandle;
  ASSERT_EQ(dos().create_new(name("F.TMP"), 0, &handle), dos::kOk);
  dos().close(handle);
  forget_claimed_files();
  env_->remove("F.TMP");
  env_->write_file("F.TMP", "a later run's");
  uint16_t code = dos::kGeneralFailure;
  EXPECT_EQ(read_all(name("F.TMP"), &code), "a later run's");
  EXPECT_EQ(code, dos::kOk);
  EXPECT_EQ(dos().remove(name("F.TMP")), dos::kOk);
  EXPECT_FALSE(env_->contents("F.TMP").has_value());
}

#ifdef _WIN32
const Backend kSystemBackend{"Windows", testing::make_system_env};
#else
const Backend kSystemBackend{"Posix", testing::make_system_env};
#endif

INSTANTIATE_TEST_SUITE_P(Platforms, FileServicesTest,
                         ::testing::Values(kSystemBackend,
                                           Backend{"Memory",
                                                   testing::make_memory_env}),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.label);
                         });

// The system's randomness seeds the temporaries' names: each call gives 64
// bits of its own, so no two of a few dozen calls agree, and every bit is
// seen both set and clear among them.
TEST(SystemRandomBits, EachCallGivesBitsOfItsOwn) {
  std::vector<uint64_t> draws;
  uint64_t any_set = 0;
  uint64_t any_clear = 0;
  for (int i = 0; i < 64; ++i) {
    const uint64_t bits = system_random_bits();
    draws.push_back(bits);
    any_set |= bits;
    any_clear |= ~bits;
  }
  std::sort(draws.begin(), draws.end());
  EXPECT_EQ(std::adjacent_find(draws.begin(), draws.end()), draws.end());
  EXPECT_EQ(any_set, ~uint64_t(0));
  EXPECT_EQ(any_clear, ~uint64_t(0));
}

}  // namespace
}  // namespace strux::platform
