#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <memory>
#include <random>

#include "platform/dos_names.h"
#include "platform/native_platform.h"
#include "platform/posix/claims.h"
#include "platform/posix/kept_files.h"
#include "platform/posix/lookup.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/write_gathering.h"
#include "platform/posix/zone_time.h"
#include "platform/read_window.h"

namespace strux::platform {

using namespace posix;  // NOLINT(google-build-using-namespace)

PosixPlatform::PosixPlatform() {
  keep_standard_handles_open();
  // A write beyond the file size limit (ulimit -f) would end the process
  // with SIGXFSZ, leaving half-written temporaries; ignored, it fails with
  // EFBIG, which is a full disk to the run.
  ::signal(SIGXFSZ, SIG_IGN);
}

// The claims of a platform end with it (the files stay).
PosixPlatform::~PosixPlatform() { end_claims_of(*this); }

uint16_t PosixPlatform::fail_errno() { return fail(map_errno(errno)); }

uint16_t PosixPlatform::open_resolved(const std::string& path, int flags,
                                      unsigned permissions, Handle* handle,
                                      struct stat* opened, bool* known) {
  *known = false;
  // Never waits for a partner on a FIFO: one with no reader is refused.
  int fd = retry_on_eintr([&] {
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  permissions);
  });
  if (fd < 0) return fail_errno();
  return adopt(fd, flags & O_ACCMODE, opened, known, handle);
}

uint16_t PosixPlatform::adopt(int fd, int access, struct stat* opened,
                              bool* known, Handle* handle) {
  if (fd > std::numeric_limits<Handle>::max()) {
    ::close(fd);
    return fail(dos::kTooManyOpenFiles);
  }
  *handle = Handle(fd);
  // One fstat per open tells what the descriptor is, for the kept state and
  // for the caller alike.
  if (!*known) *known = ::fstat(fd, opened) == 0;
  keep_file(*handle, access, *known ? opened : nullptr);
  // A device or pipe gets the system's usual waiting reads and writes back.
  if (kept_file(*handle) == nullptr) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return dos::kOk;
}

uint16_t PosixPlatform::open_claimed_handle(const Claim& claim,
                                            const std::string& path, int access,
                                            Handle* handle) {
  int fd = -1;
  struct stat st;
  if (uint16_t code = open_claimed(claim, path, kAccessFlags[access], &fd, &st);
      code != dos::kOk) {
    return fail(code);
  }
  // The read-only attribute refuses writing, as for every file.
  if (access != 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    return fail(dos::kAccessDenied);
  }
  bool known = true;
  return adopt(fd, kAccessFlags[access], &st, &known, handle);
}

uint16_t PosixPlatform::open(const std::string& name, uint8_t mode,
                             Handle* handle) {
  *handle = kNoHandle;
  store_gathered();
  std::string claimed;
  if (const Claim* claim = find_claim(*this, name, &claimed)) {
    int access = 0;
    if (uint16_t code = dos_access(mode, &access); code != dos::kOk) {
      return fail(code);
    }
    return open_claimed_handle(*claim, claimed, access, handle);
  }
  PosixLookup lookup;
  ResolvedName file;
  int access = 0;
  if (uint16_t code = prepare_open(name, mode, lookup, &file, &access);
      code != dos::kOk) {
    return fail(code);
  }
  struct stat opened;
  bool known = false;
  return open_resolved(file.path, kAccessFlags[access], 0, handle, &opened,
                       &known);
}

uint16_t PosixPlatform::empty_created(Handle* handle) {
  // Only a file that holds something is emptied. Truncating an empty file
  // changes nothing, yet on ext4 it marks the file as replaced, so that its
  // close starts writeback and its later erase waits for that write: the
  // name we claimed a moment ago is created again for nothing but that.
  // Devices and pipes have nothing to empty.
  KeptFile* kept = kept_file(*handle);
  if (kept == nullptr || kept->size == 0) return dos::kOk;
  note_write(*kept);
  if (retry_on_eintr([&] { return ::ftruncate(*handle, 0); }) != 0) {
    const uint16_t code = fail_errno();
    forget_file(*handle);
    ::close(*handle);
    *handle = kNoHandle;
    return code;
  }
  kept->size = 0;
  return dos::kOk;
}

uint16_t PosixPlatform::create(const std::string& name, uint8_t attributes,
                               Handle* handle) {
  *handle = kNoHandle;
  store_gathered();
  std::string claimed;
  if (const Claim* claim = find_claim(*this, name, &claimed)) {
    if (uint16_t code = open_claimed_handle(*claim, claimed, 2, handle);
        code != dos::kOk) {
      return code;
    }
    return empty_created(handle);
  }
  PosixLookup lookup;
  ResolvedName file;
  if (uint16_t code = prepare_create(name, false, lookup, &file);
      code != dos::kOk) {
    return fail(code);
  }
  // The one file created over an existing one is the run's structure
  // table: a symbolic link in its way is refused, never written through.
  struct stat there;
  if (::lstat(file.path.c_str(), &there) == 0 && S_ISLNK(there.st_mode)) {
    return fail(dos::kAccessDenied);
  }
  unsigned permissions = (attributes & kAttrReadOnly) ? 0444 : 0666;
  struct stat opened;
  bool known = false;
  if (uint16_t code = open_resolved(file.path, O_RDWR | O_CREAT | O_NOFOLLOW,
                                    permissions, handle, &opened, &known);
      code != dos::kOk) {
    return code;
  }
  return empty_created(handle);
}

uint16_t PosixPlatform::create_new(const std::string& name, uint8_t attributes,
                                   Handle* handle) {
  *handle = kNoHandle;
  store_gathered();
  PosixLookup lookup;
  ResolvedName file;
  if (uint16_t code = resolve_dos_parent(name, lookup, &file);
      code != dos::kOk) {
    // A name that is a directory as a whole exists (or its directory part
    // is missing); an empty one is not found.
    if (code != dos::kFileNotFound) return fail(code);
    ResolvedName whole;
    code = prepare_create(name, true, lookup, &whole);
    return fail(code != dos::kOk ? code : dos::kFileExists);
  }
  // The exclusive create decides, with no look at the name before it: a
  // directory full of names taken costs one refused create per name. From
  // the create to its record no signal ends the run, so no file made is
  // ever off the record.
  EndingSignalsHeld held;
  const unsigned permissions = (attributes & kAttrReadOnly) ? 0444 : 0666;
  struct stat made;
  bool made_known = false;
  if (uint16_t code = open_resolved(file.path, O_RDWR | O_CREAT | O_EXCL,
                                    permissions, handle, &made, &made_known);
      code != dos::kOk) {
    return code;
  }
  // The claim falls under its directory's identity: the working
  // directory's is kept once a stat has given it, any other's is asked.
  // Asked, the stat's size also tells the lookup below how to find the
  // other spellings; else its first batch of names does.
  const bool working_directory =
      working_directory_known_ && file.directory == ".";
  struct stat directory;
  if ((!made_known && ::fstat(*handle, &made) != 0) ||
      (!working_directory && ::stat(file.directory.c_str(), &directory) != 0)) {
    const uint16_t code = fail_errno();
    close(*handle);
    ::unlink(file.path.c_str());
    *handle = kNoHandle;
    return code;
  }
  if (!working_directory) {
    note_directory(file.directory, directory);
    lookup.know_directory(file.directory, directory);
  }
  // A name that differs only in case is taken as well, as DOS has it.
  std::vector<std::string> spellings;
  if (lookup.matches(file.directory, file.leaf, &spellings) == dos::kOk) {
    for (const std::string& spelling : spellings) {
      struct stat other;
      if (spelling != file.leaf &&
          ::lstat(join_path(file.directory, spelling).c_str(), &other) == 0 &&
          (other.st_dev != made.st_dev || other.st_ino != made.st_ino)) {
        close(*handle);
        ::unlink(file.path.c_str());
        *handle = kNoHandle;
        return fail(dos::kFileExists);
      }
    }
  }
  // The pin and the slot are what make the file the run's own: a claim
  // without them would be no claim, so the create fails instead. An earlier
  // claim of the name, found by the directory and the name just resolved,
  // ends.
  const int pin = ::fcntl(*handle, F_DUPFD_CLOEXEC, 0);
  const uint16_t pin_code = pin < 0 ? map_errno(errno) : dos::kTooManyOpenFiles;
  if (pin < 0 ||
      !record_claim(
          *this,
          claim_name(file.path, working_directory ? working_directory_
                                                  : identity_of(directory)),
          identity_of(made), pin)) {
    close(*handle);
    ::unlink(file.path.c_str());
    *handle = kNoHandle;
    return fail(pin_code);
  }
  return dos::kOk;
}

uint16_t PosixPlatform::close(Handle handle) {
  uint16_t failure = store_gathered(handle);
  if (KeptFile* file = kept_file(handle)) {
    if (failure == dos::kOk) failure = file->gather_failure;
  }
  forget_file(handle);
  if (handle < 0) return fail(dos::kInvalidHandle);
  if (handle <= 2) {
    if (!is_open(handle)) return fail(dos::kInvalidHandle);
    // Closing a standard handle leaves /dev/null in its place, so that no
    // file opened later receives it.
    int null = retry_on_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (null < 0) return fail_errno();
    ::dup2(null, handle);
    ::close(null);
    return dos::kOk;
  }
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never tried again. A handle that is not open is refused by the
  // close itself (EBADF, 6).
  if (::close(handle) != 0 && errno != EINTR) return fail_errno();
  // Bytes this handle wrote that could not be stored: the close says so.
  if (failure != dos::kOk) return fail(failure);
  return dos::kOk;
}

uint16_t PosixPlatform::find_first(const std::string& pattern,
                                   uint16_t attribute_mask) {
  store_gathered();
  PosixLookup lookup;
  if (uint16_t code =
          find_dos_entry(pattern, attribute_mask, lookup, get_dta());
      code != dos::kOk) {
    return fail(code);
  }
  return dos::kOk;
}

namespace {
struct LocalClock {
  struct tm local {};
  long nanoseconds = 0;
};

LocalClock read_local_clock() {
  LocalClock clock;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  local_time_of(now.tv_sec, &clock.local);
  clock.nanoseconds = now.tv_nsec;
  return clock;
}
}  // namespace

DosDate PosixPlatform::date() {
  LocalClock clock = read_local_clock();
  return {uint16_t(clock.local.tm_year + 1900), uint8_t(clock.local.tm_mon + 1),
          uint8_t(clock.local.tm_mday)};
}

DosTime PosixPlatform::time() {
  LocalClock clock = read_local_clock();
  // A leap second shows as 59.
  int second = clock.local.tm_sec > 59 ? 59 : clock.local.tm_sec;
  return {uint8_t(clock.local.tm_hour), uint8_t(clock.local.tm_min),
          uint8_t(second), uint8_t(clock.nanoseconds / 10'000'000)};
}

uint64_t system_random_bits() {
  // The kernel's pool, in one call that never waits: eight bytes come whole
  // or not at all. Where it gives none (a pool not yet ready at boot, a
  // kernel or filter without the call), the C++ library's own source.
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == ssize_t(sizeof bits)) {
    return bits;
  }
  std::random_device source;
  return (uint64_t(source()) << 32) ^ source();
}

Platform& native_platform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace strux::platform
