#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_names.h"
#include "platform/dos_names.h"
#include "platform/native_platform.h"
#include "platform/read_window.h"
#include "platform/windows/claims.h"
#include "platform/windows/handles.h"
#include "platform/windows/names.h"
#include "platform/windows/replace.h"
#include "platform/windows/windows_platform.h"

namespace strux::platform {

using namespace win;  // NOLINT(google-build-using-namespace)

uint16_t WindowsPlatform::fail_win32() {
  return fail(map_win32_error(GetLastError()));
}

Claim* WindowsPlatform::claim_of(const std::wstring& wide) {
  if (!any_claims()) return nullptr;
  return claim_at(*this, claim_name(full_path(wide)), nullptr);
}

// The claims of a platform end with it, and their files are let go.
WindowsPlatform::~WindowsPlatform() { end_claims_of(*this); }

uint16_t WindowsPlatform::open_claimed(const Claim& claim, int access,
                                       Handle* handle) {
  HANDLE system =
      CreateFileW(claim.path, kAccess[access], kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    return fail(claimed_open_refusal(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same =
      GetFileInformationByHandle(system, &info) != 0 &&
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      file_identity(identity_of(info)) == claim.file;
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
  int access = 0;
  if (uint16_t code = dos_access(mode, &access); code != dos::kOk) {
    return fail(code);
  }
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  // A device is never opened: the name names no file.
  if (is_windows_device_name(name.c_str())) return fail(dos::kFileNotFound);
  if (const Claim* claim = claim_of(wide)) {
    return open_claimed(*claim, access, handle);
  }
  WindowsNames names;
  ResolvedName file;
  if (uint16_t code = prepare_open(name, mode, names, &file, &access);
      code != dos::kOk) {
    return fail(code);
  }
  HANDLE system = CreateFileW(dos_name_to_wide(file.path).c_str(),
                              kAccess[access], share_of(mode), nullptr,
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
  if (const Claim* claim = claim_of(wide)) {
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
  // What is in the way (a directory, a read-only file, a device) is no file
  // to replace.
  WindowsNames names;
  ResolvedName file;
  if (uint16_t code = prepare_create(name, false, names, &file);
      code != dos::kOk) {
    return fail(code);
  }
  HANDLE system =
      CreateFileW(dos_name_to_wide(file.path).c_str(), kAccess[2], kShareAll,
                  nullptr, OPEN_ALWAYS,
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
  // A name that is a directory as a whole exists, or its directory part is
  // missing; a device answers to every name of its own: taken.
  const DosPath path = split_dos_path(name.c_str());
  if (path.components.empty() || path.ends_with_separator ||
      is_windows_device_name(name.c_str())) {
    WindowsNames names;
    ResolvedName whole;
    const uint16_t code = prepare_create(name, true, names, &whole);
    return fail(code != dos::kOk ? code : dos::kFileExists);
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
  Pin pin = pin_file(wide.c_str());
  BY_HANDLE_FILE_INFORMATION pinned;
  if (pin != kNoPin &&
      (!GetFileInformationByHandle(pinned_handle(pin), &pinned) ||
       !(identity_of(pinned) == identity_of(info)))) {
    close_pin(pin);
    pin = kNoPin;
  }
  if (uint16_t code = adopt(system, 2, handle); code != dos::kOk) {
    close_pin(pin);
    delete_own_file(wide.c_str());
    return fail(code);
  }
  // The record is what makes the file the run's own: without room there,
  // the create fails instead. An earlier claim of the name ends.
  if (!record_claim(*this, claim_name(full_path(wide)),
                    file_identity(identity_of(info)), pin)) {
    close(*handle);
    *handle = kNoHandle;
    delete_own_file(wide.c_str());
    return fail(dos::kTooManyOpenFiles);
  }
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

uint16_t WindowsPlatform::find_first(const std::string& pattern,
                                     uint16_t attribute_mask) {
  WindowsNames names;
  ResolvedName parent;
  if (uint16_t code = prepare_find(pattern.c_str(), names, &parent);
      code != dos::kOk) {
    return fail(code);
  }
  const std::string& normal = parent.path;
  const std::string directory =
      normal.substr(0, normal.size() - parent.leaf.size());
  const std::string& leaf = parent.leaf;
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

uint64_t system_random_bits() {
  // The C++ library's source, which asks the system's generator here.
  std::random_device source;
  return (uint64_t(source()) << 32) ^ source();
}

Platform& native_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace strux::platform
