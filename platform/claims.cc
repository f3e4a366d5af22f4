#include "platform/claims.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "platform/static_layout.h"

namespace strux::platform {
namespace {

enum SlotState : int { kSlotFree, kSlotBusy, kSlotTaken };

// A path as short as nearly every path is lies in its slot's short room,
// beside the slots; a longer one in its slot's long room, apart from the
// rest of the process's memory.
inline constexpr std::size_t kShortPathRoom =
    (4096 - kClaimSlots * sizeof(Claim)) / kClaimSlots / sizeof(NativeChar);
static_assert(kShortPathRoom >= 64);

// The process's one record, read by the handler of a second signal (or the
// console's control handler on Windows) as well as by the services. Every
// service looks through the slots and every claim writes a path: 4 KiB
// hold them all, beside the other small objects a run touches, where slots
// with their paths in them would take a page each, a page fault each the
// first time the record is read. The slots are written as the program
// starts, so the first look through them finds their pages written (a page
// of zeros first read faults a second time at its first write); they come
// last, so that the page the record ends on, which the small objects after
// it share, is written then too.
struct Record {
  NativeChar short_paths[kClaimSlots][kShortPathRoom];
  Claim slots[kClaimSlots];
};
static_assert(sizeof(Record) <= 4096);
static_assert(std::atomic<int>::is_always_lock_free);
Record record;
STRUX_ZEROED_APART NativeChar long_paths[kClaimSlots][kClaimPathRoom];

// Takes the slot for a change (busy); false when it is not taken.
bool take_for_change(Claim& claim) {
  int expected = kSlotTaken;
  return claim.state.compare_exchange_strong(expected, kSlotBusy);
}

void empty_slot(Claim& claim) {
  claim.owner->close_pin(claim.pin);
  claim.pin = kNoPin;
  claim.owner = nullptr;
  claim.state.store(kSlotFree);
}

}  // namespace

bool any_claims() {
  return std::any_of(
      std::begin(record.slots), std::end(record.slots),
      [](const Claim& c) { return c.state.load() == kSlotTaken; });
}

bool claim_room() {
  return std::any_of(
      std::begin(record.slots), std::end(record.slots),
      [](const Claim& c) { return c.state.load() == kSlotFree; });
}

Claim* claim_at(ClaimSystem& system, const ClaimName& where, NativePath* path) {
  for (Claim& claim : record.slots) {
    // Slots change only on the thread of the services, or while it is
    // stopped.
    if (claim.state.load() == kSlotTaken && claim.owner == &system &&
        claim.directory == where.directory && system.same_name(claim, where)) {
      if (path != nullptr) {
        *path = where.path.substr(0, where.leaf_at);
        *path += claim.leaf();
      }
      return &claim;
    }
  }
  return nullptr;
}

Claim* find_claim(ClaimSystem& system, const std::string& name,
                  NativePath* path) {
  if (!any_claims()) return nullptr;
  ClaimName where;
  if (!system.locate(name, &where)) return nullptr;
  return claim_at(system, where, path);
}

bool record_claim(ClaimSystem& system, const ClaimName& where,
                  const FileIdentity& made, Pin pin) {
  if (Claim* earlier = claim_at(system, where, nullptr)) end_claim(*earlier);
  if (where.path.size() < kClaimPathRoom) {
    for (Claim& claim : record.slots) {
      int expected = kSlotFree;
      if (!claim.state.compare_exchange_strong(expected, kSlotBusy)) continue;
      const std::ptrdiff_t slot = &claim - record.slots;
      claim.path = where.path.size() < kShortPathRoom ? record.short_paths[slot]
                                                      : long_paths[slot];
      std::memcpy(claim.path, where.path.c_str(),
                  (where.path.size() + 1) * sizeof(NativeChar));
      claim.leaf_at = where.leaf_at;
      claim.owner = &system;
      claim.directory = where.directory;
      claim.file = made;
      claim.pin = pin;
      claim.state.store(kSlotTaken);
      return true;
    }
  }
  system.close_pin(pin);
  return false;
}

void end_claim(Claim& claim) {
  if (take_for_change(claim)) empty_slot(claim);
}

void end_claims_of(ClaimSystem& system) {
  // With nothing on the record there is no claim to end, and no signal
  // need be held for it.
  if (!any_claims()) return;
  EndingSignalsHeld held;
  for (Claim& claim : record.slots) {
    if (claim.owner == &system) end_claim(claim);
  }
}

uint16_t remove_claimed(Claim& claim, const NativePath& path) {
  ClaimSystem& system = *claim.owner;
  const bool ours = system.holds(path.c_str(), claim.file);
  end_claim(claim);
  if (!ours) return dos::kAccessDenied;
  return system.remove_entry(path.c_str());
}

bool follow_exchange(Claim& claim, Claim* at_target, const ClaimName& placed,
                     const ClaimName* kept, const FileIdentity& old,
                     Pin old_pin) {
  ClaimSystem& system = *claim.owner;
  const FileIdentity made = claim.file;
  const Pin pin = claim.pin;
  claim.pin = kNoPin;
  end_claim(claim);
  if (at_target != nullptr) end_claim(*at_target);
  record_claim(system, placed, made, pin);
  if (kept == nullptr) {
    system.close_pin(old_pin);
    return false;
  }
  return record_claim(system, *kept, old, old_pin);
}

void remove_claimed_files() {
  // Only the very entry claimed is removed, and before its pin goes, so
  // that no other file can have taken its identity meanwhile.
  for (Claim& claim : record.slots) {
    if (!take_for_change(claim)) continue;
    if (claim.owner->holds(claim.path, claim.file)) {
      claim.owner->remove_entry(claim.path);
    }
    empty_slot(claim);
  }
}

void forget_claimed_files() {
  // An empty record has nothing to forget: no slot changes, so the signals
  // need not be held.
  if (!any_claims()) return;
  EndingSignalsHeld held;
  for (Claim& claim : record.slots) end_claim(claim);
}

}  // namespace strux::platform
