#include "platform/windows_platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_names.h"
#include "platform/dos_names.h"
#include "platform/native_platform.h"
#include "platform/read_window.h"

namespace strux::platform {
namespace {

// The claimed temporaries: a handful at a time (the structure table, a new
// table and its memo file), each by its full name, with a handle of the
// file held while the claim lasts, so that its identity cannot be given to
// another file (a file system under Wine reuses the numbers of files
// deleted). The handle shares everything, so it stands in no one's way.
// The control handler removes the files from another thread, so a slot is
// taken (busy) before its name is written or read or its handle closed, and
// only a taken slot is removed.
constexpr int kClaimSlots = 8;
constexpr std::size_t kClaimPathSize = 4096 + 16;
enum SlotState : int { kSlotFree, kSlotBusy, kSlotTaken };
wchar_t claim_paths[kClaimSlots][kClaimPathSize];
HANDLE claim_pins[kClaimSlots];
std::atomic<int> claim_state[kClaimSlots];

bool same_name(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

void close_pin(HANDLE pin) {
  if (pin != nullptr) CloseHandle(pin);
}

// Notes the claim of `path`, held by `pin` (which the record then owns).
void note_claim(const std::wstring& path, HANDLE pin) {
  if (path.size() < kClaimPathSize) {
    for (int slot = 0; slot < kClaimSlots; ++slot) {
      int expected = kSlotFree;
      if (!claim_state[slot].compare_exchange_strong(expected, kSlotBusy)) {
        continue;
      }
      std::memcpy(claim_paths[slot], path.c_str(),
                  (path.size() + 1) * sizeof(wchar_t));
      claim_pins[slot] = pin;
      claim_state[slot].store(kSlotTaken);
      return;
    }
  }
  close_pin(pin);
}

// Forgets the claim of `path`; true when there was one, with its handle in
// `*pin` for the caller to close or hand back. Called before the file is
// removed or renamed: once the name is free, another run may claim it, and
// the handler must not remove that run's file.
bool forget_claim(const std::wstring& path, HANDLE* pin) {
  bool claimed = false;
  *pin = nullptr;
  for (int slot = 0; slot < kClaimSlots; ++slot) {
    int expected = kSlotTaken;
    if (!claim_state[slot].compare_exchange_strong(expected, kSlotBusy)) {
      continue;
    }
    const bool same = same_name(path, claim_paths[slot]);
    if (same) {
      claimed = true;
      close_pin(*pin);
      *pin = claim_pins[slot];
      claim_pins[slot] = nullptr;
    }
    claim_state[slot].store(same ? kSlotFree : kSlotTaken);
  }
  return claimed;
}

void forget_claim(const std::wstring& path) {
  HANDLE pin = nullptr;
  forget_claim(path, &pin);
  close_pin(pin);
}

// The claims of every platform of the process, with the identities the
// services check; the slots above hold what the control handler needs.
std::vector<WindowsPlatform::Claim>& claim_list() {
  static std::vector<WindowsPlatform::Claim> list;
  return list;
}

// Held by a run while it changes which names hold its files, and by the
// control handler before it stops the run's thread: a second event never
// finds a placing half done.
std::recursive_mutex& placing() {
  static std::recursive_mutex lock;
  return lock;
}

// Deletes the file at `path`, a read-only one too: a claimed file is the
// run's own.
bool delete_own_file(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(path) != 0;
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the DOS sharing mode (bits 4-6) lets other opens do.
DWORD share_of(uint8_t mode) {
  switch ((mode >> 4) & 0x07) {
    case 1:  // deny all
      return 0;
    case 2:  // deny write
      return FILE_SHARE_READ;
    case 3:  // deny read
      return FILE_SHARE_WRITE;
    default:  // compatibility, deny none
      return kShareAll;
  }
}

// The access of the three DOS access values.
constexpr DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE,
                             GENERIC_READ | GENERIC_WRITE};

// The handles of the process. 0-2 are the standard handles, 3 and 4 are
// never given, files take the lowest free number from 5 on.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kHandleNumbers =
    std::size_t(std::numeric_limits<Handle>::max()) + 1;

struct OpenFile {
  HANDLE handle = nullptr;  // none: the number is free
  bool readable = false;
  bool writable = false;
  // A disk file, whose position the platform keeps; a device or a pipe
  // uses the system's.
  bool disk = false;
  int64_t position = 0;
  // Bytes of a disk file as of `generation`, for the reads at its position.
  ReadWindow window;
  uint64_t generation = 0;
};

// Bumped by every write and cut through any handle of the process: a
// handle's window is trusted only while the generation it was filled in is
// this one, so all handles of the process agree on the file.
std::atomic<uint64_t> write_generation{0};

// Every number's entry, made before the program runs (all zero bytes, so
// they cost no room in the program file). Numbers are given and taken back
// under the lock, so platforms of several threads never share one; the
// entry of a number given out is its holder's alone.
OpenFile open_file_table[kHandleNumbers];
std::mutex handle_numbers;
// A standard handle closed through the platform reads as empty and takes
// every write, as the null device would.
bool standard_closed[3] = {};

OpenFile* open_file(Handle handle) {
  if (handle < kFirstFileHandle) return nullptr;
  OpenFile& file = open_file_table[std::size_t(handle)];
  return file.handle != nullptr ? &file : nullptr;
}

bool is_standard(Handle handle) { return handle >= 0 && handle <= 2; }

// The system's handle behind standard handle 0, 1 or 2; nullptr when the
// process has none or the platform closed it.
HANDLE standard_handle(Handle handle) {
  if (standard_closed[handle]) return nullptr;
  static constexpr DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                     STD_ERROR_HANDLE};
  HANDLE system = GetStdHandle(kWhich[handle]);
  return system == INVALID_HANDLE_VALUE ? nullptr : system;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The name as Windows is handed it: cut at its first NUL byte, `/` as `\`,
// and a run of separators as one (but the two that begin a network name).
// Returns 0, or the DOS code of a name DOS refuses.
uint16_t windows_name(const std::string& name, std::string* normal) {
  const std::string_view given(name.c_str());
  if (given.empty()) return dos::kFileNotFound;
  const DosPath path = split_dos_path(given);
  if (given.size() > kMaxNameLength) return dos::kPathNotFound;
  for (const std::string& component : path.components) {
    if (component.size() > kMaxComponentLength) return dos::kPathNotFound;
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == ':' && !(i == 1 && is_dos_letter(given[0]))) {
      return dos::kPathNotFound;
    }
  }
  normal->clear();
  for (std::size_t i = 0; i < given.size(); ++i) {
    const bool separator = is_separator(given[i]);
    if (separator && i > 1 && is_separator(given[i - 1])) continue;
    normal->push_back(separator ? '\\' : given[i]);
  }
  return dos::kOk;
}

uint16_t windows_name(const std::string& name, std::wstring* wide) {
  std::string normal;
  if (uint16_t code = windows_name(name, &normal); code != dos::kOk) {
    return code;
  }
  *wide = dos_name_to_wide(normal);
  return dos::kOk;
}

// The directory part of a Windows name, up to and with its last separator
// or drive colon; empty for a name in the working directory.
std::wstring directory_part(const std::wstring& wide) {
  const std::size_t at = wide.find_last_of(L"\\:");
  return at == std::wstring::npos ? std::wstring() : wide.substr(0, at + 1);
}

// 0 and the entry's attributes, or the DOS code that says why there is
// none: 2 for a missing entry in an existing directory, 3 for a missing
// directory.
uint16_t attributes_of(const std::wstring& wide, DWORD* attributes) {
  *attributes = GetFileAttributesW(wide.c_str());
  if (*attributes != INVALID_FILE_ATTRIBUTES) return dos::kOk;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_NAME) return map_win32_error(error);
  // A name Windows cannot take (wildcards, characters it refuses) names no
  // entry; the directory part says whether it is the file or the path
  // that is missing.
  const std::wstring directory = directory_part(wide);
  if (directory.empty()) return dos::kFileNotFound;
  const DWORD parent = GetFileAttributesW(directory.c_str());
  return parent != INVALID_FILE_ATTRIBUTES &&
                 (parent & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? dos::kFileNotFound
             : dos::kPathNotFound;
}

std::wstring full_path(const std::wstring& wide) {
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

// Which file an entry is: the same volume and file index is the same file.
struct Identity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// The identity of the entry at `wide`, found without following a reparse
// point when `follow` is false; false when there is none to open.
bool identity_at(const std::wstring& wide, bool follow, Identity* identity,
                 DWORD* attributes = nullptr) {
  HANDLE handle = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return false;
  *identity = identity_of(info);
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return true;
}

// Makes `system` a handle of the process. Returns 0, or 4 when every
// number of the 16-bit range is taken (the system handle is then closed).
uint16_t adopt(HANDLE system, int access, Handle* handle) {
  const bool disk = GetFileType(system) == FILE_TYPE_DISK;
  std::lock_guard<std::mutex> lock(handle_numbers);
  std::size_t number = kFirstFileHandle;
  while (number < kHandleNumbers && open_file_table[number].handle != nullptr) {
    ++number;
  }
  if (number == kHandleNumbers) {
    CloseHandle(system);
    return dos::kTooManyOpenFiles;
  }
  OpenFile& file = open_file_table[number];
  file.handle = system;
  file.readable = access != 1;
  file.writable = access != 0;
  file.disk = disk;
  file.position = 0;
  *handle = Handle(number);
  return dos::kOk;
}

// Gives the number of `file` back.
void release_number(OpenFile* file) {
  std::lock_guard<std::mutex> lock(handle_numbers);
  *file = OpenFile();
}

// The system's handle and access behind `handle`, standard ones included.
struct Target {
  HANDLE system = nullptr;
  OpenFile* file = nullptr;  // null for a standard handle
};

bool target_of(Handle handle, Target* target) {
  if (is_standard(handle)) {
    target->system = standard_handle(handle);
    target->file = nullptr;
    return true;
  }
  target->file = open_file(handle);
  if (target->file == nullptr) return false;
  target->system = target->file->handle;
  return true;
}

OVERLAPPED at_offset(int64_t position) {
  OVERLAPPED overlapped{};
  overlapped.Offset = DWORD(uint64_t(position));
  overlapped.OffsetHigh = DWORD(uint64_t(position) >> 32);
  return overlapped;
}

EntryInfo entry_info(const WIN32_FIND_DATAW& found) {
  EntryInfo info;
  info.attribute = uint8_t(found.dwFileAttributes &
                           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_ARCHIVE));
  info.size = found.nFileSizeHigh != 0 ? std::numeric_limits<uint32_t>::max()
                                       : uint32_t(found.nFileSizeLow);
  FILETIME local;
  SYSTEMTIME changed;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &changed)) {
    info.dos_time =
        pack_dos_time({uint8_t(changed.wHour), uint8_t(changed.wMinute),
                       uint8_t(changed.wSecond), 0});
    info.dos_date = pack_dos_date(
        {changed.wYear, uint8_t(changed.wMonth), uint8_t(changed.wDay)});
  }
  return info;
}

// A file that some process holds open cannot be replaced on Windows, where
// Linux replaces it: another run that looks at a table for a moment (the
// store opens an existing memo file to see that it may replace it) would
// make this run's rename fail. So a replace refused so is tried again for a
// while, as long as such a look lasts; a file held open for longer is
// still refused.
constexpr int kReplaceTries = 50;
constexpr DWORD kReplacePauseMilliseconds = 10;

bool replace_file(const std::wstring& from, const std::wstring& to,
                  bool replacing) {
  for (int tried = 1;; ++tried) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (!replacing || tried == kReplaceTries ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      SetLastError(error);
      return false;
    }
    Sleep(kReplacePauseMilliseconds);
  }
}

}  // namespace

uint16_t map_win32_error(unsigned long error) {
  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
  constexpr DWORD kDiskQuotaExceeded = 1295;
  if ((error >= 1 && error <= 88) || error == ERROR_NEGATIVE_SEEK) {
    return uint16_t(error);
  }
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case kDiskQuotaExceeded:
      return dos::kHandleDiskFull;
    case ERROR_ALREADY_EXISTS:
      return dos::kFileExists;
    case ERROR_INVALID_NAME:
      return dos::kFileNotFound;
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return dos::kPathNotFound;
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return dos::kAccessDenied;
    case ERROR_BUSY:
      return dos::kSharingViolation;
    case ERROR_NOT_ENOUGH_QUOTA:
      return dos::kInsufficientMemory;
    default:
      return dos::kGeneralFailure;
  }
}

std::wstring dos_name_to_wide(const std::string& name) {
  const std::string_view bytes(name.c_str());
  if (bytes.empty()) return std::wstring();
  // Code page 437 gives one UTF-16 unit for every byte.
  std::wstring wide(bytes.size(), L'\0');
  const int made = MultiByteToWideChar(437, 0, bytes.data(), int(bytes.size()),
                                       wide.data(), int(wide.size()));
  wide.resize(std::size_t(std::max(made, 0)));
  return wide;
}

bool wide_to_dos_name(const std::wstring& wide, std::string* name) {
  name->clear();
  if (wide.empty()) return true;
  std::string bytes(wide.size() * 2, '\0');
  BOOL lost = FALSE;
  const int made = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       int(wide.size()), bytes.data(),
                                       int(bytes.size()), nullptr, &lost);
  if (made <= 0 || lost) return false;
  bytes.resize(std::size_t(made));
  *name = std::move(bytes);
  return true;
}

std::string command_word_to_dos(const std::wstring& word) {
  if (word.empty()) return std::string();
  std::string bytes(word.size() * 2, '\0');
  const int made = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, word.data(),
                                       int(word.size()), bytes.data(),
                                       int(bytes.size()), "|", nullptr);
  bytes.resize(std::size_t(std::max(made, 0)));
  return bytes;
}

uint16_t WindowsPlatform::fail_win32() {
  return fail(map_win32_error(GetLastError()));
}

const WindowsPlatform::Claim* WindowsPlatform::find_claim(
    const std::wstring& wide) {
  if (claim_list().empty()) return nullptr;
  const std::wstring full = full_path(wide);
  for (const Claim& claim : claim_list()) {
    if (claim.owner == this && same_name(full, claim.path.c_str())) {
      return &claim;
    }
  }
  return nullptr;
}

// The claims of a platform end with it, and their files are let go.
WindowsPlatform::~WindowsPlatform() {
  EndingSignalsHeld held;
  std::erase_if(claim_list(), [&](const Claim& claim) {
    if (claim.owner != this) return false;
    forget_claim(claim.path);
    return true;
  });
}

void WindowsPlatform::end_claim(const Claim* claim) {
  std::vector<Claim>& list = claim_list();
  list.erase(list.begin() + (claim - list.data()));
}

uint16_t WindowsPlatform::open_claimed(const Claim& claim, int access,
                                       Handle* handle) {
  HANDLE system =
      CreateFileW(claim.path.c_str(), kAccess[access], kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_TOO_MANY_OPEN_FILES ||
        error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
      return fail(map_win32_error(error));
    }
    return fail(dos::kAccessDenied);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same =
      GetFileInformationByHandle(system, &info) != 0 &&
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      identity_of(info) == Identity{claim.volume, claim.index};
  // The read-only attribute refuses writing, as for every file.
  if (!same ||
      (access != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    CloseHandle(system);
    return fail(dos::kAccessDenied);
  }
  if (uint16_t code = adopt(system, access, handle); code != dos::kOk) {
    return fail(code);
  }
  return dos::kOk;
}

uint16_t WindowsPlatform::open(const std::string& name, uint8_t mode,
                               Handle* handle) {
  *handle = kNoHandle;
  const int access = mode & 0x07;
  if (access > 2) return fail(dos::kInvalidAccessCode);
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  if (is_windows_device_name(name.c_str())) return fail(dos::kFileNotFound);
  if (const Claim* claim = find_claim(wide)) {
    return open_claimed(*claim, access, handle);
  }
  DWORD attributes = 0;
  if (uint16_t code = attributes_of(wide, &attributes); code != dos::kOk) {
    return fail(code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(dos::kAccessDenied);
  }
  if (access != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return fail(dos::kAccessDenied);
  }
  HANDLE system =
      CreateFileW(wide.c_str(), kAccess[access], share_of(mode), nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) return fail_win32();
  if (uint16_t code = adopt(system, access, handle); code != dos::kOk) {
    return fail(code);
  }
  return dos::kOk;
}

namespace {
// Empties the file of a handle just opened by create; a file that holds
// nothing is left as it is.
bool empty_created(HANDLE system) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(system, &size)) return false;
  if (size.QuadPart == 0) return true;
  // Every handle's window of the file goes stale with the cut.
  ++write_generation;
  LARGE_INTEGER start{};
  return SetFilePointerEx(system, start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(system);
}
}  // namespace

uint16_t WindowsPlatform::create(const std::string& name, uint8_t attributes,
                                 Handle* handle) {
  *handle = kNoHandle;
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  // A device in the way is no file to replace.
  if (is_windows_device_name(name.c_str())) return fail(dos::kAccessDenied);
  if (const Claim* claim = find_claim(wide)) {
    if (uint16_t code = open_claimed(*claim, 2, handle); code != dos::kOk) {
      return code;
    }
    if (!empty_created(open_file(*handle)->handle)) {
      const uint16_t code = fail_win32();
      close(*handle);
      *handle = kNoHandle;
      return code;
    }
    return dos::kOk;
  }
  DWORD existing = 0;
  const uint16_t found = attributes_of(wide, &existing);
  if (found == dos::kOk &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return fail(dos::kAccessDenied);
  }
  if (found != dos::kOk && found != dos::kFileNotFound) return fail(found);
  HANDLE system =
      CreateFileW(wide.c_str(), kAccess[2], kShareAll, nullptr, OPEN_ALWAYS,
                  (attributes & kAttrReadOnly) != 0 ? FILE_ATTRIBUTE_READONLY
                                                    : FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (system == INVALID_HANDLE_VALUE) return fail_win32();
  // Nor is a device under a name the rule does not know.
  if (GetFileType(system) != FILE_TYPE_DISK) {
    CloseHandle(system);
    return fail(dos::kAccessDenied);
  }
  if (!empty_created(system)) {
    const uint16_t code = fail_win32();
    CloseHandle(system);
    return code;
  }
  if (uint16_t code = adopt(system, 2, handle); code != dos::kOk) {
    return fail(code);
  }
  return dos::kOk;
}

uint16_t WindowsPlatform::create_new(const std::string& name,
                                     uint8_t attributes, Handle* handle) {
  *handle = kNoHandle;
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  // A device answers to every name of its own: taken.
  if (is_windows_device_name(name.c_str())) return fail(dos::kFileExists);
  const DosPath path = split_dos_path(name.c_str());
  if (path.components.empty() || path.ends_with_separator) {
    // A name that is a directory as a whole exists, or its directory part
    // is missing.
    DWORD ignored = 0;
    const uint16_t code = attributes_of(wide, &ignored);
    return fail(code == dos::kOk             ? dos::kFileExists
                : code == dos::kFileNotFound ? dos::kPathNotFound
                                             : code);
  }
  // From the create to its record no control event ends the run, so no
  // file made is ever off the record.
  EndingSignalsHeld held;
  HANDLE system =
      CreateFileW(wide.c_str(), kAccess[2], kShareAll, nullptr, CREATE_NEW,
                  (attributes & kAttrReadOnly) != 0 ? FILE_ATTRIBUTE_READONLY
                                                    : FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory of that name is refused as access denied: the name is
    // taken all the same.
    DWORD ignored = 0;
    if (error == ERROR_ACCESS_DENIED &&
        attributes_of(wide, &ignored) == dos::kOk) {
      return fail(dos::kFileExists);
    }
    return fail(map_win32_error(error));
  }
  // So does a device under a name the rule does not know.
  if (GetFileType(system) != FILE_TYPE_DISK) {
    CloseHandle(system);
    return fail(dos::kFileExists);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(system, &info)) {
    const uint16_t code = fail_win32();
    CloseHandle(system);
    delete_own_file(wide.c_str());
    return code;
  }
  // The pin is an open of its own, reading attributes only: a handle
  // duplicated from this one would share its open file, and that would
  // hold an erase of the file back until the claim ends.
  HANDLE pin =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION pinned;
  if (pin == INVALID_HANDLE_VALUE) {
    pin = nullptr;
  } else if (!GetFileInformationByHandle(pin, &pinned) ||
             !(identity_of(pinned) == identity_of(info))) {
    CloseHandle(pin);
    pin = nullptr;
  }
  if (uint16_t code = adopt(system, 2, handle); code != dos::kOk) {
    close_pin(pin);
    delete_own_file(wide.c_str());
    return fail(code);
  }
  const std::wstring full = full_path(wide);
  if (const Claim* earlier = find_claim(full)) {
    forget_claim(earlier->path);
    end_claim(earlier);
  }
  note_claim(full, pin);
  const Identity made = identity_of(info);
  claim_list().push_back({full, made.volume, made.index, this});
  return dos::kOk;
}

uint16_t WindowsPlatform::close(Handle handle) {
  if (is_standard(handle)) {
    // The number stays taken, so that no file opened later receives it.
    standard_closed[handle] = true;
    return dos::kOk;
  }
  OpenFile* file = open_file(handle);
  if (file == nullptr) return fail(dos::kInvalidHandle);
  HANDLE system = file->handle;
  release_number(file);
  if (!CloseHandle(system)) return fail_win32();
  return dos::kOk;
}

namespace {
// The read of a disk file, served from its window: `*bytes` points at the
// `*done` bytes read, inside the window. Returns 0 or the DOS code.
uint16_t read_disk(OpenFile* file, uint16_t count, const char** bytes,
                   uint16_t* done) {
  *done = 0;
  if (!file->readable) return dos::kAccessDenied;
  const uint64_t now = write_generation.load();
  if (file->generation != now) {
    file->window.drop();
    file->generation = now;
  }
  if (!file->window.serves(file->position, count)) {
    DWORD n = 0;
    OVERLAPPED overlapped = at_offset(file->position);
    if (!ReadFile(file->handle, file->window.fill_area(),
                  DWORD(ReadWindow::kSize), &n, &overlapped)) {
      const DWORD error = GetLastError();
      // Past the end of the file: no bytes.
      if (error != ERROR_HANDLE_EOF) return map_win32_error(error);
      n = 0;
    }
    file->window.filled(file->position, std::size_t(n));
  }
  uint16_t n = count;
  *bytes = file->window.bytes_at(file->position, &n);
  file->position += n;
  *done = n;
  return dos::kOk;
}
}  // namespace

uint16_t WindowsPlatform::read(Handle handle, void* buffer, uint16_t count,
                               uint16_t* done) {
  *done = 0;
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  if (target.system == nullptr) return dos::kOk;
  OpenFile* file = target.file;
  if (file != nullptr && !file->readable) return fail(dos::kAccessDenied);
  if (file != nullptr && file->disk) {
    const char* bytes = nullptr;
    if (uint16_t code = read_disk(file, count, &bytes, done);
        code != dos::kOk) {
      return fail(code);
    }
    if (*done > 0) std::memcpy(buffer, bytes, *done);
    return dos::kOk;
  }
  DWORD n = 0;
  if (!ReadFile(target.system, buffer, count, &n, nullptr)) {
    const DWORD error = GetLastError();
    // The end of a pipe whose writer is gone: no bytes.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
      return dos::kOk;
    }
    return fail(map_win32_error(error));
  }
  *done = uint16_t(n);
  return dos::kOk;
}

bool WindowsPlatform::read_in_place(Handle handle, uint16_t count,
                                    const char** bytes, uint16_t* done,
                                    uint16_t* code) {
  OpenFile* file = open_file(handle);
  if (file == nullptr || !file->disk) return false;
  *code = read_disk(file, count, bytes, done);
  if (*code != dos::kOk) fail(*code);
  return true;
}

uint16_t WindowsPlatform::write(Handle handle, const void* buffer,
                                uint16_t count, uint16_t* done) {
  *done = 0;
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  OpenFile* file = target.file;
  if (file != nullptr && !file->writable) return fail(dos::kAccessDenied);
  if (target.system == nullptr) {
    *done = count;
    return dos::kOk;
  }
  if (file != nullptr && file->disk) {
    ++write_generation;
    if (count == 0) {
      // The cut at the position, which lengthens a file it lies beyond.
      LARGE_INTEGER at;
      at.QuadPart = file->position;
      if (!SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN) ||
          !SetEndOfFile(file->handle)) {
        return fail_win32();
      }
      return dos::kOk;
    }
    DWORD n = 0;
    OVERLAPPED overlapped = at_offset(file->position);
    if (!WriteFile(file->handle, buffer, count, &n, &overlapped)) {
      // Some bytes stored, then the disk filled: a short write.
      if (n == 0) return fail_win32();
    }
    file->position += n;
    *done = uint16_t(n);
    return dos::kOk;
  }
  // A zero-length write to a device does nothing.
  const char* bytes = static_cast<const char*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!WriteFile(target.system, bytes + total, DWORD(count - total), &n,
                   nullptr)) {
      if (total > 0) break;
      return fail_win32();
    }
    if (n == 0) break;
    total = uint16_t(total + n);
  }
  *done = total;
  return dos::kOk;
}

uint16_t WindowsPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                               uint32_t* position) {
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  OpenFile* file = target.file;
  if (file != nullptr && file->disk) {
    LARGE_INTEGER size{};
    if (origin == kSeekEnd && !GetFileSizeEx(file->handle, &size)) {
      return fail_win32();
    }
    uint32_t moved = 0;
    if (uint16_t code = seek_position(file->position, size.QuadPart, offset,
                                      origin, &moved);
        code != dos::kOk) {
      return fail(code);
    }
    file->position = moved;
    *position = moved;
    return dos::kOk;
  }
  if (origin > kSeekEnd) return fail(dos::kInvalidFunction);
  if (target.system == nullptr) {
    *position = 0;
    return dos::kOk;
  }
  static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER moved{};
  if (!SetFilePointerEx(target.system, distance, &moved, kMethod[origin])) {
    return fail_win32();
  }
  if (moved.QuadPart > int64_t(UINT32_MAX)) {
    if (origin == kSeekCur) {
      distance.QuadPart = -distance.QuadPart;
      SetFilePointerEx(target.system, distance, nullptr, FILE_CURRENT);
    }
    return fail(dos::kNegativeSeek);
  }
  *position = uint32_t(moved.QuadPart);
  return dos::kOk;
}

uint16_t WindowsPlatform::remove(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  if (is_windows_device_name(name.c_str())) return fail(dos::kFileNotFound);
  EndingSignalsHeld held;
  if (const Claim* claim = find_claim(wide)) {
    // The claim ends with its name. Only the very file claimed is removed:
    // whatever another has put in its place stays.
    const std::wstring claimed = claim->path;
    const Identity own{claim->volume, claim->index};
    end_claim(claim);
    forget_claim(claimed);
    Identity there;
    if (!identity_at(claimed, false, &there) || !(there == own)) {
      return fail(dos::kAccessDenied);
    }
    if (!delete_own_file(claimed.c_str())) return fail_win32();
    return dos::kOk;
  }
  DWORD attributes = 0;
  if (uint16_t code = attributes_of(wide, &attributes); code != dos::kOk) {
    return fail(code);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
      0) {
    return fail(dos::kAccessDenied);
  }
  forget_claim(full_path(wide));
  if (!DeleteFileW(wide.c_str())) return fail_win32();
  return dos::kOk;
}

uint16_t WindowsPlatform::rename_to_another_case(const std::wstring& from,
                                                 const std::wstring& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return fail_win32();
  const std::wstring leaf = to.substr(directory_part(to).size());
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return dos::kOk;
  FindClose(search);
  if (leaf == found.cFileName) return dos::kOk;
  // The move kept the old spelling (as Wine does): through a free name
  // beside it, and back should the second move fail.
  for (int n = 0; n < 100; ++n) {
    const std::wstring aside = to + L".~" + std::to_wstring(n);
    if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS ||
          GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return fail_win32();
    }
    if (!MoveFileExW(aside.c_str(), to.c_str(), 0)) {
      const uint16_t code = fail_win32();
      MoveFileExW(aside.c_str(), from.c_str(), 0);
      return code;
    }
    return dos::kOk;
  }
  return fail(dos::kAccessDenied);
}

uint16_t WindowsPlatform::rename(const std::string& from,
                                 const std::string& to) {
  std::wstring source;
  std::wstring target;
  if (uint16_t code = windows_name(from, &source); code != dos::kOk) {
    return fail(code);
  }
  if (is_windows_device_name(from.c_str())) return fail(dos::kFileNotFound);
  const Claim* claim = find_claim(source);
  DWORD attributes = 0;
  if (uint16_t code = attributes_of(source, &attributes); code != dos::kOk) {
    // A claimed name that no longer names a file was taken from us.
    return fail(claim != nullptr && code == dos::kFileNotFound
                    ? dos::kAccessDenied
                    : code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(dos::kAccessDenied);
  }
  if (uint16_t code = windows_name(to, &target); code != dos::kOk) {
    return fail(code);
  }
  // A device in the way is no file to replace.
  if (is_windows_device_name(to.c_str())) return fail(dos::kAccessDenied);
  // The file to move: a claimed one must still be the file this platform
  // made.
  Identity moved;
  DWORD moved_attributes = 0;
  if (!identity_at(source, claim == nullptr, &moved, &moved_attributes)) {
    return claim != nullptr ? fail(dos::kAccessDenied) : fail_win32();
  }
  if (claim != nullptr &&
      ((moved_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
       !(moved == Identity{claim->volume, claim->index}))) {
    return fail(dos::kAccessDenied);
  }
  DWORD existing = 0;
  const uint16_t found = attributes_of(target, &existing);
  if (found != dos::kOk && found != dos::kFileNotFound) return fail(found);
  if (found == dos::kOk) {
    Identity replaced;
    if (identity_at(target, true, &replaced) && replaced == moved) {
      // The same file: the new spelling is the point of the rename.
      if (full_path(source) == full_path(target)) return dos::kOk;
      return rename_to_another_case(source, target);
    }
    if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
        0) {
      return fail(dos::kAccessDenied);
    }
    // The file replaced keeps its own spelling of the name.
    WIN32_FIND_DATAW found_target;
    HANDLE search = FindFirstFileW(target.c_str(), &found_target);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      target = directory_part(target) + found_target.cFileName;
    }
  }
  // Forgotten before the move: once the name is free, another run may
  // claim it. The control handler waits for the two to be done.
  EndingSignalsHeld held;
  const std::wstring moved_name = full_path(source);
  HANDLE pin = nullptr;
  const bool noted = forget_claim(moved_name, &pin);
  if (!replace_file(source, target, found == dos::kOk)) {
    const uint16_t code = fail_win32();
    if (noted) note_claim(moved_name, pin);
    return code;
  }
  close_pin(pin);
  // The move ends the claim. A move that succeeded has placed the file,
  // whatever a later run puts under the same name.
  if (claim != nullptr) end_claim(claim);
  return dos::kOk;
}

uint16_t WindowsPlatform::exchange(const std::string& from,
                                   const std::string& to, bool* kept) {
  *kept = false;
  std::wstring source;
  std::wstring target;
  if (uint16_t code = windows_name(from, &source); code != dos::kOk) {
    return fail(code);
  }
  if (uint16_t code = windows_name(to, &target); code != dos::kOk) {
    return fail(code);
  }
  // A device in the way is no file to replace.
  if (is_windows_device_name(to.c_str())) return fail(dos::kAccessDenied);
  EndingSignalsHeld held;
  // Only a claim is placed this way, and it must still be the file made.
  const Claim* claim = find_claim(source);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  const std::wstring claimed = claim->path;
  const Identity made{claim->volume, claim->index};
  Identity moved;
  DWORD moved_attributes = 0;
  if (!identity_at(claimed, false, &moved, &moved_attributes) ||
      (moved_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !(moved == made)) {
    return fail(dos::kAccessDenied);
  }
  const std::wstring placed_name = full_path(target);
  // Another run may place a file under the name, or take one away for a
  // moment (ReplaceFileW moves the old file aside before the new one comes),
  // between the look and the move: the move is then made again with what
  // is there now, so that nothing is ever replaced unkept.
  uint16_t code = dos::kGeneralFailure;
  for (int tried = 0; tried < kReplaceTries && code != dos::kOk; ++tried) {
    if (tried > 0) Sleep(1);
    DWORD existing = 0;
    const uint16_t found = attributes_of(target, &existing);
    if (found != dos::kOk && found != dos::kFileNotFound) return fail(found);
    if (found == dos::kFileNotFound) {
      if (MoveFileExW(claimed.c_str(), target.c_str(), 0)) {
        code = dos::kOk;
        break;
      }
      const DWORD error = GetLastError();
      code = map_win32_error(error);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      return fail(code);
    }
    if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
        0) {
      return fail(dos::kAccessDenied);
    }
    Identity replaced;
    if (identity_at(target, false, &replaced) && replaced == moved) {
      return dos::kOk;
    }
    // The old file is given a second name beside the claim first, so that
    // the name never stands empty; the new file then replaces it in one
    // move, and the second name becomes the claimed one.
    std::wstring aside = claimed + L"~";
    bool linked = false;
    DWORD error = 0;
    for (int n = 0; n < 10 && !linked; ++n) {
      linked = CreateHardLinkW(aside.c_str(), target.c_str(), nullptr) != 0;
      if (linked) break;
      error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
      aside = claimed + L"~" + std::to_wstring(n);
    }
    // Gone meanwhile: again, with what is there now.
    if (!linked && (error == ERROR_FILE_NOT_FOUND)) continue;
    if (!replace_file(claimed, target, true)) {
      error = GetLastError();
      if (linked) DeleteFileW(aside.c_str());
      code = map_win32_error(error);
      if (error == ERROR_FILE_NOT_FOUND) continue;
      return fail(code);
    }
    // A volume without second names (FAT) replaces without keeping.
    if (linked && MoveFileExW(aside.c_str(), claimed.c_str(), 0)) *kept = true;
    code = dos::kOk;
  }
  if (code != dos::kOk) return fail(code);
  // The claim follows the file to its new name.
  forget_claim(claimed);
  end_claim(claim);
  HANDLE pin =
      CreateFileW(placed_name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  note_claim(placed_name, pin == INVALID_HANDLE_VALUE ? nullptr : pin);
  claim_list().push_back({placed_name, made.volume, made.index, this});
  if (*kept) {
    Identity old_file;
    if (identity_at(claimed, false, &old_file)) {
      HANDLE old_pin =
          CreateFileW(claimed.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      note_claim(claimed, old_pin == INVALID_HANDLE_VALUE ? nullptr : old_pin);
      claim_list().push_back({claimed, old_file.volume, old_file.index, this});
    } else {
      *kept = false;
    }
  }
  return dos::kOk;
}

uint16_t WindowsPlatform::release(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  EndingSignalsHeld held;
  if (const Claim* claim = find_claim(wide)) {
    forget_claim(claim->path);
    end_claim(claim);
  }
  return dos::kOk;
}

uint16_t WindowsPlatform::flush(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  const Claim* claim = find_claim(wide);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  HANDLE system =
      CreateFileW(claim->path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (system == INVALID_HANDLE_VALUE) return fail_win32();
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(system, &info) != 0 &&
                    identity_of(info) == Identity{claim->volume, claim->index};
  const bool flushed = same && FlushFileBuffers(system) != 0;
  const DWORD error = GetLastError();
  CloseHandle(system);
  if (!same) return fail(dos::kAccessDenied);
  if (!flushed) return fail(map_win32_error(error));
  return dos::kOk;
}

uint16_t WindowsPlatform::find_first(const std::string& pattern,
                                     uint16_t attribute_mask) {
  std::string normal;
  if (std::string_view(pattern.c_str()).empty()) {
    return fail(dos::kNoMoreFiles);
  }
  if (uint16_t code = windows_name(pattern, &normal); code != dos::kOk) {
    return fail(code);
  }
  const DosPath path = split_dos_path(normal);
  if (path.components.empty() || path.ends_with_separator) {
    return fail(dos::kNoMoreFiles);
  }
  const std::size_t leaf_at = last_component_start(normal);
  const std::string directory = normal.substr(0, leaf_at);
  const std::string leaf = normal.substr(leaf_at);
  if (!directory.empty()) {
    DWORD attributes = 0;
    if (attributes_of(dos_name_to_wide(directory), &attributes) != dos::kOk ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return fail(dos::kPathNotFound);
    }
  }
  // Windows' lookup shows a device as an entry of every directory: no file.
  if (!has_wildcards(leaf) && is_windows_device_name(leaf)) {
    return fail(dos::kNoMoreFiles);
  }
  const uint8_t never_unless_asked =
      kAttrDirectory | kAttrHidden | kAttrSystem | kAttrVolume;
  auto selected = [&](const EntryInfo& info) {
    return (info.attribute & never_unless_asked & ~attribute_mask) == 0;
  };
  WIN32_FIND_DATAW found;
  if (!has_wildcards(leaf)) {
    // Windows' own lookup finds the name, in the spelling it is stored in.
    HANDLE search = FindFirstFileW(dos_name_to_wide(normal).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return fail(error == ERROR_PATH_NOT_FOUND ? dos::kPathNotFound
                                                : dos::kNoMoreFiles);
    }
    FindClose(search);
    std::string name;
    const EntryInfo info = entry_info(found);
    if (!wide_to_dos_name(found.cFileName, &name) || !selected(info)) {
      return fail(dos::kNoMoreFiles);
    }
    encode_find_entry(info, name, get_dta());
    return dos::kOk;
  }
  HANDLE search =
      FindFirstFileW(dos_name_to_wide(directory + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(error == ERROR_PATH_NOT_FOUND ? dos::kPathNotFound
                                              : dos::kNoMoreFiles);
  }
  std::vector<std::pair<std::string, EntryInfo>> entries;
  do {
    std::string name;
    // An entry under a device's name (made by another system) cannot be
    // opened as a file here.
    if (!wide_to_dos_name(found.cFileName, &name) || name == "." ||
        name == ".." || !dos_wildcard_match(leaf, name) ||
        is_windows_device_name(name)) {
      continue;
    }
    const EntryInfo info = entry_info(found);
    if (selected(info)) entries.emplace_back(std::move(name), info);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (entries.empty()) return fail(dos::kNoMoreFiles);
  // The byte-wise first match, so the entry reported does not depend on
  // the order the directory lists them.
  const auto first = std::min_element(
      entries.begin(), entries.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  encode_find_entry(first->second, first->first, get_dta());
  return dos::kOk;
}

DosDate WindowsPlatform::date() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, uint8_t(now.wMonth), uint8_t(now.wDay)};
}

DosTime WindowsPlatform::time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {uint8_t(now.wHour), uint8_t(now.wMinute), uint8_t(now.wSecond),
          uint8_t(now.wMilliseconds / 10)};
}

void remove_claimed_files() {
  for (int slot = 0; slot < kClaimSlots; ++slot) {
    int expected = kSlotTaken;
    if (!claim_state[slot].compare_exchange_strong(expected, kSlotBusy)) {
      continue;
    }
    close_pin(claim_pins[slot]);
    claim_pins[slot] = nullptr;
    delete_own_file(claim_paths[slot]);
    claim_state[slot].store(kSlotFree);
  }
}

void forget_claimed_files() {
  EndingSignalsHeld held;
  claim_list().clear();
  for (int slot = 0; slot < kClaimSlots; ++slot) {
    int expected = kSlotTaken;
    if (!claim_state[slot].compare_exchange_strong(expected, kSlotBusy)) {
      continue;
    }
    close_pin(claim_pins[slot]);
    claim_pins[slot] = nullptr;
    claim_state[slot].store(kSlotFree);
  }
}

EndingSignalsHeld::EndingSignalsHeld() { placing().lock(); }

EndingSignalsHeld::~EndingSignalsHeld() { placing().unlock(); }

Platform& native_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace strux::platform
