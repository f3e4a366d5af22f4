#include "platform/posix/claims.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "platform/posix/system_calls.h"

namespace strux::platform {
namespace {

// How deep the ending signals are held (EndingSignalsHeld), and the mask
// they were held from.
int signals_held = 0;
sigset_t mask_before_hold;

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  if (signals_held++ > 0) return;
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&ending, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &ending, &mask_before_hold);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (--signals_held > 0) return;
  ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

namespace posix {

PosixPlatform::Claim claims[kClaimSlots];
char claim_paths[kClaimSlots][kMaxNameLength + 16];
// Every service looks through the record: its slots share one page, where
// slots with their paths in them would take a page each, a page fault each
// the first time the record is read.
static_assert(sizeof claims <= 4096);

void end_claim(PosixPlatform::Claim& claim) {
  claim.taken = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (claim.pin >= 0) ::close(claim.pin);
  claim.pin = -1;
}

// Puts `path` (its directory identified by `directory`) and the file `made`
// on the record, pinned by `pin`, which the record then owns. False, with
// `pin` closed, when the record is full or the path too long.
bool record_claim(const PosixPlatform* owner, const std::string& path,
                  const struct stat& directory, const struct stat& made,
                  int pin) {
  if (path.size() >= sizeof claim_paths[0]) {
    if (pin >= 0) ::close(pin);
    return false;
  }
  for (PosixPlatform::Claim& claim : claims) {
    if (claim.taken) continue;
    claim.owner = owner;
    claim.path = claim_paths[&claim - claims];
    std::memcpy(claim.path, path.c_str(), path.size() + 1);
    const std::size_t slash = path.rfind('/');
    claim.leaf_at = slash == std::string::npos ? 0 : slash + 1;
    claim.directory_device = directory.st_dev;
    claim.directory_inode = directory.st_ino;
    claim.device = made.st_dev;
    claim.inode = made.st_ino;
    claim.pin = pin;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    claim.taken = 1;
    return true;
  }
  if (pin >= 0) ::close(pin);
  return false;
}

bool record_has_room() {
  return std::any_of(std::begin(claims), std::end(claims),
                     [](const PosixPlatform::Claim& c) { return !c.taken; });
}

PosixPlatform::Claim* claim_in(const PosixPlatform* owner,
                               const ResolvedName& parent,
                               const struct stat& directory,
                               std::string* path) {
  for (PosixPlatform::Claim& claim : claims) {
    if (claim.taken && claim.owner == owner &&
        claim.directory_device == directory.st_dev &&
        claim.directory_inode == directory.st_ino &&
        dos_names_equal(claim.leaf(), parent.leaf)) {
      *path = join_path(parent.directory, std::string(claim.leaf()));
      return &claim;
    }
  }
  return nullptr;
}

uint16_t open_claimed(const PosixPlatform::Claim& claim,
                      const std::string& path, int flags, int* fd,
                      struct stat* st) {
  *fd = retry_on_eintr([&] {
    return ::open(path.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (*fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
      return map_errno(errno);
    }
    return dos::kAccessDenied;
  }
  if (::fstat(*fd, st) != 0 || !S_ISREG(st->st_mode) || !claim.is(*st)) {
    ::close(*fd);
    *fd = -1;
    return dos::kAccessDenied;
  }
  return dos::kOk;
}

}  // namespace posix

void remove_claimed_files() {
  // Safe in a signal handler: lstat, unlink and close are. Only the very
  // entry claimed is removed.
  for (PosixPlatform::Claim& claim : posix::claims) {
    if (!claim.taken) continue;
    struct stat there;
    if (::lstat(claim.path, &there) == 0 && claim.is(there)) {
      ::unlink(claim.path);
    }
    posix::end_claim(claim);
  }
}

void forget_claimed_files() {
  // An empty record has nothing to forget: no slot changes, so the signals
  // need not be held.
  if (std::none_of(
          std::begin(posix::claims), std::end(posix::claims),
          [](const PosixPlatform::Claim& c) { return c.taken != 0; })) {
    return;
  }
  EndingSignalsHeld held;
  for (PosixPlatform::Claim& claim : posix::claims) {
    if (claim.taken) posix::end_claim(claim);
  }
}

}  // namespace strux::platform
