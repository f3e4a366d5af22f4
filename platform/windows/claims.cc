#include "platform/windows/claims.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/windows/handles.h"
#include "platform/windows/names.h"
#include "platform/windows/windows_platform.h"

namespace strux::platform {
namespace win {

ClaimName claim_name(const std::wstring& full) {
  const std::size_t separator = full.find_last_of(L"\\/");
  return {full, separator == std::wstring::npos ? 0 : separator + 1, {}};
}

Pin pin_file(const wchar_t* path) {
  HANDLE pin =
      CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return pin == INVALID_HANDLE_VALUE ? kNoPin : reinterpret_cast<Pin>(pin);
}

uint16_t claimed_open_refusal(DWORD error) {
  if (error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
      error == ERROR_OUTOFMEMORY) {
    return map_win32_error(error);
  }
  return dos::kAccessDenied;
}

// Held by a run while it changes which names hold its files, and by the
// control handler before it stops the run's thread: a second event never
// finds a placing half done.
std::recursive_mutex& placing() {
  static std::recursive_mutex lock;
  return lock;
}

bool delete_own_file(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(path) != 0;
}

}  // namespace win

using namespace win;  // NOLINT(google-build-using-namespace)

bool WindowsPlatform::locate(const std::string& name, ClaimName* where) {
  std::wstring wide;
  if (windows_name(name, &wide) != dos::kOk) return false;
  *where = claim_name(full_path(wide));
  return true;
}

bool WindowsPlatform::same_name(const Claim& claim, const ClaimName& where) {
  return CompareStringOrdinal(claim.path, -1, where.path.c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

// From the control handler's thread too, while the run's is stopped: a
// handle of its own, no allocation.
bool WindowsPlatform::holds(const wchar_t* path, const FileIdentity& made) {
  const Pin look = pin_file(path);
  if (look == kNoPin) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same =
      GetFileInformationByHandle(pinned_handle(look), &info) != 0 &&
      file_identity(identity_of(info)) == made;
  CloseHandle(pinned_handle(look));
  return same;
}

uint16_t WindowsPlatform::remove_entry(const wchar_t* path) {
  if (!delete_own_file(path)) return map_win32_error(GetLastError());
  return dos::kOk;
}

void WindowsPlatform::close_pin(Pin pin) {
  if (pin != kNoPin) CloseHandle(pinned_handle(pin));
}

EndingSignalsHeld::EndingSignalsHeld() { placing().lock(); }

EndingSignalsHeld::~EndingSignalsHeld() { placing().unlock(); }

}  // namespace strux::platform
