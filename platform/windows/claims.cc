#include "platform/windows/claims.h"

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

#include "platform/windows/handles.h"

namespace strux::platform {
namespace win {
namespace {

enum SlotState : int { kSlotFree, kSlotBusy, kSlotTaken };

}  // namespace

WindowsPlatform::Claim claims[kClaimSlots];

bool same_name(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

void close_pin(HANDLE pin) {
  if (pin != nullptr) CloseHandle(pin);
}

HANDLE pin_file(const std::wstring& path) {
  HANDLE pin =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return pin == INVALID_HANDLE_VALUE ? nullptr : pin;
}

bool note_claim(const WindowsPlatform* owner, const std::wstring& path,
                HANDLE pin, unsigned long volume, uint64_t index) {
  if (path.size() < std::size(claims[0].path)) {
    for (WindowsPlatform::Claim& claim : claims) {
      int expected = kSlotFree;
      if (!claim.state.compare_exchange_strong(expected, kSlotBusy)) continue;
      std::memcpy(claim.path, path.c_str(),
                  (path.size() + 1) * sizeof(wchar_t));
      claim.owner = owner;
      claim.pin = pin;
      claim.volume = volume;
      claim.index = index;
      claim.state.store(kSlotTaken);
      return true;
    }
  }
  close_pin(pin);
  return false;
}

void end_claim(WindowsPlatform::Claim* claim) {
  int expected = kSlotTaken;
  if (!claim->state.compare_exchange_strong(expected, kSlotBusy)) return;
  close_pin(claim->pin);
  claim->pin = nullptr;
  claim->owner = nullptr;
  claim->state.store(kSlotFree);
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

}  // namespace win

using namespace win;  // NOLINT(google-build-using-namespace)

namespace {
// Empties every slot the handler may take, deleting the claimed files first
// when `remove` is set.
void empty_slots(bool remove) {
  for (WindowsPlatform::Claim& claim : claims) {
    int expected = kSlotTaken;
    if (!claim.state.compare_exchange_strong(expected, kSlotBusy)) continue;
    close_pin(claim.pin);
    claim.pin = nullptr;
    claim.owner = nullptr;
    if (remove) delete_own_file(claim.path);
    claim.state.store(kSlotFree);
  }
}
}  // namespace

void remove_claimed_files() { empty_slots(true); }

void forget_claimed_files() {
  EndingSignalsHeld held;
  empty_slots(false);
}

EndingSignalsHeld::EndingSignalsHeld() { placing().lock(); }

EndingSignalsHeld::~EndingSignalsHeld() { placing().unlock(); }

}  // namespace strux::platform
