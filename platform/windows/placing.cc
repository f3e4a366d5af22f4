// The services that end a claim or carry it to another name on Windows:
// remove, rename, exchange, release, and the flush of a claimed file.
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

uint16_t WindowsPlatform::remove(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  if (is_windows_device_name(name.c_str())) return fail(dos::kFileNotFound);
  EndingSignalsHeld held;
  if (Claim* claim = claim_of(wide)) {
    if (uint16_t code = remove_claimed(*claim, claim->path); code != dos::kOk) {
      return fail(code);
    }
    return dos::kOk;
  }
  WindowsNames names;
  ResolvedName file;
  if (uint16_t code = prepare_remove(name, names, &file); code != dos::kOk) {
    return fail(code);
  }
  if (!DeleteFileW(dos_name_to_wide(file.path).c_str())) return fail_win32();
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
  if (uint16_t code = windows_name(from, &source); code != dos::kOk) {
    return fail(code);
  }
  // A device is no file to move.
  if (is_windows_device_name(from.c_str())) return fail(dos::kFileNotFound);
  Claim* claim = claim_of(source);
  WindowsNames names;
  ResolvedName moving;
  ResolvedName replaced;
  std::string target_path;
  if (uint16_t code =
          prepare_rename(from, to, names, &moving, &target_path, &replaced);
      code != dos::kOk) {
    return fail(moving.exists ? code : refusal_of(claim, code));
  }
  source = dos_name_to_wide(moving.path);
  // The file to move: a claimed one must still be the file this platform
  // made.
  Identity moved;
  DWORD moved_attributes = 0;
  if (!identity_at(source, claim == nullptr, &moved, &moved_attributes)) {
    return claim != nullptr ? fail(dos::kAccessDenied) : fail_win32();
  }
  if (claim != nullptr &&
      ((moved_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
       !(file_identity(moved) == claim->file))) {
    return fail(dos::kAccessDenied);
  }
  std::wstring target;
  if (replaced.exists && names.same_entry(replaced, moving)) {
    // The same file: the new spelling is the point of the rename.
    windows_name(to, &target);
    if (full_path(source) == full_path(target)) return dos::kOk;
    return rename_to_another_case(source, target);
  }
  // The file replaced keeps its own spelling of the name.
  target = dos_name_to_wide(target_path);
  // The control handler waits for the move and the record to agree.
  EndingSignalsHeld held;
  if (!replace_file(source, target, replaced.exists)) return fail_win32();
  // The move ends the claim: the name is free for another run to claim. A
  // move that succeeded has placed the file, whatever a later run puts under
  // the same name.
  if (claim != nullptr) end_claim(*claim);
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
  EndingSignalsHeld held;
  // Only a claim is placed this way, and it must still be the file made.
  Claim* claim = claim_of(source);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  const std::wstring claimed = claim->path;
  Identity moved;
  DWORD moved_attributes = 0;
  if (!identity_at(claimed, false, &moved, &moved_attributes) ||
      (moved_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !(file_identity(moved) == claim->file)) {
    return fail(dos::kAccessDenied);
  }
  // The old file goes on the record with the names, so there must be room.
  if (!claim_room()) return fail(dos::kTooManyOpenFiles);
  std::wstring placed_name = full_path(target);
  // A claim of the run's under the name (an old file kept aside, being put
  // back) lets its file go first: Windows moves nothing over a file that
  // one of its pins holds open. Should the move fail, it is claimed again.
  Claim* at_target = claim_of(placed_name);
  if (at_target == claim) at_target = nullptr;
  if (at_target != nullptr) {
    close_pin(at_target->pin);
    at_target->pin = kNoPin;
  }
  const auto refuse = [&](uint16_t refused) {
    if (at_target != nullptr) at_target->pin = pin_file(at_target->path);
    return fail(refused);
  };
  // Another run may place a file under the name, or take one away for a
  // moment, between the look and the move: the move is then made again with
  // what is there now, so that nothing is ever replaced unkept.
  uint16_t code = dos::kGeneralFailure;
  for (int tried = 0; tried < kReplaceTries && code != dos::kOk; ++tried) {
    if (tried > 0) Sleep(1);
    WindowsNames names;
    ResolvedName there;
    if (uint16_t found = names.resolve(to, &there); found != dos::kOk) {
      return refuse(found);
    }
    if (!there.exists) {
      if (MoveFileExW(claimed.c_str(), target.c_str(), 0)) {
        code = dos::kOk;
        break;
      }
      const DWORD error = GetLastError();
      code = map_win32_error(error);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      return refuse(code);
    }
    // A directory, a read-only file or a device in the way is no file to
    // replace.
    if (refuses_replacing(there.info)) return refuse(dos::kAccessDenied);
    // The file replaced keeps its own spelling of the name.
    target = dos_name_to_wide(there.path);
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
      return refuse(code);
    }
    // A volume without second names (FAT) replaces without keeping.
    if (linked && MoveFileExW(aside.c_str(), claimed.c_str(), 0)) *kept = true;
    code = dos::kOk;
  }
  if (code != dos::kOk) return refuse(code);
  // The name as it now stands on the disk, in the spelling it kept. The
  // claim follows the file there.
  const ClaimName placed = claim_name(full_path(target));
  Identity old_file;
  if (*kept && identity_at(claimed, false, &old_file)) {
    const ClaimName kept_name = claim_name(claimed);
    *kept = follow_exchange(*claim, at_target, placed, &kept_name,
                            file_identity(old_file), pin_file(claimed.c_str()));
  } else {
    *kept = false;
    follow_exchange(*claim, at_target, placed, nullptr, {}, kNoPin);
  }
  return dos::kOk;
}

uint16_t WindowsPlatform::release(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  EndingSignalsHeld held;
  if (Claim* claim = claim_of(wide)) end_claim(*claim);
  return dos::kOk;
}

uint16_t WindowsPlatform::flush(const std::string& name) {
  std::wstring wide;
  if (uint16_t code = windows_name(name, &wide); code != dos::kOk) {
    return fail(code);
  }
  const Claim* claim = claim_of(wide);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  HANDLE system =
      CreateFileW(claim->path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    return fail(claimed_open_refusal(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(system, &info) != 0 &&
                    file_identity(identity_of(info)) == claim->file;
  const bool flushed = same && FlushFileBuffers(system) != 0;
  const DWORD error = GetLastError();
  CloseHandle(system);
  if (!same) return fail(dos::kAccessDenied);
  if (!flushed) return fail(map_win32_error(error));
  return dos::kOk;
}

}  // namespace strux::platform
