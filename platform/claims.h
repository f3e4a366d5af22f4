// The claims of a run, kept the same way on every platform: the process's
// one record of them, and the steps of the protocol over it. Each platform
// serves the steps through ClaimSystem, the few calls of its system they
// need (on Linux lstat, unlink and close; on Windows the file's identity,
// DeleteFileW and CloseHandle; in memory its nodes).
//
// A claim is a file this run made by create new, or placed by exchange and
// not yet released. Until the claim ends, an open, create, rename, exchange
// or flush of its name (in any case) reaches only the very file made, and a
// remove drops only that file: anything else found under the name, or
// nothing, is refused with 5. The claim ends when its name is removed or
// renamed away by this run, released, or forgotten by the reset.
//
// The record is fixed slots, so that the handler of a second signal (on
// Windows, the console's control handler, on a thread of its own) can
// remove what is on it without allocating. A slot is taken (busy) before it
// is written or emptied, and is marked taken only once it is complete, so a
// handler never sees half a slot. The services change slots only while the
// ending signals are held (EndingSignalsHeld).
#ifndef STRUX_PLATFORM_CLAIMS_H_
#define STRUX_PLATFORM_CLAIMS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_names.h"

namespace strux::platform {

// The characters of the system's own file names: bytes on Linux, UTF-16 on
// Windows.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativePath = std::basic_string<NativeChar>;
using NativeView = std::basic_string_view<NativeChar>;

// What tells one file (or directory) from every other while it lives: the
// device and inode on Linux, the volume and file index on Windows, the node
// in memory.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A pin holds a claimed file alive while the claim lasts (a descriptor, a
// handle), so that its identity cannot be given to another file.
using Pin = intptr_t;
inline constexpr Pin kNoPin = -1;

// Where a name of a request lies, as the system resolves it: the path its
// calls take, where the last component starts in it, and the identity of
// the directory where the system names claims by it (on Windows, and in
// memory, the whole path names the claim and this stays zero).
struct ClaimName {
  NativePath path;
  std::size_t leaf_at = 0;
  FileIdentity directory;
  NativeView leaf() const { return NativeView(path).substr(leaf_at); }
};

class ClaimSystem;

// A slot of the record.
struct Claim {
  std::atomic<int> state;
  ClaimSystem* owner;
  // The path the system calls take (in the slot's own room: a short room
  // beside the slots, on their one page, or for a long path a long room
  // apart from them, so that a look through the record touches one page of
  // memory, not one for each slot), and where its last component starts.
  NativeChar* path;
  std::size_t leaf_at;
  FileIdentity directory;
  FileIdentity file;
  Pin pin;

  NativeView leaf() const { return NativeView(path + leaf_at); }
};

// A handful of claims at a time (the structure table, a new table and its
// memo file, and what their placing keeps aside).
inline constexpr int kClaimSlots = 16;
inline constexpr std::size_t kClaimPathRoom = kMaxNameLength + 16;

// The calls of a system that the protocol stands on. The three marked so
// are also made by remove_claimed_files(), from a signal handler or another
// thread: they allocate nothing and take no lock.
class ClaimSystem {
 public:
  // Where `name` lies; false when it cannot be resolved, and then it falls
  // under no claim.
  virtual bool locate(const std::string& name, ClaimName* where) = 0;
  // Whether `claim` names what `where` does, as this system compares names
  // (their directories' identities are already the same).
  virtual bool same_name(const Claim& claim, const ClaimName& where) = 0;
  // Whether the entry at `path`, not followed, is the file `made`. For the
  // handler.
  virtual bool holds(const NativeChar* path, const FileIdentity& made) = 0;
  // Removes the entry at `path`, a read-only one too (a claimed file is the
  // run's own): 0 or the DOS code. For the handler.
  virtual uint16_t remove_entry(const NativeChar* path) = 0;
  // Lets `pin` go (kNoPin holds nothing). For the handler.
  virtual void close_pin(Pin pin) = 0;

 protected:
  ~ClaimSystem() = default;
};

// Whether any claim is on the record, of any platform: with none, a service
// need resolve nothing to know that its name is no claim.
bool any_claims();
// Whether the record has a free slot.
bool claim_room();
// The claim of `system` that `where` falls under, with `*path` the claimed
// file's path as the directory of `where` now gives it; nullptr when none.
Claim* claim_at(ClaimSystem& system, const ClaimName& where, NativePath* path);
// The same for a name of a request, resolved only when the record holds a
// claim.
Claim* find_claim(ClaimSystem& system, const std::string& name,
                  NativePath* path);
// Ends an earlier claim of `system` under `where`, then puts `where` and
// the file `made` on the record, pinned by `pin`, which the record then
// owns. False, with `pin` let go, when the record is full or the path too
// long.
bool record_claim(ClaimSystem& system, const ClaimName& where,
                  const FileIdentity& made, Pin pin);
// Ends the claim: the slot is free again and its pin let go.
void end_claim(Claim& claim);
// Ends every claim of `system` (a platform that ends); the files stay.
void end_claims_of(ClaimSystem& system);

// The remove of a claimed name: the claim ends with its name, and only the
// very file made is removed, whatever another has put in its place stays
// (5). 0, or the DOS code of the removal.
uint16_t remove_claimed(Claim& claim, const NativePath& path);
// The code a service gives when the name it was given could not be resolved
// with `code`: a claimed name that names no file was taken from us (5).
inline uint16_t refusal_of(const Claim* claim, uint16_t code) {
  return claim != nullptr && code == dos::kFileNotFound ? dos::kAccessDenied
                                                        : code;
}
// After an exchange put the file of `claim` under `placed`: the claim
// follows the file there, keeping its pin; a claim of the run's that was
// under `placed` (`at_target`, an old file kept aside before) ends, as its
// file went; and the old file, when the exchange kept it under the claimed
// name (`kept`, the file `old` pinned by `old_pin`), is claimed there. The
// record has room for it: the exchange looks first (claim_room). False when
// the old file could not be put on the record (its pin is let go).
bool follow_exchange(Claim& claim, Claim* at_target, const ClaimName& placed,
                     const ClaimName* kept, const FileIdentity& old,
                     Pin old_pin);

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_CLAIMS_H_
