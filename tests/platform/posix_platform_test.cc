// What only the POSIX platform does: errno mapping, standard handles, links,
// devices, the local clock, the process-wide platform and exit.
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "tests/support/temp_directory.h"

namespace strux::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and gives its exit status; what the child
// does to its descriptors cannot disturb the test runner.
int run_in_child(int (*body)(const std::string&), const std::string& arg) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) ::_exit(body(arg));
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(MapErrnoTest, GivesTheDosCode) {
  const struct {
    int line;
    int error;
    uint16_t code;
  } rows[] = {
      {__LINE__, ENOENT, dos::kFileNotFound},
      {__LINE__, ENOTDIR, dos::kPathNotFound},
      {__LINE__, ENAMETOOLONG, dos::kPathNotFound},
      {__LINE__, ELOOP, dos::kPathNotFound},
      {__LINE__, EMFILE, dos::kTooManyOpenFiles},
      {__LINE__, ENFILE, dos::kTooManyOpenFiles},
      {__LINE__, EACCES, dos::kAccessDenied},
      {__LINE__, EPERM, dos::kAccessDenied},
      {__LINE__, EROFS, dos::kAccessDenied},
      {__LINE__, EISDIR, dos::kAccessDenied},
      {__LINE__, ENOTEMPTY, dos::kAccessDenied},
      {__LINE__, EBADF, dos::kInvalidHandle},
      {__LINE__, ENOMEM, dos::kInsufficientMemory},
      {__LINE__, EXDEV, dos::kNotSameDevice},
      {__LINE__, EBUSY, dos::kSharingViolation},
      {__LINE__, ENOSPC, dos::kHandleDiskFull},
      {__LINE__, EDQUOT, dos::kHandleDiskFull},
      {__LINE__, EFBIG, dos::kHandleDiskFull},
      {__LINE__, EEXIST, dos::kFileExists},
      {__LINE__, EINVAL, dos::kInvalidFunction},
      {__LINE__, ESPIPE, dos::kInvalidFunction},
      {__LINE__, EIO, dos::kGeneralFailure},
      {__LINE__, 0, dos::kGeneralFailure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(map_errno(row.error), row.code);
  }
}

int open_with_standard_handles_closed(const std::string& file) {
  ::close(0);
  ::close(1);
  ::close(2);
  PosixPlatform dos;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) return 10 + fd;
  }
  Handle handle = kNoHandle;
  if (dos.open(file, 0, &handle) != dos::kOk) return 20;
  if (handle <= 2) return 21;
  if (dos.create(file + ".NEW", 0, &handle) != dos::kOk) return 22;
  if (handle <= 2) return 23;
  // Closing a standard handle keeps its place taken.
  if (dos.close(0) != dos::kOk) return 24;
  if (dos.open(file, 0, &handle) != dos::kOk || handle <= 2) return 25;
  // Every handle is closed on exec.
  if ((::fcntl(handle, F_GETFD) & FD_CLOEXEC) == 0) return 26;
  return 0;
}

TEST(PosixPlatformTest, FilesNeverGetStandardHandles) {
  test_support::TempDirectory dir{"strux-posix"};
  dir.write("INPUT.DDF", "x");
  EXPECT_EQ(
      run_in_child(open_with_standard_handles_closed, dir.path("input.ddf")),
      0);
}

int open_beyond_the_descriptor_limit(const std::string& file) {
  PosixPlatform dos;
  // One open that succeeds and one that fails before the limit, so that the
  // checks of the run-time support (under sanitizers, which need descriptors
  // of their own) have seen every call made at the limit.
  Handle handle = kNoHandle;
  if (dos.open(file, 0, &handle) != dos::kOk || dos.close(handle) != 0) {
    return 9;
  }
  if (dos.open(file + ".MISSING", 0, &handle) != dos::kFileNotFound) return 9;
  struct rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit limit = {8, saved.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  std::vector<Handle> opened;
  uint16_t code = dos::kOk;
  while (opened.size() < 8) {
    code = dos.open(file, 0, &handle);
    if (code != dos::kOk) break;
    opened.push_back(handle);
  }
  uint16_t extended = dos.extended_error();
  for (Handle open : opened) dos.close(open);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  if (code != dos::kTooManyOpenFiles) return 11;
  return handle == kNoHandle && extended == code ? 0 : 12;
}

TEST(PosixPlatformTest, TooManyOpenFilesGivesFour) {
  test_support::TempDirectory dir{"strux-posix"};
  dir.write("FILE", "x");
  EXPECT_EQ(run_in_child(open_beyond_the_descriptor_limit, dir.path("FILE")),
            0);
}

TEST(PosixPlatformTest, ReadOnlyAttributeIsTheMissingWriteBits) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  dir.write("OWNER.DBF", "");
  dir.write("NOBODY.DBF", "");
  ::chmod((dir.path("OWNER.DBF")).c_str(), 0200);   // one write bit is enough
  ::chmod((dir.path("NOBODY.DBF")).c_str(), 0555);  // executable, but read-only
  Handle handle;
  ASSERT_EQ(dos.open(dir.path("OWNER.DBF"), 1, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  EXPECT_EQ(dos.open(dir.path("NOBODY.DBF"), 2, &handle), dos::kAccessDenied);
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  ASSERT_EQ(dos.find_first(dir.path("NOBODY.DBF"), 0), dos::kOk);
  EXPECT_EQ(area[kFindEntryAttribute], kAttrArchive | kAttrReadOnly);
  struct stat st;
  ASSERT_EQ(::stat((dir.path("NOBODY.DBF")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u) << "permissions changed";
}

TEST(PosixPlatformTest, FindFirstFollowsLinksToFilesOnly) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  dir.write("TARGET.DAT", "abc");
  fs::create_directory(dir.path("FOLDER"));
  fs::create_symlink(dir.path("TARGET.DAT"), dir.path("TOFILE.LNK"));
  fs::create_symlink(dir.path("FOLDER"), dir.path("TODIR.LNK"));
  fs::create_symlink(dir.path("MISSING"), dir.path("BROKEN.LNK"));
  ASSERT_EQ(::mkfifo((dir.path("PIPE.LNK")).c_str(), 0644), 0);
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  ASSERT_EQ(dos.find_first(dir.path("*.lnk"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName), "TOFILE.LNK");
  EXPECT_EQ(area[kFindEntrySizeField], 3);
  EXPECT_EQ(dos.find_first(dir.path("TODIR.LNK"), 0), dos::kNoMoreFiles);
  EXPECT_EQ(dos.find_first(dir.path("BROKEN.LNK"), 0), dos::kNoMoreFiles);
  EXPECT_EQ(dos.find_first(dir.path("PIPE.LNK"), 0), dos::kNoMoreFiles);
}

TEST(PosixPlatformTest, FindEntryCarriesTheLocalChangeTime) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  dir.write("STAMPED.DBF", "");
  struct tm local = {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2 - 1;
  local.tm_mday = 29;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  struct timespec times[2] = {{std::mktime(&local), 0},
                              {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path("STAMPED.DBF")).c_str(), times, 0),
            0);
  // Found by its own spelling, and in another case among the directory's
  // names.
  for (const char* name : {"STAMPED.DBF", "stamped.dbf"}) {
    SCOPED_TRACE(name);
    uint8_t area[kFindEntrySize] = {};
    dos.set_dta(area);
    ASSERT_EQ(dos.find_first(dir.path(name), 0), dos::kOk);
    uint16_t time =
        uint16_t(area[kFindEntryTime] | area[kFindEntryTime + 1] << 8);
    uint16_t date =
        uint16_t(area[kFindEntryDate] | area[kFindEntryDate + 1] << 8);
    EXPECT_EQ(time, 13 << 11 | 45 << 5 | 31 / 2);
    EXPECT_EQ(date, (2024 - 1980) << 9 | 2 << 5 | 29);
  }
  dos.set_dta(nullptr);
}

TEST(PosixPlatformTest, Devices) {
  PosixPlatform dos;
  Handle handle;
  // A write the disk refuses outright is a full disk.
  ASSERT_EQ(dos.open("/dev/full", 1, &handle), dos::kOk);
  uint16_t done = 7;
  EXPECT_EQ(dos.write(handle, "abc", 3, &done), dos::kHandleDiskFull);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos.extended_error(), dos::kHandleDiskFull);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  // A zero-length write to a device cuts nothing and succeeds.
  ASSERT_EQ(dos.open("/DEV/NULL", 1, &handle), dos::kOk);
  EXPECT_EQ(dos.write(handle, "", 0, &done), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
}

// The position a platform keeps belongs to the descriptor number: a close by
// any platform of the process forgets it, and the next file opened under that
// number, a file or a pipe, starts with nothing of it.
TEST(PosixPlatformTest, AReusedHandleNumberStartsAfresh) {
  test_support::TempDirectory dir{"strux-posix"};
  dir.write("FIRST.DAT", "0123456789");
  dir.write("SECOND.DAT", "abcdefghij");
  ASSERT_EQ(::mkfifo((dir.path("PIPE")).c_str(), 0644), 0);
  PosixPlatform dos;
  PosixPlatform other;
  Handle first = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("FIRST.DAT"), 2, &first), dos::kOk);
  uint32_t position = 0;
  ASSERT_EQ(dos.seek(first, 5, kSeekSet, &position), dos::kOk);
  ASSERT_EQ(other.close(first), dos::kOk);
  EXPECT_EQ(dos.seek(first, 0, kSeekCur, &position), dos::kInvalidHandle);

  Handle second = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("SECOND.DAT"), 0, &second), dos::kOk);
  ASSERT_EQ(second, first);
  char buffer[4] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos.read(second, buffer, 2, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "ab");
  EXPECT_EQ(dos.write(second, "x", 1, &done), dos::kAccessDenied);
  ASSERT_EQ(dos.seek(second, 5, kSeekSet, &position), dos::kOk);
  ASSERT_EQ(dos.close(second), dos::kOk);

  // Opened for reading and writing, a pipe does not wait for a partner.
  Handle pipe = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("PIPE"), 2, &pipe), dos::kOk);
  ASSERT_EQ(pipe, first);
  EXPECT_EQ(dos.seek(pipe, 0, kSeekCur, &position), dos::kInvalidFunction);
  ASSERT_EQ(dos.write(pipe, "pq", 2, &done), dos::kOk);
  ASSERT_EQ(dos.read(pipe, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "pq");
  EXPECT_EQ(dos.close(pipe), dos::kOk);
}

TEST(PosixPlatformTest, RelativeNamesStartAtTheWorkingDirectory) {
  test_support::TempDirectory dir{"strux-posix"};
  dir.write("HERE.TXT", "here");
  fs::path saved = fs::current_path();
  fs::current_path(dir.path(""));
  PosixPlatform dos;
  Handle handle = kNoHandle;
  uint16_t code = dos.open("here.txt", 0, &handle);
  uint16_t rooted = dos.open("\\here.txt", 0, &handle);
  fs::current_path(saved);
  EXPECT_EQ(code, dos::kOk);
  EXPECT_EQ(rooted, dos::kFileNotFound);  // a leading separator is the root
  dos.close(handle);
}

TEST(PosixPlatformTest, ClockIsTheLocalClock) {
  PosixPlatform dos;
  // Read the system clock on both sides, so a change of day in between
  // still gives one of the two.
  auto local_date = [] {
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900) + "-" +
           std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday);
  };
  std::string before = local_date();
  DosDate date = dos.date();
  std::string after = local_date();
  std::string got = std::to_string(date.year) + "-" +
                    std::to_string(date.month) + "-" + std::to_string(date.day);
  EXPECT_TRUE(got == before || got == after) << got;
  EXPECT_LT(dos.time().hundredths, 100);
}

TEST(PosixPlatformTest, CurrentPlatformDefaultsToPosix) {
  EXPECT_NE(dynamic_cast<PosixPlatform*>(&current()), nullptr);
  MemoryPlatform memory;
  set_current(&memory);
  EXPECT_EQ(&current(), &memory);
  set_current(nullptr);
  EXPECT_NE(dynamic_cast<PosixPlatform*>(&current()), nullptr);
}

// A read in place gives what a read gives, bytes, count, code and the
// position after it, from the start, the middle, across the 64 KiB buffer,
// at and past the end; a write through another handle shows in the next
// one. A pipe has no bytes held for it: the answer is false, and read is
// the way.
TEST(PosixPlatformTest, AReadInPlaceIsARead) {
  test_support::TempDirectory dir{"strux-posix"};
  std::string content(70000, ' ');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = char('A' + i % 61);
  }
  dir.write("DATA.BIN", content);
  PosixPlatform dos;
  Handle copied = kNoHandle;
  Handle in_place = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 2, &copied), dos::kOk);
  ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 0, &in_place), dos::kOk);
  const struct {
    int line;
    int32_t at;
    uint16_t count;
  } rows[] = {
      {__LINE__, 0, 512},     {__LINE__, 100, 4096}, {__LINE__, 65000, 4096},
      {__LINE__, 69990, 512}, {__LINE__, 70000, 16}, {__LINE__, 80000, 16},
      {__LINE__, 3, 65535},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    uint32_t position = 0;
    std::vector<char> buffer(row.count);
    uint16_t done = 0;
    ASSERT_EQ(dos.seek(copied, row.at, kSeekSet, &position), dos::kOk);
    ASSERT_EQ(dos.read(copied, buffer.data(), row.count, &done), dos::kOk);
    const char* bytes = nullptr;
    uint16_t done_in_place = 0;
    uint16_t code = 99;
    ASSERT_EQ(dos.seek(in_place, row.at, kSeekSet, &position), dos::kOk);
    ASSERT_TRUE(
        dos.read_in_place(in_place, row.count, &bytes, &done_in_place, &code));
    EXPECT_EQ(code, dos::kOk);
    ASSERT_EQ(done_in_place, done);
    EXPECT_EQ(std::string(bytes, done_in_place),
              std::string(buffer.data(), done));
    uint32_t after = 0;
    ASSERT_EQ(dos.seek(copied, 0, kSeekCur, &position), dos::kOk);
    ASSERT_EQ(dos.seek(in_place, 0, kSeekCur, &after), dos::kOk);
    EXPECT_EQ(after, position);
  }
  uint32_t position = 0;
  uint16_t done = 0;
  ASSERT_EQ(dos.seek(copied, 10, kSeekSet, &position), dos::kOk);
  ASSERT_EQ(dos.write(copied, "new", 3, &done), dos::kOk);
  const char* bytes = nullptr;
  uint16_t code = 99;
  ASSERT_EQ(dos.seek(in_place, 9, kSeekSet, &position), dos::kOk);
  ASSERT_TRUE(dos.read_in_place(in_place, 5, &bytes, &done, &code));
  EXPECT_EQ(std::string(bytes, done),
            content.substr(9, 1) + "new" + content.substr(13, 1));
  ASSERT_EQ(dos.close(copied), dos::kOk);
  ASSERT_EQ(dos.close(in_place), dos::kOk);
  // A handle open only for writing is refused as a read is.
  Handle write_only = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 1, &write_only), dos::kOk);
  EXPECT_TRUE(dos.read_in_place(write_only, 5, &bytes, &done, &code));
  EXPECT_EQ(code, dos::kAccessDenied);
  ASSERT_EQ(dos.close(write_only), dos::kOk);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  code = 99;
  EXPECT_FALSE(dos.read_in_place(Handle(pipe_fds[0]), 5, &bytes, &done, &code));
  EXPECT_EQ(code, 99);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A read takes as many bytes as the file holds when it is made: a file that
// another process lengthened or cut after the open is read to its new end,
// with no short read before it, though the handle learnt a size at the open.
TEST(PosixPlatformTest, AFileChangedByAnotherProcessIsReadToItsNewEnd) {
  const struct {
    int line;
    std::size_t opened;  // bytes when the platform opens it
    std::size_t now;     // bytes when it is read
    int32_t at;
    uint16_t count;
  } rows[] = {
      {__LINE__, 10, 11, 0, 65535},      // one byte more than known
      {__LINE__, 10, 12, 0, 65535},      // the fill's extra byte, and one more
      {__LINE__, 10, 5000, 3, 4096},     // much longer, the read within it
      {__LINE__, 10, 70000, 0, 65535},   // more than a read can take
      {__LINE__, 10, 70000, 69990, 20},  // read at its new end
      {__LINE__, 0, 300, 0, 512},        // empty when opened
      {__LINE__, 5000, 100, 0, 4096},    // cut shorter
      {__LINE__, 5000, 5000, 4990, 20},  // unchanged, read past the end
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    test_support::TempDirectory dir{"strux-posix"};
    std::string content(std::max(row.opened, row.now), ' ');
    for (std::size_t i = 0; i < content.size(); ++i) {
      content[i] = char('A' + i % 61);
    }
    dir.write("DATA.BIN", content.substr(0, row.opened));
    PosixPlatform dos;
    Handle handle = kNoHandle;
    ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 0, &handle), dos::kOk);
    dir.write("DATA.BIN", content.substr(0, row.now));
    uint32_t position = 0;
    ASSERT_EQ(dos.seek(handle, row.at, kSeekSet, &position), dos::kOk);
    std::vector<char> buffer(row.count);
    uint16_t done = 0;
    ASSERT_EQ(dos.read(handle, buffer.data(), row.count, &done), dos::kOk);
    const std::size_t expected =
        row.now > std::size_t(row.at)
            ? std::min<std::size_t>(row.count, row.now - row.at)
            : 0;
    ASSERT_EQ(done, expected);
    EXPECT_EQ(std::string(buffer.data(), done),
              content.substr(std::size_t(row.at), expected));
    ASSERT_EQ(dos.close(handle), dos::kOk);
  }
}

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 300 bytes written one at a time, each write continuing the one before:
// a run long enough to be gathered.
std::string write_byte_by_byte(PosixPlatform& dos, Handle handle) {
  std::string written;
  for (int i = 0; i < 300; ++i) {
    const char byte = char('a' + i % 26);
    uint16_t done = 0;
    EXPECT_EQ(dos.write(handle, &byte, 1, &done), dos::kOk);
    EXPECT_EQ(done, 1u);
    written += byte;
  }
  return written;
}

// Writes that continue one another may be gathered, yet every later request
// of the process finds the file holding them, in the order they were made.
TEST(PosixPlatformTest, GatheredWritesAreStoredBeforeAnyOtherRequest) {
  const struct {
    int line;
    const char* request;
    std::function<void(PosixPlatform&, const test_support::TempDirectory&,
                       Handle)>
        make;
    const char* file;  // where the bytes are afterwards
  } rows[] = {
      {__LINE__, "a read through another handle",
       [](PosixPlatform& dos, const test_support::TempDirectory& dir, Handle) {
         Handle other = kNoHandle;
         char byte = 0;
         uint16_t done = 0;
         ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 0, &other), dos::kOk);
         ASSERT_EQ(dos.read(other, &byte, 1, &done), dos::kOk);
         ASSERT_EQ(dos.close(other), dos::kOk);
       },
       "DATA.BIN"},
      {__LINE__, "a read through the writing handle",
       [](PosixPlatform& dos, const test_support::TempDirectory&,
          Handle handle) {
         uint32_t position = 0;
         char bytes[1];
         uint16_t done = 0;
         ASSERT_EQ(dos.seek(handle, 0, kSeekSet, &position), dos::kOk);
         ASSERT_EQ(dos.read(handle, bytes, sizeof bytes, &done), dos::kOk);
       },
       "DATA.BIN"},
      {__LINE__, "find first",
       [](PosixPlatform& dos, const test_support::TempDirectory& dir, Handle) {
         ASSERT_EQ(dos.find_first(dir.path("DATA.BIN"), 0), dos::kOk);
       },
       "DATA.BIN"},
      {__LINE__, "the create of another file",
       [](PosixPlatform& dos, const test_support::TempDirectory& dir, Handle) {
         Handle other = kNoHandle;
         ASSERT_EQ(dos.create(dir.path("OTHER.BIN"), 0, &other), dos::kOk);
         ASSERT_EQ(dos.close(other), dos::kOk);
       },
       "DATA.BIN"},
      {__LINE__, "a rename",
       [](PosixPlatform& dos, const test_support::TempDirectory& dir, Handle) {
         ASSERT_EQ(dos.rename(dir.path("DATA.BIN"), dir.path("MOVED.BIN")),
                   dos::kOk);
       },
       "MOVED.BIN"},
      {__LINE__, "the close",
       [](PosixPlatform& dos, const test_support::TempDirectory&,
          Handle handle) { ASSERT_EQ(dos.close(handle), dos::kOk); },
       "DATA.BIN"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    test_support::TempDirectory dir{"strux-posix"};
    PosixPlatform dos;
    Handle handle = kNoHandle;
    ASSERT_EQ(dos.create(dir.path("DATA.BIN"), 0, &handle), dos::kOk);
    const std::string written = write_byte_by_byte(dos, handle);
    uint32_t size = 0;
    ASSERT_EQ(dos.seek(handle, 0, kSeekEnd, &size), dos::kOk);
    EXPECT_EQ(size, written.size());
    row.make(dos, dir, handle);
    EXPECT_EQ(contents_of(dir.path(row.file)), written);
    dos.close(handle);
    EXPECT_EQ(contents_of(dir.path(row.file)), written);
  }
}

// A handle opened before the writes of another one were gathered asks the
// system for the size when it seeks from the end: it finds every byte
// written, and not the room made ahead of them.
TEST(PosixPlatformTest, ASeekFromTheEndOfAnotherHandleFindsTheGatheredWrites) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  Handle handle = kNoHandle;
  Handle other = kNoHandle;
  ASSERT_EQ(dos.create(dir.path("DATA.BIN"), 0, &handle), dos::kOk);
  ASSERT_EQ(dos.open(dir.path("DATA.BIN"), 0, &other), dos::kOk);
  const std::string written = write_byte_by_byte(dos, handle);
  uint32_t size = 0;
  ASSERT_EQ(dos.seek(other, 0, kSeekEnd, &size), dos::kOk);
  EXPECT_EQ(size, written.size());
  EXPECT_EQ(fs::file_size(dir.path("DATA.BIN")), written.size());
  ASSERT_EQ(dos.close(other), dos::kOk);
  ASSERT_EQ(dos.close(handle), dos::kOk);
  EXPECT_EQ(contents_of(dir.path("DATA.BIN")), written);
}

// A write that does not continue the previous one lands after the gathered
// ones, over them where it overlaps.
TEST(PosixPlatformTest, AWriteElsewhereComesAfterTheGatheredOnes) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.create(dir.path("DATA.BIN"), 0, &handle), dos::kOk);
  std::string expected = write_byte_by_byte(dos, handle);
  uint16_t done = 0;
  uint32_t position = 0;
  ASSERT_EQ(dos.seek(handle, 5, kSeekSet, &position), dos::kOk);
  ASSERT_EQ(dos.write(handle, "AB", 2, &done), dos::kOk);
  expected.replace(5, 2, "AB");
  // A cut after another run of gathered writes keeps what lies before it.
  ASSERT_EQ(dos.seek(handle, 100, kSeekSet, &position), dos::kOk);
  expected.replace(100, 300, write_byte_by_byte(dos, handle));
  ASSERT_EQ(dos.seek(handle, 350, kSeekSet, &position), dos::kOk);
  ASSERT_EQ(dos.write(handle, "", 0, &done), dos::kOk);
  ASSERT_EQ(dos.close(handle), dos::kOk);
  EXPECT_EQ(contents_of(dir.path("DATA.BIN")), expected.substr(0, 350));
}

// Under a file size limit of 1,000 bytes, records of 9 bytes are written
// from the start, a run long enough to be gathered: every write that fits
// stores all its bytes, the one that crosses the limit stores what fits and
// says so itself, and the file then holds every byte written before it.
int write_records_up_to_the_limit(const std::string& file) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  PosixPlatform dos;
  Handle handle = kNoHandle;
  if (dos.create(file, 0, &handle) != dos::kOk) return 11;
  std::string expected;
  for (int record = 0;; ++record) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "rec %4d\n", record % 10000);
    uint16_t done = 0;
    const uint16_t code = dos.write(handle, bytes, 9, &done);
    if (code != dos::kOk) return 12;
    expected.append(bytes, done);
    if (done == 9) continue;
    // The short write is the one crossing the limit; nothing is held back.
    if (expected.size() != 1000 || record != 1000 / 9) return 13;
    if (contents_of(file) != expected) return 14;
    if (dos.write(handle, bytes, 9, &done) != dos::kHandleDiskFull) return 15;
    if (dos.close(handle) != dos::kOk) return 16;
    return contents_of(file) == expected ? 0 : 17;
  }
}

TEST(PosixPlatformTest, AWritePastTheFileSizeLimitFailsItself) {
  test_support::TempDirectory dir{"strux-posix"};
  EXPECT_EQ(run_in_child(write_records_up_to_the_limit, dir.path("LIMIT.BIN")),
            0);
}

// The reset forgets a claim wholly: its pinned descriptor is let go (the
// shared suite shows that another file under the name is then reached as
// any file).
TEST(PosixPlatformTest, AForgottenClaimLetsItsPinGo) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  forget_claimed_files();
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"),
                         fs::directory_iterator());
  };
  const auto before = open_descriptors();
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.create_new(dir.path("F.TMP"), 0, &handle), dos::kOk);
  dos.close(handle);
  EXPECT_EQ(open_descriptors(), before + 1) << "the claim holds no pin";
  forget_claimed_files();
  EXPECT_EQ(open_descriptors(), before) << "the claim's pin is still held";
}

// A symbolic link where a file is created over another is refused, never
// written through: the one such create is of the run's structure table.
TEST(PosixPlatformTest, ACreateOverALinkIsRefused) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  dir.write("VICTIM.DBF", "victim");
  fs::create_symlink(dir.path("VICTIM.DBF"), dir.path("T1.DBF"));
  fs::create_symlink(dir.path("NOWHERE.DBF"), dir.path("T2.DBF"));
  for (const char* name : {"T1.DBF", "T2.DBF"}) {
    SCOPED_TRACE(name);
    Handle handle = kNoHandle;
    EXPECT_EQ(dos.create(dir.path(name), 0, &handle), dos::kAccessDenied);
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_TRUE(fs::is_symlink(dir.path(name)));
  }
  EXPECT_EQ(dir.read("VICTIM.DBF"), "victim");
  EXPECT_FALSE(fs::exists(dir.path("NOWHERE.DBF")));
}

// A symbolic link put under a claimed name is refused with 5 by every
// service given the name, and nothing is written through it (the shared
// suite has the other files that may be put there).
TEST(PosixPlatformTest, ASymbolicLinkUnderAClaimedNameIsRefused) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  forget_claimed_files();
  dir.write("VICTIM.DBF", "victim");
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.create_new(dir.path("CLAIM.TMP"), 0, &handle), dos::kOk);
  ASSERT_EQ(dos.close(handle), dos::kOk);
  fs::rename(dir.path("CLAIM.TMP"), dir.path("AWAY.TMP"));
  fs::create_symlink(dir.path("VICTIM.DBF"), dir.path("CLAIM.TMP"));
  EXPECT_EQ(dos.open(dir.path("CLAIM.TMP"), 0, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.open(dir.path("Claim.Tmp"), 2, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.create(dir.path("CLAIM.TMP"), 0, &handle), dos::kAccessDenied);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(dos.rename(dir.path("CLAIM.TMP"), dir.path("T.DBF")),
            dos::kAccessDenied);
  bool kept = true;
  EXPECT_EQ(dos.exchange(dir.path("CLAIM.TMP"), dir.path("T.DBF"), &kept),
            dos::kAccessDenied);
  EXPECT_EQ(dos.flush(dir.path("CLAIM.TMP")), dos::kAccessDenied);
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(dir.path("T.DBF")))));
  EXPECT_EQ(dir.read("VICTIM.DBF"), "victim");
  // The remove ends the claim and leaves the link, which is not the file
  // made.
  EXPECT_EQ(dos.remove(dir.path("CLAIM.TMP")), dos::kAccessDenied);
  EXPECT_TRUE(fs::is_symlink(dir.path("CLAIM.TMP")));
  EXPECT_EQ(dir.read("VICTIM.DBF"), "victim");
  forget_claimed_files();
}

// In a directory of thousands of names, a name in another case is found by
// trying its spellings, not by reading the directory, with the same answer:
// the exact spelling first, else the byte-wise smallest.
TEST(PosixPlatformTest, ALargeDirectoryIsNotReadToFindANameInAnotherCase) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    dir.write(name, "");
  }
  dir.write("mixed.dat", "lower");
  dir.write("Mixed.dat", "capital");
  const uint64_t before = directory_listings();
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("MIXED.DAT"), 0, &handle), dos::kOk);
  char buffer[16] = {};
  uint16_t done = 0;
  ASSERT_EQ(dos.read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "capital");
  EXPECT_EQ(dos.close(handle), dos::kOk);
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  ASSERT_EQ(dos.find_first(dir.path("MIXED.DAT"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName), "Mixed.dat");
  EXPECT_EQ(dos.find_first(dir.path("NOSUCH.DAT"), 0), dos::kNoMoreFiles);
  EXPECT_EQ(dos.open(dir.path("f0001.dat"), 0, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  EXPECT_EQ(directory_listings(), before);
  dos.set_dta(nullptr);
}

// A directory of some hundreds of names is read whole to find a name of many
// letters in another case (trying its 2,048 spellings would cost more): every
// name is found wherever the directory's reading gives it, in its first
// small batch or after it.
TEST(PosixPlatformTest, ADirectoryReadWholeFindsNamesInEveryBatch) {
  test_support::TempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d.dat", i);
    dir.write(name, "");
  }
  std::vector<std::string> wanted;
  for (int i = 0; i < 40; ++i) {
    std::string leaf = "abcdefgh.dat";
    leaf[0] = char('a' + i % 26);
    leaf[1] = char('a' + i / 26);
    dir.write(leaf, leaf);
    wanted.push_back(leaf);
  }
  const uint64_t before = directory_listings();
  for (const std::string& leaf : wanted) {
    SCOPED_TRACE(leaf);
    std::string upper = leaf;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    Handle handle = kNoHandle;
    ASSERT_EQ(dos.open(dir.path(upper), 0, &handle), dos::kOk);
    char buffer[16] = {};
    uint16_t done = 0;
    ASSERT_EQ(dos.read(handle, buffer, sizeof buffer, &done), dos::kOk);
    EXPECT_EQ(std::string(buffer, done), leaf);
    EXPECT_EQ(dos.close(handle), dos::kOk);
  }
  EXPECT_GE(directory_listings(), before + wanted.size());
}

// A directory whose names fill several batches of its reading is read to
// its end, in the working directory as elsewhere: a name of too many letters
// to try its spellings is found in another case wherever its batch is, and a
// create new of a name another case of which stands there is refused.
TEST(PosixPlatformTest, ADirectoryOfManyBatchesIsReadToItsEnd) {
  test_support::CurrentTempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  forget_claimed_files();
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d.dat", i);
    dir.write(name, "");
  }
  std::vector<std::string> wanted;
  for (int i = 0; i < 40; ++i) {
    std::string leaf = "abcdefghijklmnopqrst.dat";
    leaf[0] = char('a' + i % 26);
    leaf[1] = char('a' + i / 26);
    dir.write(leaf, leaf);
    wanted.push_back(leaf);
  }
  for (const std::string& prefix : {std::string(), dir.path(std::string())}) {
    for (const std::string& leaf : wanted) {
      SCOPED_TRACE(prefix + leaf);
      std::string upper = leaf;
      for (char& c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
      }
      Handle handle = kNoHandle;
      ASSERT_EQ(dos.open(prefix + upper, 0, &handle), dos::kOk);
      char buffer[32] = {};
      uint16_t done = 0;
      ASSERT_EQ(dos.read(handle, buffer, sizeof buffer, &done), dos::kOk);
      EXPECT_EQ(std::string(buffer, done), leaf);
      EXPECT_EQ(dos.close(handle), dos::kOk);
      EXPECT_EQ(dos.create_new(prefix + upper, 0, &handle), dos::kFileExists);
      EXPECT_EQ(handle, kNoHandle);
      EXPECT_FALSE(fs::exists(dir.path(upper)));
    }
  }
  forget_claimed_files();
}

// In the working directory, once a create new has learnt what "." is, a
// later one still finds a name in another case standing there, and claims
// the name it makes there: an open of it in another spelling reaches that
// file, and its remove ends the claim.
TEST(PosixPlatformTest, ACreateNewInTheWorkingDirectoryClaimsWhatItMakes) {
  test_support::CurrentTempDirectory dir{"strux-posix"};
  PosixPlatform dos;
  forget_claimed_files();
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.create_new("FIRST.TMP", 0, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  dir.write("second.tmp", "theirs");
  EXPECT_EQ(dos.create_new("SECOND.TMP", 0, &handle), dos::kFileExists);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_FALSE(fs::exists(dir.path("SECOND.TMP")));
  EXPECT_EQ(dir.read("second.tmp"), "theirs");
  ASSERT_EQ(dos.create_new("THIRD.TMP", 0, &handle), dos::kOk);
  uint16_t done = 0;
  EXPECT_EQ(dos.write(handle, "ours", 4, &done), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  // A file put under the name meanwhile is no file of the run's: it is
  // neither opened nor moved.
  fs::rename(dir.path("THIRD.TMP"), dir.path("AWAY.TMP"));
  dir.write("THIRD.TMP", "planted");
  EXPECT_EQ(dos.open("third.tmp", 2, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.rename("third.tmp", "FOURTH.TMP"), dos::kAccessDenied);
  EXPECT_FALSE(fs::exists(dir.path("FOURTH.TMP")));
  fs::remove(dir.path("THIRD.TMP"));
  fs::rename(dir.path("AWAY.TMP"), dir.path("THIRD.TMP"));
  ASSERT_EQ(dos.open("third.tmp", 2, &handle), dos::kOk);
  char buffer[8] = {};
  EXPECT_EQ(dos.read(handle, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "ours");
  EXPECT_EQ(dos.close(handle), dos::kOk);
  // The very file made is moved, and the rename ends its claim.
  EXPECT_EQ(dos.rename("Third.Tmp", "FOURTH.TMP"), dos::kOk);
  EXPECT_FALSE(fs::exists(dir.path("THIRD.TMP")));
  EXPECT_EQ(dir.read("FOURTH.TMP"), "ours");
  EXPECT_EQ(dos.remove("FIRST.TMP"), dos::kOk);
  forget_claimed_files();
}

// A FIFO is not a file to empty, replace or wait on: the create over it,
// the rename onto it and a write-only open with nobody reading are refused
// with 5 at once (the child ends itself should one wait).
int refuse_a_fifo(const std::string& directory) {
  alarm(10);
  const std::string fifo = directory + "/T.DBT";
  const std::string file = directory + "/NEW.TMP";
  if (::mkfifo(fifo.c_str(), 0644) != 0) return 100;
  std::ofstream(file) << "new";
  PosixPlatform dos;
  Handle handle = kNoHandle;
  if (dos.create(fifo, 0, &handle) != dos::kAccessDenied) return 101;
  if (dos.open(fifo, 1, &handle) != dos::kAccessDenied) return 102;
  if (dos.rename(file, fifo) != dos::kAccessDenied) return 103;
  struct stat st;
  if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return 104;
  return handle == kNoHandle ? 0 : 105;
}

TEST(PosixPlatformTest, AFifoIsRefusedWithoutWaiting) {
  test_support::TempDirectory dir{"strux-posix"};
  EXPECT_EQ(run_in_child(refuse_a_fifo, dir.root().string()), 0);
}

// A timer interrupts a read of an empty pipe every 10 ms. The first two
// interruptions are tried again; the third notes an ending signal as well,
// and the read then gives way.
volatile sig_atomic_t interruptions = 0;

void on_timer(int) {
  interruptions = interruptions + 1;
  if (interruptions == 3) note_ending_signal(SIGTERM);
}

int read_until_an_ending_signal(const std::string&) {
  int ends[2];
  if (::pipe(ends) != 0) return 100;
  struct sigaction action {};
  action.sa_handler = on_timer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every_10ms{{0, 10'000}, {0, 10'000}};
  setitimer(ITIMER_REAL, &every_10ms, nullptr);
  PosixPlatform dos;
  char byte = 0;
  uint16_t done = 0;
  const uint16_t code = dos.read(Handle(ends[0]), &byte, 1, &done);
  if (interruptions < 3) return 101;
  return code == dos::kGeneralFailure && done == 0 ? 0 : 102;
}

TEST(PosixPlatformTest, AnEndingSignalStopsTheRetryOfABlockedCall) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(read_until_an_ending_signal(""));
  // A read that is tried again for ever would hang the test.
  int status = 0;
  for (int waited_ms = 0; ::waitpid(child, &status, WNOHANG) == 0;
       ++waited_ms) {
    if (waited_ms == 60'000) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the read was tried again after the ending signal";
    }
    ::usleep(1000);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace strux::platform
