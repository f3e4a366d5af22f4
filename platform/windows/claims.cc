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

namespace strux::platform {
namespace win {
namespace {

// The claimed temporaries: a handful at a time (the structure table, a new
// table and its memo file), each by its full name, with a handle of the
// file held while the claim lasts, so that its identity cannot be given to
// another file (a file system under Wine reuses the numbers of files
// deleted). The handle shares everything, so it stands in no one's way.
// The control handler removes the files from another thread, so a slot is
// taken (busy) before its name is written or read or its handle closed, and
// only a taken slot is removed.
constexpr int kClaimSlots = 16;
constexpr std::size_t kClaimPathSize = 4096 + 16;
enum SlotState : int { kSlotFree, kSlotBusy, kSlotTaken };
wchar_t claim_paths[kClaimSlots][kClaimPathSize];
HANDLE claim_pins[kClaimSlots];
std::atomic<int> claim_state[kClaimSlots];

}  // namespace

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

}  // namespace win

using namespace win;  // NOLINT(google-build-using-namespace)

namespace {
// Empties every slot the handler may take, deleting the claimed files first
// when `remove` is set.
void empty_slots(bool remove) {
  for (int slot = 0; slot < kClaimSlots; ++slot) {
    int expected = kSlotTaken;
    if (!claim_state[slot].compare_exchange_strong(expected, kSlotBusy)) {
      continue;
    }
    close_pin(claim_pins[slot]);
    claim_pins[slot] = nullptr;
    if (remove) delete_own_file(claim_paths[slot]);
    claim_state[slot].store(kSlotFree);
  }
}
}  // namespace

void remove_claimed_files() { empty_slots(true); }

void forget_claimed_files() {
  EndingSignalsHeld held;
  claim_list().clear();
  empty_slots(false);
}

EndingSignalsHeld::EndingSignalsHeld() { placing().lock(); }

EndingSignalsHeld::~EndingSignalsHeld() { placing().unlock(); }

}  // namespace strux::platform
