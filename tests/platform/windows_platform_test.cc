// What only the Windows platform does: Win32 errors as DOS codes, names in
// code page 437, device names, the real read-only attribute, small handle
// numbers, the exclusive create under contention, sharing, claims and the
// local clock.
#include "platform/windows/windows_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/temp_directory.h"

namespace strux::platform {
namespace {

namespace fs = std::filesystem;

// A directory of the test's own, removed with everything in it.
class Directory {
 public:
  // The name a service is given for the entry `name`.
  std::string path(const std::string& name) const {
    return root_.string() + "\\" + name;
  }
  std::wstring wide(const std::wstring& name) const {
    return (root_ / name).wstring();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const {
    return GetFileAttributesW((root_ / name).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }
  std::vector<std::wstring> list() const {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  test_support::TempDirectory directory_{"strux-windows"};
  const fs::path& root_ = directory_.root();
};

TEST(MapWin32ErrorTest, DosCodesPassAndTheRestMap) {
  const struct {
    int line;
    unsigned long error;
    uint16_t code;
  } rows[] = {
      // The Win32 errors that are DOS's own codes.
      {__LINE__, ERROR_INVALID_FUNCTION, dos::kInvalidFunction},
      {__LINE__, ERROR_FILE_NOT_FOUND, dos::kFileNotFound},
      {__LINE__, ERROR_PATH_NOT_FOUND, dos::kPathNotFound},
      {__LINE__, ERROR_TOO_MANY_OPEN_FILES, dos::kTooManyOpenFiles},
      {__LINE__, ERROR_ACCESS_DENIED, dos::kAccessDenied},
      {__LINE__, ERROR_INVALID_HANDLE, dos::kInvalidHandle},
      {__LINE__, ERROR_NOT_ENOUGH_MEMORY, dos::kInsufficientMemory},
      {__LINE__, ERROR_INVALID_ACCESS, dos::kInvalidAccessCode},
      {__LINE__, ERROR_NOT_SAME_DEVICE, dos::kNotSameDevice},
      {__LINE__, ERROR_NO_MORE_FILES, dos::kNoMoreFiles},
      {__LINE__, ERROR_WRITE_PROTECT, dos::kWriteProtect},
      {__LINE__, ERROR_READ_FAULT, dos::kReadFault},
      {__LINE__, ERROR_SHARING_VIOLATION, dos::kSharingViolation},
      {__LINE__, ERROR_LOCK_VIOLATION, 33},
      {__LINE__, ERROR_HANDLE_DISK_FULL, dos::kHandleDiskFull},
      {__LINE__, ERROR_FILE_EXISTS, dos::kFileExists},
      {__LINE__, ERROR_INVALID_PARAMETER, 87},
      {__LINE__, 88, 88},
      {__LINE__, ERROR_NEGATIVE_SEEK, dos::kNegativeSeek},
      // The rest, in the one table.
      {__LINE__, ERROR_DISK_FULL, dos::kHandleDiskFull},
      {__LINE__, ERROR_FILE_TOO_LARGE, dos::kHandleDiskFull},
      {__LINE__, 1295, dos::kHandleDiskFull},  // disk quota exceeded
      {__LINE__, ERROR_ALREADY_EXISTS, dos::kFileExists},
      {__LINE__, ERROR_INVALID_NAME, dos::kFileNotFound},
      {__LINE__, ERROR_BAD_PATHNAME, dos::kPathNotFound},
      {__LINE__, ERROR_FILENAME_EXCED_RANGE, dos::kPathNotFound},
      {__LINE__, ERROR_DIRECTORY, dos::kPathNotFound},
      {__LINE__, ERROR_CANT_RESOLVE_FILENAME, dos::kPathNotFound},
      {__LINE__, ERROR_DIR_NOT_EMPTY, dos::kAccessDenied},
      {__LINE__, ERROR_DELETE_PENDING, dos::kAccessDenied},
      {__LINE__, ERROR_PRIVILEGE_NOT_HELD, dos::kAccessDenied},
      {__LINE__, ERROR_CANT_ACCESS_FILE, dos::kAccessDenied},
      {__LINE__, ERROR_BUSY, dos::kSharingViolation},
      {__LINE__, ERROR_NOT_ENOUGH_QUOTA, dos::kInsufficientMemory},
      {__LINE__, 89, dos::kGeneralFailure},
      {__LINE__, ERROR_BROKEN_PIPE, dos::kGeneralFailure},
      {__LINE__, ERROR_OPERATION_ABORTED, dos::kGeneralFailure},
      {__LINE__, 0, dos::kGeneralFailure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(map_win32_error(row.error), row.code);
  }
}

// Every byte but NUL is a character of code page 437 and comes back as the
// same byte; a character the code page has not is refused.
TEST(WindowsNamesTest, CodePage437BothWays) {
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string name(1, char(byte));
    const std::wstring wide = dos_name_to_wide(name);
    ASSERT_EQ(wide.size(), 1u);
    std::string back;
    ASSERT_TRUE(wide_to_dos_name(wide, &back));
    EXPECT_EQ(back, name);
  }
  EXPECT_EQ(dos_name_to_wide("\x80\x81\xE1\xFE"), L"\u00C7\u00FC\u00DF\u25A0");
  EXPECT_EQ(dos_name_to_wide(std::string("AB\0CD", 5)), L"AB");
  std::string back = "unchanged";
  EXPECT_FALSE(wide_to_dos_name(L"\u20AC.DBF", &back));
}

// The bytes of a name are its characters in code page 437 on the disk, and
// find first gives them back; an entry no DOS name can spell is passed over.
TEST(WindowsPlatformTest, NamesAreCodePage437OnTheDisk) {
  Directory dir;
  WindowsPlatform dos;
  Handle handle = kNoHandle;
  ASSERT_EQ(dos.create(dir.path("\x80"
                                "BC.DBF"),
                       0, &handle),
            dos::kOk);
  ASSERT_EQ(dos.close(handle), dos::kOk);
  EXPECT_EQ(dir.list(), std::vector<std::wstring>{L"\u00C7BC.DBF"});
  HANDLE euro = CreateFileW(dir.wide(L"\u20AC.DAT").c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(euro, INVALID_HANDLE_VALUE);
  CloseHandle(euro);
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  ASSERT_EQ(dos.find_first(dir.path("*.DBF"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName),
               "\x80"
               "BC.DBF");
  ASSERT_EQ(dos.find_first(dir.path("\x80"
                                    "bc.dbf"),
                           0),
            dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName),
               "\x80"
               "BC.DBF");
  EXPECT_EQ(dos.find_first(dir.path("*.DAT"), 0), dos::kNoMoreFiles);
  dos.set_dta(nullptr);
}

// A colon belongs after a drive letter only; anywhere else (where NTFS
// would take it for the name of another stream of a file) the name is
// refused, and nothing is made.
TEST(WindowsPlatformTest, AColonOnlyAfterADriveLetter) {
  Directory dir;
  WindowsPlatform dos;
  dir.write("T.DBF", "table");
  Handle handle = kNoHandle;
  for (const char* name : {"T.DBF:STREAM", "T.DBF::$DATA", "NEW.DBF:X"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos.create(dir.path(name), 0, &handle), dos::kPathNotFound);
    EXPECT_EQ(dos.create_new(dir.path(name), 0, &handle), dos::kPathNotFound);
    EXPECT_EQ(dos.open(dir.path(name), 0, &handle), dos::kPathNotFound);
    EXPECT_EQ(handle, kNoHandle);
  }
  EXPECT_EQ(dir.list(), std::vector<std::wstring>{L"T.DBF"});
  EXPECT_EQ(dir.read("T.DBF"), "table");
  // The test directory's own name begins with its drive.
  ASSERT_EQ(dir.path("T.DBF")[1], ':');
  ASSERT_EQ(dos.open(dir.path("t.dbf"), 0, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
}

// What the services answer for `name`, one after another, as one line:
// open in each access and in deny-none sharing, and find first with mask 0
// and with every mask bit; with `writes` also create, create new, remove,
// a rename from `name` to `free`, one from `file` onto `name`, and an
// exchange onto `name` of a file claimed under `free`, removed again.
std::string service_answers(const std::string& name, bool writes,
                            const std::string& file, const std::string& free) {
  WindowsPlatform dos;
  std::string line;
  Handle handle = kNoHandle;
  // A handle that a service gave shows in the line, and is closed again.
  auto note = [&](const char* service, uint16_t code) {
    if (!line.empty()) line += ", ";
    line.append(service).append(" ").append(std::to_string(code));
    if (handle != kNoHandle) {
      line += " and a handle";
      dos.close(handle);
      handle = kNoHandle;
    }
  };
  for (uint8_t mode : {0x00, 0x01, 0x02, 0x40}) {
    note("open", dos.open(name, mode, &handle));
  }
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  note("find", dos.find_first(name, 0));
  note("find all", dos.find_first(name, 0x3F));
  dos.set_dta(nullptr);
  if (!writes) return line;
  note("create", dos.create(name, 0, &handle));
  note("create new", dos.create_new(name, 0, &handle));
  note("remove", dos.remove(name));
  note("rename from", dos.rename(name, free));
  note("rename onto", dos.rename(file, name));
  if (dos.create_new(free, 0, &handle) == dos::kOk) dos.close(handle);
  handle = kNoHandle;
  bool kept = true;
  note("exchange onto", dos.exchange(free, name, &kept));
  if (kept) line += " and kept";
  dos.remove(free);
  return line;
}

// `work`'s answer, worked out on a thread of its own; "still waiting" when
// it has not come within a minute (a loaded machine under Wine takes
// seconds; a service that waits on a device never answers), so that such a
// service fails the test rather than holding the run up. Such a thread is
// left behind, holding only what `work` holds, and ends with the process.
std::string answer_within(std::function<std::string()> work) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> coming = answer->get_future();
  std::thread([answer, work] { answer->set_value(work()); }).detach();
  if (coming.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return "still waiting";
  }
  return coming.get();
}

// A name Windows takes as a device names no file, in whatever directory: no
// service opens the device (AUX and COM1 would wait, CON read the
// keyboard), each answers as for a name without a file it may use, and no
// run waits. A directory's own entry under such a name (as another system
// makes one) is passed over too.
TEST(WindowsPlatformTest, ADeviceNameIsNoFile) {
  Directory dir;
  dir.write("T.DBF", "table");
  // The \\?\ form takes the name as it stands, device or not; the entry
  // is removed in that form too, before the directory is, as its plain name
  // would reach the device.
  struct Entry {
    std::wstring name;
    ~Entry() { DeleteFileW(name.c_str()); }
  } entry{dir.wide(L"NUL.DDF")};
  entry.name.insert(0, L"\\\\?\\");
  HANDLE made = CreateFileW(entry.name.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(made);
  ASSERT_EQ(dir.list(), (std::vector<std::wstring>{L"NUL.DDF", L"T.DBF"}));
  const std::string reads =
      "open 2, open 2, open 2, open 2, find 18, find all 18";
  const std::string all = reads +
                          ", create 5, create new 80, remove 2, rename from "
                          "2, rename onto 5, exchange onto 5";
  const char* const devices[] = {
      "NUL",         "nul",        "Nul.ddf",  "nul.",    "NUL .DDF",
      "NUL.DDF.",    "NUL.DDF  ",  "AUX",      "aux.dbf", "COM1",
      "com9.dbt",    "LPT1",       "Lpt9.txt", "PRN",     "prn.DBF",
      "CON",         "con.ddf",    "CONIN$",   "conout$", "COM\xFD",
      "lpt\xFD.DDF", "NUL.TAR.GZ",
  };
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    const std::string name = dir.path(device);
    const std::string file = dir.path("T.DBF");
    const std::string free = dir.path("MOVED.DBF");
    EXPECT_EQ(
        answer_within([=] { return service_answers(name, true, file, free); }),
        all);
    // As the tool names its definition, in the working directory.
    const std::string bare = device;
    EXPECT_EQ(
        answer_within([=] { return service_answers(bare, false, "", ""); }),
        reads);
  }
  EXPECT_EQ(dir.list(), (std::vector<std::wstring>{L"NUL.DDF", L"T.DBF"}));
  EXPECT_EQ(dir.read("T.DBF"), "table");
  WindowsPlatform dos;
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  EXPECT_EQ(dos.find_first(dir.path("*.DDF"), 0), dos::kNoMoreFiles);
  ASSERT_EQ(dos.find_first(dir.path("*"), 0), dos::kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(area + kFindEntryName), "T.DBF");
  dos.set_dta(nullptr);
}

// The read-only attribute is the file's own: the platform refuses what DOS
// refuses for it whatever the account may do, find first shows it, and
// clearing it makes the file writable again.
TEST(WindowsPlatformTest, ReadOnlyAttributeIsTheFilesOwn) {
  Directory dir;
  WindowsPlatform dos;
  dir.write("RO.DBF", "locked");
  dir.write("NEW.DBF", "new");
  const std::wstring locked = dir.wide(L"RO.DBF");
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  Handle handle = kNoHandle;
  EXPECT_EQ(dos.open(dir.path("ro.dbf"), 2, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.open(dir.path("RO.DBF"), 1, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.create(dir.path("RO.DBF"), 0, &handle), dos::kAccessDenied);
  EXPECT_EQ(dos.remove(dir.path("RO.DBF")), dos::kAccessDenied);
  EXPECT_EQ(dos.rename(dir.path("NEW.DBF"), dir.path("RO.DBF")),
            dos::kAccessDenied);
  EXPECT_EQ(dir.read("RO.DBF"), "locked");
  uint8_t area[kFindEntrySize];
  dos.set_dta(area);
  ASSERT_EQ(dos.find_first(dir.path("RO.DBF"), 0), dos::kOk);
  EXPECT_EQ(area[kFindEntryAttribute] & kAttrReadOnly, kAttrReadOnly);
  dos.set_dta(nullptr);

  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(dos.open(dir.path("RO.DBF"), 2, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);

  // Create with the attribute sets it on the file made.
  ASSERT_EQ(dos.create(dir.path("MADE.DBF"), kAttrReadOnly, &handle), dos::kOk);
  EXPECT_EQ(dos.close(handle), dos::kOk);
  EXPECT_NE(GetFileAttributesW(dir.wide(L"MADE.DBF").c_str()) &
                FILE_ATTRIBUTE_READONLY,
            0u);
}

// Handles are small numbers: files from 5 on, the lowest free number first,
// and a closed standard handle keeps its number (and then reads as empty).
TEST(WindowsPlatformTest, HandlesAreSmallNumbers) {
  Directory dir;
  WindowsPlatform dos;
  dir.write("A.DBF", "a");
  Handle first = kNoHandle;
  Handle second = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("A.DBF"), 0, &first), dos::kOk);
  ASSERT_EQ(dos.open(dir.path("A.DBF"), 0, &second), dos::kOk);
  EXPECT_GE(first, 5);
  EXPECT_GT(second, first);
  ASSERT_EQ(dos.close(first), dos::kOk);
  Handle again = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("A.DBF"), 0, &again), dos::kOk);
  EXPECT_EQ(again, first);
  EXPECT_EQ(dos.close(again), dos::kOk);
  EXPECT_EQ(dos.close(second), dos::kOk);
  char byte = 0;
  uint16_t done = 9;
  for (Handle never : {Handle(3), Handle(4)}) {
    EXPECT_EQ(dos.read(never, &byte, 1, &done), dos::kInvalidHandle);
    EXPECT_EQ(dos.close(never), dos::kInvalidHandle);
  }
  EXPECT_EQ(dos.close(0), dos::kOk);
  EXPECT_EQ(dos.read(0, &byte, 1, &done), dos::kOk);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(dos.open(dir.path("A.DBF"), 0, &again), dos::kOk);
  EXPECT_GE(again, 5);
  EXPECT_EQ(dos.close(again), dos::kOk);
}

// Platforms of several threads claim the same names at once: each name goes
// to exactly one of them, and every other is told 80.
TEST(WindowsPlatformTest, CreateNewRacesHaveOneWinnerEach) {
  Directory dir;
  constexpr int kContenders = 8;
  // Every name's winner keeps its claim to the end: no more names than the
  // record of claims holds at once.
  constexpr int kNames = 12;
  std::atomic<int> winners[kNames] = {};
  std::atomic<int> refusals{0};
  std::atomic<int> other_codes{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> contenders;
  contenders.reserve(kContenders);
  for (int c = 0; c < kContenders; ++c) {
    contenders.emplace_back([&] {
      WindowsPlatform dos;
      while (!go.load()) std::this_thread::yield();
      for (int n = 0; n < kNames; ++n) {
        Handle handle = kNoHandle;
        const uint16_t code = dos.create_new(
            dir.path("~STR" + std::to_string(1000 + n) + ".TMP"), 0, &handle);
        if (code == dos::kOk) {
          ++winners[n];
          uint16_t done = 0;
          dos.write(handle, "won", 3, &done);
          dos.close(handle);
        } else if (code == dos::kFileExists && handle == kNoHandle) {
          ++refusals;
        } else {
          ++other_codes;
        }
      }
    });
  }
  go.store(true);
  for (std::thread& contender : contenders) contender.join();
  for (int n = 0; n < kNames; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(winners[n].load(), 1);
    EXPECT_EQ(dir.read("~STR" + std::to_string(1000 + n) + ".TMP"), "won");
  }
  EXPECT_EQ(refusals.load(), (kContenders - 1) * kNames);
  EXPECT_EQ(other_codes.load(), 0);
  forget_claimed_files();
}

// Compatibility mode shares the file as Linux does: another handle of
// another platform reads what one writes, and the file can be erased or
// renamed while it is open. The deny modes refuse the opens they forbid
// with 32, both ways, until the handle is closed.
TEST(WindowsPlatformTest, SharingIsWhatTheDosModeAllows) {
  Directory dir;
  WindowsPlatform dos;
  WindowsPlatform other;
  dir.write("SHARED.DBF", "0123");
  Handle writer = kNoHandle;
  Handle reader = kNoHandle;
  ASSERT_EQ(dos.open(dir.path("SHARED.DBF"), 2, &writer), dos::kOk);
  ASSERT_EQ(other.open(dir.path("shared.dbf"), 0, &reader), dos::kOk);
  uint16_t done = 0;
  ASSERT_EQ(dos.write(writer, "ab", 2, &done), dos::kOk);
  char buffer[8] = {};
  ASSERT_EQ(other.read(reader, buffer, sizeof buffer, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "ab23");
  EXPECT_EQ(dos.rename(dir.path("SHARED.DBF"), dir.path("MOVED.DBF")),
            dos::kOk);
  EXPECT_EQ(other.remove(dir.path("MOVED.DBF")), dos::kOk);
  EXPECT_EQ(dos.close(writer), dos::kOk);
  EXPECT_EQ(other.close(reader), dos::kOk);
  EXPECT_EQ(dir.list(), std::vector<std::wstring>{});

  dir.write("DENY.DBF", "x");
  const struct {
    int line;
    uint8_t held;   // the mode of the handle held open
    uint8_t asked;  // the mode of the second open
    uint16_t code;
  } rows[] = {
      {__LINE__, 0x10, 0x00, dos::kSharingViolation},  // deny all
      {__LINE__, 0x10, 0x40, dos::kSharingViolation},
      {__LINE__, 0x20, 0x00, dos::kOk},  // deny write: reading is shared
      {__LINE__, 0x20, 0x01, dos::kSharingViolation},
      {__LINE__, 0x30, 0x00, dos::kSharingViolation},  // deny read
      {__LINE__, 0x30, 0x01, dos::kOk},
      {__LINE__, 0x40, 0x02, dos::kOk},  // deny none
      {__LINE__, 0x42, 0x02, dos::kOk},
      {__LINE__, 0x02, 0x00, dos::kOk},  // compatibility
      // A second open that denies writing to a handle that writes.
      {__LINE__, 0x02, 0x20, dos::kSharingViolation},
      // Sharing values DOS does not define count as compatibility.
      {__LINE__, 0x52, 0x72, dos::kOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Handle held = kNoHandle;
    ASSERT_EQ(dos.open(dir.path("DENY.DBF"), row.held, &held), dos::kOk);
    Handle second = kNoHandle;
    EXPECT_EQ(other.open(dir.path("DENY.DBF"), row.asked, &second), row.code);
    if (second != kNoHandle) {
      EXPECT_EQ(other.close(second), dos::kOk);
    }
    EXPECT_EQ(dos.close(held), dos::kOk);
    ASSERT_EQ(other.open(dir.path("DENY.DBF"), row.asked, &second), dos::kOk);
    EXPECT_EQ(other.close(second), dos::kOk);
  }
}

// A file held open cannot be replaced on Windows: a rename onto it waits a
// moment for the file to be let go, then fails, and both names keep their
// files, untouched.
TEST(WindowsPlatformTest, AReplaceWaitsForAMomentaryOpen) {
  Directory dir;
  WindowsPlatform dos;
  dir.write("NEW.TMP", "new");
  dir.write("T.DBF", "old");
  HANDLE held =
      CreateFileW(dir.wide(L"T.DBF").c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread letting_go([&] {
    Sleep(20);
    CloseHandle(held);
  });
  EXPECT_EQ(dos.rename(dir.path("NEW.TMP"), dir.path("T.DBF")), dos::kOk);
  letting_go.join();
  EXPECT_EQ(dir.list(), std::vector<std::wstring>{L"T.DBF"});
  EXPECT_EQ(dir.read("T.DBF"), "new");
}

TEST(WindowsPlatformTest, AReplaceThatCannotBeMadeLeavesBothFiles) {
  Directory dir;
  WindowsPlatform dos;
  dir.write("NEW.TMP", "new");
  dir.write("T.DBF", "old");
  HANDLE held =
      CreateFileW(dir.wide(L"T.DBF").c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const uint16_t code = dos.rename(dir.path("NEW.TMP"), dir.path("T.DBF"));
  CloseHandle(held);
  EXPECT_TRUE(code == dos::kAccessDenied || code == dos::kSharingViolation)
      << code;
  EXPECT_EQ(dir.read("NEW.TMP"), "new");
  EXPECT_EQ(dir.read("T.DBF"), "old");
  ASSERT_EQ(dos.rename(dir.path("NEW.TMP"), dir.path("t.dbf")), dos::kOk);
  EXPECT_EQ(dir.list(), std::vector<std::wstring>{L"T.DBF"});
  EXPECT_EQ(dir.read("T.DBF"), "new");
}

TEST(WindowsPlatformTest, ClockIsTheLocalClock) {
  WindowsPlatform dos;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME before;
    GetLocalTime(&before);
    const DosDate date = dos.date();
    const DosTime time = dos.time();
    SYSTEMTIME after;
    GetLocalTime(&after);
    // Read again should a minute have turned meanwhile.
    if (before.wMinute != after.wMinute) continue;
    EXPECT_EQ(date.year, after.wYear);
    EXPECT_EQ(date.month, after.wMonth);
    EXPECT_EQ(date.day, after.wDay);
    EXPECT_EQ(time.hour, after.wHour);
    EXPECT_EQ(time.minute, after.wMinute);
    EXPECT_GE(time.second, before.wSecond);
    EXPECT_LE(time.second, after.wSecond);
    return;
  }
  FAIL() << "the minute kept turning";
}

TEST(WindowsPlatformTest, CurrentPlatformDefaultsToWindows) {
  EXPECT_NE(dynamic_cast<WindowsPlatform*>(&current()), nullptr);
  WindowsPlatform other;
  set_current(&other);
  EXPECT_EQ(&current(), &other);
  set_current(nullptr);
  EXPECT_NE(dynamic_cast<WindowsPlatform*>(&current()), nullptr);
}

}  // namespace
}  // namespace strux::platform
