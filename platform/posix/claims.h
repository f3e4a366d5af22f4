// The process's one record of claims on Linux: the temporaries a run made
// by create new and the files it placed but has not released, each with its
// path, its identity and a descriptor that pins it; and the hold on the
// ending signals while the record and the names change.
#ifndef STRUX_PLATFORM_POSIX_CLAIMS_H_
#define STRUX_PLATFORM_POSIX_CLAIMS_H_

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/posix/posix_platform.h"

namespace strux::platform {

// A claim: a file this run made by create new, or placed and not yet given
// up, in a slot of the process's one record. The handler of a second signal
// reads `taken`, the path and the identity; the services read the rest. A
// slot changes only while the ending signals are held, and is taken only
// once it is complete, so a handler never sees half a slot.
struct PosixPlatform::Claim {
  volatile sig_atomic_t taken;
  const PosixPlatform* owner;
  // The path the system calls take (in the slot's own room of claim_paths,
  // apart from the slots, so that a look through the record touches one
  // page of memory, not one for each slot), and where its last component
  // starts.
  char* path;
  std::size_t leaf_at;
  dev_t directory_device;
  ino_t directory_inode;
  // The file itself, and a descriptor of it held while the claim lasts, so
  // that its inode cannot be freed and given to another file (-1 when the
  // claimed entry is no file that can be opened: a link kept aside).
  dev_t device;
  ino_t inode;
  int pin;

  std::string_view leaf() const { return std::string_view(path + leaf_at); }
  bool is(const struct stat& st) const {
    return st.st_dev == device && st.st_ino == inode;
  }
};

namespace posix {

// A handful of claims at a time (the structure table, a new table and its
// memo file, and what their placing keeps aside).
inline constexpr int kClaimSlots = 16;
extern PosixPlatform::Claim claims[kClaimSlots];
// The room for each slot's path.
extern char claim_paths[kClaimSlots][kMaxNameLength + 16];

// Ends the claim: the slot is free again and its pin closed.
void end_claim(PosixPlatform::Claim& claim);
// Puts `path` (its directory identified by `directory`) and the file `made`
// on the record, pinned by `pin`, which the record then owns. False, with
// `pin` closed, when the record is full or the path too long.
bool record_claim(const PosixPlatform* owner, const std::string& path,
                  const struct stat& directory, const struct stat& made,
                  int pin);
bool record_has_room();
// The claim of `owner` on the name `parent` resolves to (resolve_dos_parent),
// its directory being `directory` as stat gave it, with `*path` the claimed
// file's own path; nullptr when there is none.
PosixPlatform::Claim* claim_in(const PosixPlatform* owner,
                               const ResolvedName& parent,
                               const struct stat& directory, std::string* path);
// Opens the claimed file at `path` with `flags` (an access mode), neither
// following a symbolic link nor waiting on a FIFO, and makes sure it is the
// very file claimed. Returns 0 with `*fd` and `*st`, or the DOS code: 5 for
// anything else (or nothing) under that name, 4 or 8 when the system has no
// descriptor or memory to spare.
uint16_t open_claimed(const PosixPlatform::Claim& claim,
                      const std::string& path, int flags, int* fd,
                      struct stat* st);

}  // namespace posix
}  // namespace strux::platform

#endif  // STRUX_PLATFORM_POSIX_CLAIMS_H_
