/*
 * Ties claims to the file system: a claim is found by its directory's identity and its leaf name,
 * and its file is recognised by device and inode. locate builds that key from a DOS name,
 * same_name compares the leaves, and open_claimed and holds check that a path still leads to the
 * file made. EndingSignalsHeld blocks the ending signals in the calling thread, with nested holds
 * sharing one depth count and one saved mask.
 */
#include "platform/posix/claims.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/lookup.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"

namespace strux::platform {
namespace {

// How deep the ending signals are held (EndingSignalsHeld), and the mask
// they were held from.
int signals_held = 0;
sigset_t mask_before_hold;

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  // Only the outermost hold saves the mask and blocks. A nested one that saved again would record
  // the signals as already blocked, and the last release would leave them so.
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

ClaimName claim_name(const std::string& path, const FileIdentity& directory) {
  const std::size_t slash = path.rfind('/');
  // For DATA/ORDERS.DBF the slash is at 4, so the leaf starts at 5; a path without a slash is all
  // leaf and starts at 0.
  return {path, slash == std::string::npos ? 0 : slash + 1, directory};
}

uint16_t open_claimed(const Claim& claim, const std::string& path, int flags,
                      int* fd, struct stat* st) {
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
  // Examined through the descriptor, not the path, so a rename after the open cannot change which
  // file is checked.
  if (::fstat(*fd, st) != 0 || !S_ISREG(st->st_mode) ||
      !(identity_of(*st) == claim.file)) {
    ::close(*fd);
    *fd = -1;
    return dos::kAccessDenied;
  }
  return dos::kOk;
}

}  // namespace posix

using namespace posix;  // NOLINT(google-build-using-namespace)

// A claim falls under its directory (by identity, so a later name of it
// in another spelling finds it) and its own name without regard to case.
bool PosixPlatform::locate(const std::string& name, ClaimName* where) {
  PosixLookup lookup;
  ResolvedName parent;
  if (resolve_dos_parent(name, lookup, &parent) != dos::kOk) return false;
  FileIdentity directory = working_directory_;
  // The kept identity serves only a parent of "."; another parent, or a working directory not yet
  // noted, costs a stat.
  if (!working_directory_known_ || parent.directory != ".") {
    struct stat st;
    if (::stat(parent.directory.c_str(), &st) != 0) return false;
    note_directory(parent.directory, st);
    directory = identity_of(st);
  }
  *where = {parent.path, parent.path.size() - parent.leaf.size(), directory};
  return true;
}

void PosixPlatform::note_directory(const std::string& path,
                                   const struct stat& st) {
  if (path != ".") return;
  working_directory_ = identity_of(st);
  working_directory_known_ = true;
}

bool PosixPlatform::same_name(const Claim& claim, const ClaimName& where) {
  return dos_names_equal(claim.leaf(), where.leaf());
}

// Safe in a signal handler: lstat, unlink and close are.
bool PosixPlatform::holds(const char* path, const FileIdentity& made) {
  struct stat there;
  return ::lstat(path, &there) == 0 && identity_of(there) == made;
}

uint16_t PosixPlatform::remove_entry(const char* path) {
  if (retry_on_eintr([&] { return ::unlink(path); }) != 0) {
    return map_errno(errno);
  }
  return dos::kOk;
}

void PosixPlatform::close_pin(Pin pin) {
  if (pin >= 0) ::close(int(pin));
}

}  // namespace strux::platform
