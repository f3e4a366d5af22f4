// The services that end a claim or carry it to another name: remove,
// rename, exchange, release, and the flush of a claimed file.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_names.h"
#include "platform/posix/attributes.h"
#include "platform/posix/claims.h"
#include "platform/posix/lookup.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/write_gathering.h"

namespace strux::platform {

using namespace posix;  // NOLINT(google-build-using-namespace)

namespace {

// Puts the file `from` over the file at `to` by a rename, keeping the old
// file: it is given a second name first (a link beside `from`, so that the
// name `to` never stands empty), and that name becomes `from` once `from`
// has moved. Returns 0, or -1 with errno: EEXIST or ENOENT when `to` was
// taken or emptied meanwhile, another errno where the file system keeps no
// second names (nothing has changed then).
int replace_keeping_old(const char* from, const char* to) {
  std::string aside = std::string(from) + "~";
  for (int n = 0; ::link(to, aside.c_str()) != 0; ++n) {
    if (errno != EEXIST || n == 9) {
      // No second name to be had: an exchange of the names does the rest.
      if (errno == ENOENT) return -1;
      errno = EOPNOTSUPP;
      return -1;
    }
    aside = std::string(from) + "~" + std::to_string(n);
  }
  if (retry_on_eintr([&] { return ::rename(from, to); }) != 0) {
    const int error = errno;
    ::unlink(aside.c_str());
    errno = error;
    return -1;
  }
  // Should another have taken the name `from` in between, the old file
  // stays under its second name rather than be lost.
  (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, from, RENAME_NOREPLACE);
  return 0;
}

// The directory that holds `path`, as stat gives it.
bool stat_directory_of(const std::string& path, struct stat* st) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                             : path.substr(0, slash);
  return ::stat(directory.c_str(), st) == 0;
}

}  // namespace

uint16_t PosixPlatform::remove(const std::string& name) {
  store_gathered();
  EndingSignalsHeld held;
  std::string claimed;
  if (Claim* claim = find_claim(*this, name, &claimed)) {
    if (uint16_t code = remove_claimed(*claim, claimed); code != dos::kOk) {
      return fail(code);
    }
    return dos::kOk;
  }
  PosixLookup lookup;
  ResolvedName file;
  if (uint16_t code = prepare_remove(name, lookup, &file); code != dos::kOk) {
    return fail(code);
  }
  if (retry_on_eintr([&] { return ::unlink(file.path.c_str()); }) != 0) {
    return fail_errno();
  }
  return dos::kOk;
}

uint16_t PosixPlatform::rename(const std::string& from, const std::string& to) {
  store_gathered();
  EndingSignalsHeld held;
  std::string claimed;
  Claim* claim = find_claim(*this, from, &claimed);
  // The file to move, held open so that it is the one given the attributes
  // of the file it replaces; a claimed one must still be the file this
  // platform made. The claimed file is held open by its pin: once a look at
  // the name, not followed, finds that very file there, the pin serves for
  // its attributes, with no open of its own, and the look is what the
  // resolution of the name finds there (a regular file, no link).
  struct stat moved;
  const bool pinned = claim != nullptr && claim->pin != kNoPin &&
                      ::lstat(claimed.c_str(), &moved) == 0 &&
                      S_ISREG(moved.st_mode) &&
                      identity_of(moved) == claim->file;
  PosixLookup lookup;
  if (pinned) lookup.know_entry(claimed, moved);
  ResolvedName source;
  std::string target_path;
  if (uint16_t code = prepare_rename(from, to, lookup, &source, &target_path);
      code != dos::kOk) {
    return fail(refusal_of(claim, code));
  }
  int fd = -1;
  if (claim != nullptr) {
    if (source.path != claimed) return fail(dos::kAccessDenied);
    if (pinned) {
      fd = int(claim->pin);
    } else if (uint16_t code =
                   open_claimed(*claim, claimed, O_RDONLY, &fd, &moved);
               code != dos::kOk) {
      return fail(code);
    }
  } else {
    fd = retry_on_eintr([&] {
      return ::open(source.path.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    });
    if (fd >= 0 && (::fstat(fd, &moved) != 0 || !S_ISREG(moved.st_mode))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    struct stat replaced;
    const int replaced_fd = open_replaced(target_path, moved, &replaced);
    if (replaced_fd >= 0) {
      take_attributes(fd, &moved, source.path, replaced_fd, target_path,
                      replaced);
      ::close(replaced_fd);
    }
    if (!pinned) ::close(fd);
  }
  if (retry_on_eintr([&] {
        return ::rename(source.path.c_str(), target_path.c_str());
      }) != 0) {
    return fail_errno();
  }
  // The rename ends the claim: the name is free for another run to claim.
  // A rename that succeeded has placed the file, whatever a later run
  // puts under the same name.
  if (claim != nullptr) end_claim(*claim);
  return dos::kOk;
}

uint16_t PosixPlatform::exchange(const std::string& from, const std::string& to,
                                 bool* kept) {
  *kept = false;
  store_gathered();
  EndingSignalsHeld held;
  std::string claimed;
  Claim* claim = find_claim(*this, from, &claimed);
  // Only a claim is placed this way: nothing else is the run's own to put
  // back.
  if (claim == nullptr) return fail(dos::kAccessDenied);
  PosixLookup lookup;
  ResolvedName source;
  std::string target_path;
  if (uint16_t code = prepare_rename(from, to, lookup, &source, &target_path);
      code != dos::kOk) {
    return fail(refusal_of(claim, code));
  }
  if (source.path != claimed) return fail(dos::kAccessDenied);
  int fd = -1;
  struct stat moved;
  if (uint16_t code = open_claimed(*claim, claimed, O_RDONLY, &fd, &moved);
      code != dos::kOk) {
    return fail(code);
  }
  struct stat directory;
  if (!stat_directory_of(target_path, &directory)) {
    ::close(fd);
    return fail_errno();
  }
  // The old file goes on the record with the names, so there must be room.
  if (!claim_room()) {
    ::close(fd);
    return fail(dos::kTooManyOpenFiles);
  }
  // A claim of this run under the name (the old file kept aside by an
  // earlier exchange) ends with the exchange, which gives the name another
  // file. It is looked for in the directory just measured.
  ResolvedName target_name;
  Claim* at_target =
      resolve_dos_parent(to, lookup, &target_name) == dos::kOk
          ? claim_at(*this, claim_name(target_name.path, directory), nullptr)
          : nullptr;
  if (at_target == claim) at_target = nullptr;
  const char* const source_path = source.path.c_str();
  const char* const target = target_path.c_str();
  // Whatever the name holds is kept (a link as a link), so it is looked at
  // without following anything. Another run may place a file under the name,
  // or take one away, between the look and the exchange: the exchange is
  // then made with what is there now, so that nothing is ever replaced.
  bool swapped = false;
  int result = -1;
  int replaced_fd = -1;
  struct stat replaced;
  for (int tried = 0; tried < 8 && result != 0; ++tried) {
    struct stat there;
    const bool occupied =
        ::lstat(target, &there) == 0 && !(identity_of(there) == claim->file);
    if (replaced_fd >= 0) ::close(replaced_fd);
    replaced_fd = occupied ? open_replaced(target_path, moved, &replaced) : -1;
    // The first try has the file as the open found it; a later one, after
    // the attributes of another file were taken, looks again.
    if (replaced_fd >= 0) {
      take_attributes(fd, tried == 0 ? &moved : nullptr, claimed, replaced_fd,
                      target_path, replaced);
    }
    // A file of the user's is replaced by a rename, which the file system
    // orders after the new file's data where it orders any (ext4 as mounted
    // by default does for a rename over a name, not for an exchange), with
    // the old file kept; two of the run's own names are simply exchanged.
    // In a directory with the sticky bit a second name of another's file
    // could not be removed again: there the names are exchanged.
    const bool users = occupied && at_target == nullptr &&
                       ((directory.st_mode & S_ISVTX) == 0 ||
                        there.st_uid == ::geteuid() || ::geteuid() == 0);
    result = users ? replace_keeping_old(source_path, target) : -1;
    if (!users || (result != 0 && errno != EEXIST && errno != ENOENT)) {
      result = retry_on_eintr([&] {
        return ::renameat2(AT_FDCWD, source_path, AT_FDCWD, target,
                           occupied ? RENAME_EXCHANGE : RENAME_NOREPLACE);
      });
    }
    swapped = occupied && result == 0;
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that cannot exchange names: the name is replaced.
      result = retry_on_eintr([&] { return ::rename(source_path, target); });
      break;
    }
    // Taken meanwhile (EEXIST), or emptied meanwhile (ENOENT): again.
    if (result != 0 && errno != EEXIST && errno != ENOENT) break;
  }
  ::close(fd);
  if (result != 0) {
    const uint16_t code = fail_errno();
    if (replaced_fd >= 0) ::close(replaced_fd);
    return code;
  }
  // The claim follows the file to its new name; the old file, if kept, is
  // claimed under the name the new one had, pinned by the descriptor that
  // read its attributes.
  const ClaimName placed = claim_name(target_path, directory);
  if (swapped) {
    struct stat aside;
    if (::lstat(source_path, &aside) == 0) {
      // The old file falls under its directory's identity: the working
      // directory's as the platform keeps it, another's as a stat gives it
      // (the target's directory's where the stat fails).
      FileIdentity source_directory = identity_of(directory);
      struct stat st;
      if (working_directory_known_ && source.directory == ".") {
        source_directory = working_directory_;
      } else if (stat_directory_of(source.path, &st)) {
        source_directory = identity_of(st);
      }
      const ClaimName kept_name = claim_name(source.path, source_directory);
      // The descriptor that read the old file's attributes pins it, if it
      // is that file still.
      Pin old_pin = kNoPin;
      if (replaced_fd >= 0 && identity_of(replaced) == identity_of(aside)) {
        old_pin = replaced_fd;
      } else if (replaced_fd >= 0) {
        ::close(replaced_fd);
      }
      *kept = follow_exchange(*claim, at_target, placed, &kept_name,
                              identity_of(aside), old_pin);
      return dos::kOk;
    }
  }
  follow_exchange(*claim, at_target, placed, nullptr, {},
                  replaced_fd >= 0 ? replaced_fd : kNoPin);
  return dos::kOk;
}

uint16_t PosixPlatform::release(const std::string& name) {
  EndingSignalsHeld held;
  std::string claimed;
  if (Claim* claim = find_claim(*this, name, &claimed)) end_claim(*claim);
  return dos::kOk;
}

uint16_t PosixPlatform::flush(const std::string& name) {
  store_gathered();
  std::string claimed;
  Claim* claim = find_claim(*this, name, &claimed);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  int fd = -1;
  struct stat st;
  if (uint16_t code = open_claimed(*claim, claimed, O_RDONLY, &fd, &st);
      code != dos::kOk) {
    return fail(code);
  }
  const int result = retry_on_eintr([&] { return ::fdatasync(fd); });
  const int error = errno;
  ::close(fd);
  if (result != 0) return fail(map_errno(error));
  return dos::kOk;
}

}  // namespace strux::platform
