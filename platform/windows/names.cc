/*
 * Turns DOS names into names the Windows calls accept, and asks the system what lies behind them.
 * A name is first checked and its separators made uniform, then split into directory and last
 * component, and widened from code page 437 only for the system calls. Resolving a parent stops at
 * the directory, while a full resolve also looks at the entry and takes over the spelling it has
 * on disk. The helpers keep no state between calls and close each handle they open before they
 * return.
 */
#include "platform/windows/names.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_names.h"
#include "platform/windows/handles.h"
#include "platform/windows/windows_platform.h"

namespace strux::platform::win {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

uint16_t windows_name(const std::string& name, std::string* normal) {
  // Taken through c_str(), so the name ends at its first zero byte.
  const std::string_view given(name.c_str());
  if (uint16_t code = check_dos_name(given); code != dos::kOk) return code;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // A colon is accepted only right after a drive letter: C:X passes, while F.TXT:S, which NTFS
    // would take as a stream of F.TXT, is refused.
    if (given[i] == ':' && !(i == 1 && is_dos_letter(given[0]))) {
      return dos::kPathNotFound;
    }
  }
  // Cleared only after all the checks, so a refused name leaves the caller's string alone.
  normal->clear();
  for (std::size_t i = 0; i < given.size(); ++i) {
    const bool separator = is_separator(given[i]);
    // A run of separators shrinks to one, except that a pair at the very start survives, because
    // it begins a network name: //S//X becomes \\S\X, and A//B becomes A\B.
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

namespace {

// `normal` (a name as windows_name gives it) split into its directory, in a
// form join_path extends, and its last component, as given.
void split_windows_name(const std::string& normal, ResolvedName* resolved) {
  const std::size_t leaf_at = last_component_start(normal);
  const std::string directory = normal.substr(0, leaf_at);
  resolved->leaf = normal.substr(leaf_at);
  // A bare drive such as C: stands for that drive's current directory. The dot keeps that meaning
  // when a separator is added later; C: followed by a separator would be the root.
  resolved->directory = directory.empty()         ? std::string(".")
                        : directory.back() == ':' ? directory + "."
                                                  : directory;
  if (!directory.empty() && directory.back() == '\\') {
    resolved->directory.back() = '/';
  }
  resolved->path = normal;
}

}  // namespace

// Checks that the directory is there but never looks at the last component, so success says
// nothing about whether the entry exists, and `exists` is not set here.
uint16_t WindowsNames::resolve_parent(std::string_view name,
                                      ResolvedName* resolved) {
  *resolved = ResolvedName();
  std::string normal;
  if (uint16_t code = windows_name(std::string(name), &normal);
      code != dos::kOk) {
    return code;
  }
  split_windows_name(normal, resolved);
  if (resolved->leaf.empty()) return dos::kFileNotFound;
  // Cut again from the normal name, because resolved->directory has been rewritten for joining.
  const std::string directory =
      normal.substr(0, normal.size() - resolved->leaf.size());
  // No directory part means the current directory, which needs no look.
  if (directory.empty()) return dos::kOk;
  DWORD attributes = 0;
  // Whatever the reason the directory cannot be looked at, the answer is a missing path.
  if (attributes_of(dos_name_to_wide(directory), &attributes) != dos::kOk ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return dos::kPathNotFound;
  }
  return dos::kOk;
}

// A missing last component is no error: the result is 0 with `exists` not set, so a caller must
// test both. A missing directory gives an error code.
uint16_t WindowsNames::resolve(std::string_view name, ResolvedName* resolved) {
  *resolved = ResolvedName();
  std::string normal;
  if (uint16_t code = windows_name(std::string(name), &normal);
      code != dos::kOk) {
    return code;
  }
  split_windows_name(normal, resolved);
  const std::string directory =
      normal.substr(0, normal.size() - resolved->leaf.size());
  if (resolved->leaf.empty()) {
    // A directory as a whole: it is there, or the path is missing.
    resolved->directory = normal;
    DWORD attributes = 0;
    const uint16_t code = attributes_of(dos_name_to_wide(normal), &attributes);
    if (code == dos::kOk && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      resolved->exists = true;
      resolved->info.attribute = kAttrDirectory;
      return dos::kOk;
    }
    // A file where a directory was named counts as a missing path too; other failures keep their
    // own code.
    return code == dos::kOk || code == dos::kFileNotFound ? dos::kPathNotFound
                                                          : code;
  }
  if (is_windows_device_name(resolved->leaf)) {
    // Never looked at: a device may wait for an answer.
    resolved->exists = true;
    resolved->info.attribute = 0;
    return dos::kOk;
  }
  const std::wstring wide = dos_name_to_wide(normal);
  DWORD attributes = 0;
  if (uint16_t code = attributes_of(wide, &attributes); code != dos::kOk) {
    // "File not found" means that the directory part is there, so the name is free and the call
    // succeeds.
    return code == dos::kFileNotFound ? dos::kOk : code;
  }
  resolved->exists = true;
  // Windows names no FIFO or socket by a file name: what is not a directory
  // is a file.
  resolved->info.attribute =
      uint8_t((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAttrDirectory
                                                           : kAttrArchive);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    resolved->info.attribute |= kAttrReadOnly;
  }
  std::string own;
  // The spelling starts with the same directory part as `wide`, so cutting that off leaves the
  // name as stored: A\readme.txt may come back with the leaf README.TXT. A stored name that code
  // page 437 cannot express is not taken over, and the given spelling stays.
  const std::wstring spelling = own_spelling(wide);
  if (wide_to_dos_name(spelling.substr(directory_part(wide).size()), &own) &&
      !own.empty()) {
    resolved->leaf = own;
    resolved->path = directory + own;
  }
  return dos::kOk;
}

// Compares volume and file index instead of text, following links, so two different paths to one
// file match. If either cannot be opened, the answer is false.
bool WindowsNames::same_entry(const ResolvedName& a, const ResolvedName& b) {
  Identity first;
  Identity second;
  return identity_at(dos_name_to_wide(a.path), true, &first) &&
         identity_at(dos_name_to_wide(b.path), true, &second) &&
         first == second;
}

// Keeps the closing backslash or colon, so a leaf can be appended directly: A\B\C gives A\B\, C:X
// gives C:, and X gives an empty string. Slashes are not looked for, so the name must be
// normalised before.
std::wstring directory_part(const std::wstring& wide) {
  const std::size_t at = wide.find_last_of(L"\\:");
  return at == std::wstring::npos ? std::wstring() : wide.substr(0, at + 1);
}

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

// The first call returns the size with the terminating zero, the second the length without it. For
// C:\A these are 5 and 4, and the last resize drops the zero. If the first call fails, the name
// comes back as given.
std::wstring full_path(const std::wstring& wide) {
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

// FindFirstFileW takes wildcards, so `wide` must name a single entry; resolve calls this only
// after the attributes of the name were found.
std::wstring own_spelling(const std::wstring& wide) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return wide;
  FindClose(search);
  return directory_part(wide) + found.cFileName;
}

Identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  // High and low halves make one 64-bit index: 1 and 2 give 4,294,967,298. An index is unique only
  // within its volume, hence the serial number beside it.
  return {info.dwVolumeSerialNumber,
          uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

bool identity_at(const std::wstring& wide, bool follow, Identity* identity,
                 DWORD* attributes) {
  // Backup semantics are what lets CreateFileW open a directory. Asking for attributes only, and
  // sharing everything, keeps this open from getting in the way of others. Without `follow`, a
  // link is identified itself, not its target.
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

EntryInfo entry_info(const WIN32_FIND_DATAW& found) {
  EntryInfo info;
  // These five Windows bits have the values of the DOS attributes and fit in one byte; the mask
  // drops the higher ones, so 0x820 becomes 0x20.
  info.attribute = uint8_t(found.dwFileAttributes &
                           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_ARCHIVE));
  // A file of 4 GiB or more reports the largest 32-bit size, as its low half alone would make it
  // look small.
  info.size = found.nFileSizeHigh != 0 ? std::numeric_limits<uint32_t>::max()
                                       : uint32_t(found.nFileSizeLow);
  FILETIME local;
  SYSTEMTIME changed;
  // DOS stamps are in local time, while the system gives UTC. If either conversion fails, the
  // stamp stays as EntryInfo starts out.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &changed)) {
    set_dos_stamp(
        &info, {changed.wYear, uint8_t(changed.wMonth), uint8_t(changed.wDay)},
        {uint8_t(changed.wHour), uint8_t(changed.wMinute),
         uint8_t(changed.wSecond), 0});
  }
  return info;
}

}  // namespace strux::platform::win

namespace strux::platform {

std::wstring dos_name_to_wide(const std::string& name) {
  const std::string_view bytes(name.c_str());
  if (bytes.empty()) return std::wstring();
  // Code page 437 gives one UTF-16 unit for every byte.
  std::wstring wide(bytes.size(), L'\0');
  const int made = MultiByteToWideChar(437, 0, bytes.data(), int(bytes.size()),
                                       wide.data(), int(wide.size()));
  // A failed conversion returns 0 and so gives an empty name.
  wide.resize(std::size_t(std::max(made, 0)));
  return wide;
}

// Strict: one character without an exact place in code page 437 makes it return false with an
// empty `*name`, since a lookalike could name another file. An empty name is answered first,
// because the system call fails on a length of 0.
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

// Unlike wide_to_dos_name, this does not refuse a word: each character the code page lacks becomes
// "|", which Windows allows in no file name, so the changed word cannot match another file by
// accident.
std::string command_word_to_dos(const std::wstring& word) {
  if (word.empty()) return std::string();
  std::string bytes(word.size() * 2, '\0');
  const int made = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, word.data(),
                                       int(word.size()), bytes.data(),
                                       int(bytes.size()), "|", nullptr);
  bytes.resize(std::size_t(std::max(made, 0)));
  return bytes;
}

}  // namespace strux::platform
