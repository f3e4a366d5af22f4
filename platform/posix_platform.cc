#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#if STRUX_HAVE_ACL
#include <acl/libacl.h>
#include <attr/libattr.h>
#endif

#include "platform/dos_names.h"
#include "platform/read_window.h"

namespace strux::platform {
namespace {

volatile sig_atomic_t noted_signal = 0;

// The one place where an interrupted system call is tried again; not once a
// signal has asked the run to end, so that a call that blocks gives way.
template <typename Syscall>
auto retry_on_eintr(Syscall call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR || noted_signal != 0) return result;
  }
}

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

// A claim: a file this run made by create new, or placed and not yet given
// up, in a slot of the process's one record. The handler of a second signal
// reads `taken`, the path and the identity; the services read the rest. A
// slot changes only while the ending signals are held, and is taken only
// once it is complete, so a handler never sees half a slot.
struct PosixPlatform::Claim {
  volatile sig_atomic_t taken;
  const PosixPlatform* owner;
  // The path the system calls take, and where its last component starts.
  char path[kMaxNameLength + 16];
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

namespace {

// The record: a handful of claims at a time (the structure table, a new
// table and its memo file, and what their placing keeps aside).
constexpr int kClaimSlots = 16;
PosixPlatform::Claim claims[kClaimSlots];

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
  if (path.size() >= sizeof claims[0].path) {
    if (pin >= 0) ::close(pin);
    return false;
  }
  for (PosixPlatform::Claim& claim : claims) {
    if (claim.taken) continue;
    claim.owner = owner;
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

// A DOS file has at least the archive bit; the read-only attribute is a
// regular file that nobody may write. Anything that is neither a regular file
// nor a directory (a FIFO, a device, a socket) shows as a system file, so find
// first with mask 0 never reports it.
EntryInfo entry_info(const struct stat& st) {
  EntryInfo info;
  if (S_ISDIR(st.st_mode)) {
    info.attribute = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    info.attribute = kAttrArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      info.attribute |= kAttrReadOnly;
    }
  } else {
    info.attribute = kAttrSystem;
  }
  info.size = st.st_size > std::numeric_limits<uint32_t>::max()
                  ? std::numeric_limits<uint32_t>::max()
                  : uint32_t(st.st_size);
  struct tm local {};
  time_t changed = st.st_mtime;
  if (localtime_r(&changed, &local) != nullptr) {
    info.dos_time =
        pack_dos_time({uint8_t(local.tm_hour), uint8_t(local.tm_min),
                       uint8_t(local.tm_sec), 0});
    info.dos_date =
        pack_dos_date({uint16_t(local.tm_year + 1900),
                       uint8_t(local.tm_mon + 1), uint8_t(local.tm_mday)});
  }
  return info;
}

// How many times the process has read the entries of a directory.
uint64_t listings = 0;

// A name's spellings that differ only in case are tried one by one, rather
// than the directory read, when the directory's size promises more entries
// than there are spellings. Most file systems give a directory a size of
// tens of bytes per entry; ext4 gives one block of 4 KiB to the first
// hundred or so, and a directory that small is read at once: reading it
// costs less than trying a few dozen names that are not there.
constexpr int64_t kSmallDirectoryBytes = 4096;
constexpr int64_t kDirectoryBytesPerEntry = 32;
constexpr std::size_t kMostLettersTried = 16;

class PosixLookup : public DirectoryLookup {
 public:
  bool describe(const std::string& path, EntryInfo* info) override {
    struct stat st;
    if (retry_on_eintr([&] { return ::stat(path.c_str(), &st); }) != 0) {
      return false;
    }
    *info = entry_info(st);
    return true;
  }

  uint16_t list(const std::string& path,
                std::vector<std::string>* names) override {
    names->clear();
    ++listings;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return map_errno(errno);
    while (const struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    ::closedir(dir);
    return dos::kOk;
  }

  uint16_t matches(const std::string& path, const std::string& name,
                   std::vector<std::string>* names) override {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (is_dos_letter(name[i])) letters.push_back(i);
    }
    if (letters.size() > kMostLettersTried) {
      return DirectoryLookup::matches(path, name, names);
    }
    const uint64_t spellings = uint64_t(1) << letters.size();
    struct stat directory;
    if (::stat(path.c_str(), &directory) != 0) return map_errno(errno);
    if (directory.st_size <= kSmallDirectoryBytes ||
        int64_t(spellings) > directory.st_size / kDirectoryBytesPerEntry) {
      return DirectoryLookup::matches(path, name, names);
    }
    // A directory that may not be read gives the failure of reading it.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
      return DirectoryLookup::matches(path, name, names);
    }
    names->clear();
    std::string spelling = name;
    for (uint64_t lower = 0; lower < spellings; ++lower) {
      for (std::size_t bit = 0; bit < letters.size(); ++bit) {
        const char upper = dos_upper(name[letters[bit]]);
        spelling[letters[bit]] =
            (lower >> bit & 1) != 0 ? char(upper - 'A' + 'a') : upper;
      }
      struct stat st;
      if (::lstat(join_path(path, spelling).c_str(), &st) == 0) {
        names->push_back(spelling);
      }
    }
    return dos::kOk;
  }
};

// A file that replaces another through a rename takes its permission bits,
// and its owner and group where the process may give them (root may; an
// owner may give a group it belongs to), so a replaced table stays as
// private, and as owned, as it was.
void take_mode_and_owner(int fd, const struct stat& replaced) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return;
  if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
      ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
      own.st_gid != replaced.st_gid) {
    (void)::fchown(fd, uid_t(-1), replaced.st_gid);
  }
  if ((own.st_mode & 0777) != (replaced.st_mode & 0777)) {
    (void)::fchmod(fd, replaced.st_mode & 0777);
  }
}

// The descriptor flags of the three DOS access values.
constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A standard handle that is closed at start would be the handle of the first
// file the tool opens; /dev/null keeps its place.
void keep_standard_handles_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (is_open(fd) || errno != EBADF) continue;
    int null = retry_on_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Bumped by every write and cut through any kept handle of the process. A
// handle trusts its kept size and buffer only while the generation it
// recorded is this one, so a write through one handle reaches every other
// handle on the same file without a system call on the common path.
uint64_t write_generation = 0;

// What is known of a handle open on a regular file. A file stays regular and
// its access mode stays as opened for as long as the descriptor is open, so
// both are taken once.
struct KeptFile {
  bool kept = false;
  bool readable = false;
  bool writable = false;
  int64_t position = 0;
  // The size as of `generation`; when not known, one fstat learns it.
  bool size_known = false;
  int64_t size = 0;
  uint64_t generation = 0;
  // Bytes of the file as of `generation`.
  ReadWindow window;
  // Where the previous write through this handle ended (-1: none yet), how
  // many writes in a row continued the one before, how far room is reserved
  // in the file system (see Gathered), and whether the file system refused
  // to reserve any. A failure to store gathered bytes that another request
  // met waits here for this handle's next write or close.
  int64_t write_end = -1;
  uint32_t writes_in_a_row = 0;
  int64_t reserved_end = 0;
  bool reserve_refused = false;
  uint16_t gather_failure = 0;
};

// Drops what a write or cut through another handle may have changed.
void bring_up_to_date(KeptFile& file) {
  if (file.generation == write_generation) return;
  file.generation = write_generation;
  file.size_known = false;
  file.window.drop();
}

// Called before a write or cut through `file`: every other handle's kept
// state goes stale, and so does this handle's buffer.
void note_write(KeptFile& file) {
  bring_up_to_date(file);
  file.generation = ++write_generation;
  file.window.drop();
}

// Indexed by descriptor number, shared by every platform of the process as
// the descriptors themselves are. Initialised as a constant, before anything
// runs, so that reaching it costs no check; destroyed after every object
// made at run time.
constinit std::vector<KeptFile> kept_file_table;

std::vector<KeptFile>& kept_files() { return kept_file_table; }

// The kept state of `handle`, or nullptr when it has none (a device, a pipe,
// a handle never opened or already closed).
KeptFile* kept_file(Handle handle) {
  std::vector<KeptFile>& files = kept_files();
  if (handle < 0 || std::size_t(handle) >= files.size()) return nullptr;
  KeptFile& file = files[std::size_t(handle)];
  return file.kept ? &file : nullptr;
}

void forget_file(Handle handle) {
  if (KeptFile* file = kept_file(handle)) *file = KeptFile();
}

// A newly opened descriptor starts at position 0. Whatever was kept under its
// number before belonged to a descriptor since closed.
void keep_file(Handle handle, int access) {
  forget_file(handle);
  struct stat st;
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::vector<KeptFile>& files = kept_files();
  if (std::size_t(handle) >= files.size()) {
    files.resize(std::size_t(handle) + 1);
  }
  KeptFile& file = files[std::size_t(handle)];
  file = KeptFile();
  file.kept = true;
  file.readable = access != O_WRONLY;
  file.writable = access != O_RDONLY;
  file.size_known = true;
  file.size = st.st_size;
  file.generation = write_generation;
}

// Writes that continue one another through one handle are gathered and
// handed to the system as one write. The room they need is reserved first
// (fallocate keeping the size, as much again as the file holds, at most one
// gathering's worth), so that storing them cannot meet a full disk: a write
// is taken here only once its room is sure; without room it goes to the
// disk directly, after what was gathered, and meets the full disk itself.
// Every other request of the process (bar a seek, which sees only the kept
// size) stores what is gathered first, so nothing of the process ever sees
// the file without it.
//
// Reserved room is real blocks, where a written file that is erased before
// it reaches the disk never had any; freeing them costs the erase about as
// much as 100-200 small writes. So only a long run of writes is gathered:
// from the 64th write in a row on. The room stays with the file until it is
// cut or erased.
struct Gathered {
  Handle handle = kNoHandle;
  int64_t start = 0;
  std::size_t length = 0;
  std::unique_ptr<char[]> bytes;
};
Gathered gathered;
constexpr std::size_t kGatherSize = 64 * 1024;
constexpr int64_t kReserveUnit = 4096;
constexpr int64_t kReserveAheadMost = int64_t(kGatherSize);
constexpr uint32_t kWritesBeforeGathering = 64;

// Hands the gathered bytes to the system. Returns 0, or the DOS code of the
// write that did not store them all; the code is then also kept for the
// handle's next write or close when `handle` is another one.
uint16_t store_gathered(Handle handle = kNoHandle) {
  if (gathered.handle == kNoHandle) return dos::kOk;
  const Handle owner = gathered.handle;
  gathered.handle = kNoHandle;
  std::size_t stored = 0;
  ssize_t n = 0;
  while (stored < gathered.length) {
    n = retry_on_eintr([&] {
      return ::pwrite(owner, gathered.bytes.get() + stored,
                      gathered.length - stored,
                      off_t(gathered.start + int64_t(stored)));
    });
    if (n <= 0) break;
    stored += std::size_t(n);
  }
  if (stored == gathered.length) return dos::kOk;
  const uint16_t code = n < 0 ? map_errno(errno) : dos::kHandleDiskFull;
  if (KeptFile* file = kept_file(owner)) {
    file->size_known = false;
    file->write_end = -1;
    if (owner != handle) file->gather_failure = code;
  }
  return code;
}

// Whether `count` bytes at the position of `file` may be gathered: they
// continue the previous write through it and their room is reserved (asked
// for now when need be).
bool room_reserved(Handle handle, KeptFile& file, uint16_t count) {
  const int64_t at = file.position;
  if (file.reserve_refused || at != file.write_end ||
      file.writes_in_a_row < kWritesBeforeGathering) {
    return false;
  }
  const int64_t end = at + count;
  if (end <= file.reserved_end) return true;
  // Room is reserved whatever the file size limit, which only a write meets:
  // bytes past the limit go to the disk directly and fail there.
  struct rlimit limit {};
  int64_t most = INT64_MAX;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    most = int64_t(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
  }
  if (end > most) return false;
  const int64_t from = std::max(file.reserved_end, at);
  const int64_t ahead =
      std::clamp<int64_t>(end, kReserveUnit, kReserveAheadMost);
  int64_t until = std::min(
      most, (end + ahead + kReserveUnit - 1) / kReserveUnit * kReserveUnit);
  auto reserve = [&](int64_t to) {
    return retry_on_eintr([&] {
      return ::fallocate(handle, FALLOC_FL_KEEP_SIZE, off_t(from),
                         off_t(to - from));
    });
  };
  if (reserve(until) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      file.reserve_refused = true;
      return false;
    }
    // No room ahead: room for these bytes alone, or the write goes to the
    // disk directly.
    if (reserve(end) != 0) return false;
    until = end;
  }
  file.reserved_end = until;
  return true;
}

// A seek's target as DOS has it: no position before the start, none beyond
// 32 bits (only a file over 4 GiB has one).
bool valid_position(int64_t target) {
  return target >= 0 && target <= int64_t(UINT32_MAX);
}

PosixPlatform& posix_platform() {
  static PosixPlatform platform;
  return platform;
}

Platform* current_platform = nullptr;

}  // namespace

uint16_t map_errno(int error) {
  switch (error) {
    case 0:
      return dos::kGeneralFailure;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case ENXIO:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kInsufficientMemory;
    case EXDEV:
      return dos::kNotSameDevice;
    case EBUSY:
      return dos::kSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kHandleDiskFull;
    case EEXIST:
      return dos::kFileExists;
    case EINVAL:
    case ESPIPE:
      return dos::kInvalidFunction;
    default:
      return dos::kGeneralFailure;
  }
}

PosixPlatform::PosixPlatform() {
  keep_standard_handles_open();
  // A write beyond the file size limit (ulimit -f) would end the process
  // with SIGXFSZ, leaving half-written temporaries; ignored, it fails with
  // EFBIG, which is a full disk to the run.
  ::signal(SIGXFSZ, SIG_IGN);
}

// The claims of a platform end with it (the files stay).
PosixPlatform::~PosixPlatform() {
  EndingSignalsHeld held;
  for (Claim& claim : claims) {
    if (claim.taken && claim.owner == this) end_claim(claim);
  }
}

uint16_t PosixPlatform::fail_errno() { return fail(map_errno(errno)); }

uint16_t PosixPlatform::open_resolved(const std::string& path, int flags,
                                      unsigned permissions, Handle* handle) {
  // Never waits for a partner on a FIFO: one with no reader is refused.
  int fd = retry_on_eintr([&] {
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  permissions);
  });
  if (fd < 0) return fail_errno();
  return adopt(fd, flags & O_ACCMODE, handle);
}

uint16_t PosixPlatform::adopt(int fd, int access, Handle* handle) {
  if (fd > std::numeric_limits<Handle>::max()) {
    ::close(fd);
    return fail(dos::kTooManyOpenFiles);
  }
  *handle = Handle(fd);
  keep_file(*handle, access);
  // A device or pipe gets the system's usual waiting reads and writes back.
  if (kept_file(*handle) == nullptr) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return dos::kOk;
}

PosixPlatform::Claim* PosixPlatform::find_claim(const std::string& name,
                                                std::string* path) {
  bool any = false;
  for (const Claim& claim : claims) any = any || claim.taken;
  if (!any) return nullptr;
  PosixLookup lookup;
  ResolvedName parent;
  if (resolve_dos_parent(name, lookup, &parent) != dos::kOk) return nullptr;
  struct stat directory;
  if (::stat(parent.directory.c_str(), &directory) != 0) return nullptr;
  for (Claim& claim : claims) {
    if (claim.taken && claim.owner == this &&
        claim.directory_device == directory.st_dev &&
        claim.directory_inode == directory.st_ino &&
        dos_names_equal(claim.leaf(), parent.leaf)) {
      *path = join_path(parent.directory, std::string(claim.leaf()));
      return &claim;
    }
  }
  return nullptr;
}

namespace {

// Opens the claimed file at `path` with `flags` (an access mode), neither
// following a symbolic link nor waiting on a FIFO, and makes sure it is the
// very file claimed. Returns 0 with `*fd` and `*st`, or the DOS code: 5 for
// anything else (or nothing) under that name, 4 or 8 when the system has no
// descriptor or memory to spare.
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

}  // namespace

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
  return adopt(fd, kAccessFlags[access], handle);
}

uint16_t PosixPlatform::open(const std::string& name, uint8_t mode,
                             Handle* handle) {
  *handle = kNoHandle;
  store_gathered();
  std::string claimed;
  if (const Claim* claim = find_claim(name, &claimed)) {
    const int access = mode & 0x07;
    if (access > 2) return fail(dos::kInvalidAccessCode);
    return open_claimed_handle(*claim, claimed, access, handle);
  }
  PosixLookup lookup;
  ResolvedName file;
  int access = 0;
  if (uint16_t code = prepare_open(name, mode, lookup, &file, &access);
      code != dos::kOk) {
    return fail(code);
  }
  return open_resolved(file.path, kAccessFlags[access], 0, handle);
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
  if (const Claim* claim = find_claim(name, &claimed)) {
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
  if (uint16_t code = open_resolved(file.path, O_RDWR | O_CREAT | O_NOFOLLOW,
                                    permissions, handle);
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
  if (uint16_t code = open_resolved(file.path, O_RDWR | O_CREAT | O_EXCL,
                                    permissions, handle);
      code != dos::kOk) {
    return code;
  }
  struct stat made;
  struct stat directory;
  if (::fstat(*handle, &made) != 0 ||
      ::stat(file.directory.c_str(), &directory) != 0) {
    const uint16_t code = fail_errno();
    close(*handle);
    ::unlink(file.path.c_str());
    *handle = kNoHandle;
    return code;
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
  std::string ignored;
  if (Claim* earlier = find_claim(name, &ignored)) end_claim(*earlier);
  // The pin and the slot are what make the file the run's own: a claim
  // without them would be no claim, so the create fails instead.
  const int pin = ::fcntl(*handle, F_DUPFD_CLOEXEC, 0);
  const uint16_t pin_code = pin < 0 ? map_errno(errno) : dos::kTooManyOpenFiles;
  if (pin < 0 || !record_claim(this, file.path, directory, made, pin)) {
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
  if (handle < 0 || !is_open(handle)) return fail(dos::kInvalidHandle);
  if (handle <= 2) {
    // Closing a standard handle leaves /dev/null in its place, so that no
    // file opened later receives it.
    int null = retry_on_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (null < 0) return fail_errno();
    ::dup2(null, handle);
    ::close(null);
    return dos::kOk;
  }
  // On Linux the descriptor is released even when close reports EINTR, so
  // it is never tried again.
  if (::close(handle) != 0 && errno != EINTR) return fail_errno();
  // Bytes this handle wrote that could not be stored: the close says so.
  if (failure != dos::kOk) return fail(failure);
  return dos::kOk;
}

// The read of a kept handle, served from its buffer: `*bytes` points at the
// `*done` bytes read, inside the buffer.
uint16_t PosixPlatform::read_kept(Handle handle, uint16_t count,
                                  const char** bytes, uint16_t* done) {
  *done = 0;
  KeptFile* file = kept_file(handle);
  if (!file->readable) return fail(dos::kAccessDenied);
  bring_up_to_date(*file);
  const int64_t at = file->position;
  if (!file->window.serves(at, count)) {
    char* area = file->window.fill_area();
    ssize_t n = retry_on_eintr(
        [&] { return ::pread(handle, area, ReadWindow::kSize, off_t(at)); });
    if (n < 0) return fail_errno();
    file->window.filled(at, std::size_t(n));
  }
  uint16_t n = count;
  *bytes = file->window.bytes_at(at, &n);
  file->position += n;
  *done = n;
  return dos::kOk;
}

uint16_t PosixPlatform::read(Handle handle, void* buffer, uint16_t count,
                             uint16_t* done) {
  *done = 0;
  if (uint16_t code = store_gathered(handle); code != dos::kOk) {
    return fail(code);
  }
  if (kept_file(handle) != nullptr) {
    const char* bytes = nullptr;
    const uint16_t code = read_kept(handle, count, &bytes, done);
    if (*done > 0) std::memcpy(buffer, bytes, *done);
    return code;
  }
  ssize_t n = retry_on_eintr([&] { return ::read(handle, buffer, count); });
  if (n < 0) {
    // A handle that is open, but not for reading, is refused as DOS does.
    if (errno == EBADF && handle >= 0 && is_open(handle)) {
      return fail(dos::kAccessDenied);
    }
    return fail_errno();
  }
  *done = uint16_t(n);
  return dos::kOk;
}

bool PosixPlatform::read_in_place(Handle handle, uint16_t count,
                                  const char** bytes, uint16_t* done,
                                  uint16_t* code) {
  if (kept_file(handle) == nullptr) return false;
  *done = 0;
  *code = store_gathered(handle);
  if (*code != dos::kOk) {
    fail(*code);
    return true;
  }
  *code = read_kept(handle, count, bytes, done);
  return true;
}

uint16_t PosixPlatform::write(Handle handle, const void* buffer, uint16_t count,
                              uint16_t* done) {
  *done = 0;
  KeptFile* file = kept_file(handle);
  if (file != nullptr && !file->writable) return fail(dos::kAccessDenied);
  if (file != nullptr && file->gather_failure != dos::kOk) {
    const uint16_t code = file->gather_failure;
    file->gather_failure = dos::kOk;
    return fail(code);
  }
  if (file != nullptr) note_write(*file);
  if (file != nullptr && count > 0) {
    file->writes_in_a_row =
        file->position == file->write_end ? file->writes_in_a_row + 1 : 0;
    if (gathered.handle != handle) store_gathered(handle);
    if (room_reserved(handle, *file, count)) {
      if (gathered.handle == handle && gathered.length + count > kGatherSize) {
        if (uint16_t code = store_gathered(handle); code != dos::kOk) {
          return fail(code);
        }
      }
      if (gathered.handle != handle) {
        if (!gathered.bytes) {
          gathered.bytes = std::make_unique_for_overwrite<char[]>(kGatherSize);
        }
        gathered.handle = handle;
        gathered.start = file->position;
        gathered.length = 0;
      }
      std::memcpy(gathered.bytes.get() + gathered.length, buffer, count);
      gathered.length += count;
      file->position += count;
      file->size = std::max(file->size, file->position);
      file->write_end = file->position;
      *done = count;
      return dos::kOk;
    }
  }
  // Anything gathered goes first: this write may overlap it.
  if (uint16_t code = store_gathered(handle); code != dos::kOk) {
    return fail(code);
  }
  if (count == 0 && file != nullptr) {
    file->write_end = -1;
    if (retry_on_eintr(
            [&] { return ::ftruncate(handle, off_t(file->position)); }) != 0) {
      file->size_known = false;
      return fail_errno();
    }
    // Cutting a file frees the room reserved beyond the cut.
    if (!file->size_known || file->position <= file->size) {
      file->reserved_end = std::min(file->reserved_end, file->position);
    }
    file->size = file->position;
    file->size_known = true;
    return dos::kOk;
  }
  if (count == 0) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return fail_errno();
    // Only a file can be cut; a zero-length write to a device does nothing.
    if (!S_ISREG(st.st_mode)) return dos::kOk;
    int mode = ::fcntl(handle, F_GETFL);
    if (mode == -1) return fail_errno();
    if ((mode & O_ACCMODE) == O_RDONLY) return fail(dos::kAccessDenied);
    off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) return fail_errno();
    if (retry_on_eintr([&] { return ::ftruncate(handle, position); }) != 0) {
      return fail_errno();
    }
    return dos::kOk;
  }
  const char* bytes = static_cast<const char*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    ssize_t n = retry_on_eintr([&] {
      return file != nullptr ? ::pwrite(handle, bytes + total, count - total,
                                        off_t(file->position + total))
                             : ::write(handle, bytes + total, count - total);
    });
    if (n < 0) {
      // Some bytes stored, then the disk filled: a short write, not an error.
      if (total > 0) break;
      if (file != nullptr) file->size_known = false;
      if (errno == EBADF && handle >= 0 && is_open(handle)) {
        return fail(dos::kAccessDenied);
      }
      return fail_errno();
    }
    if (n == 0) break;
    total = uint16_t(total + n);
  }
  if (file != nullptr) {
    file->position += total;
    file->size = std::max(file->size, file->position);
    file->write_end = total == count ? file->position : -1;
  }
  *done = total;
  return dos::kOk;
}

uint16_t PosixPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                             uint32_t* position) {
  if (origin == kSeekEnd) return seek_from_end(handle, offset, position);
  KeptFile* file = kept_file(handle);
  if (file == nullptr) return seek_descriptor(handle, offset, origin, position);
  uint32_t target = 0;
  if (uint16_t code = seek_position(file->position, 0, offset, origin, &target);
      code != dos::kOk) {
    return fail(code);
  }
  file->position = target;
  *position = target;
  return dos::kOk;
}

uint16_t PosixPlatform::seek_from_end(Handle handle, int32_t offset,
                                      uint32_t* position) {
  KeptFile* file = kept_file(handle);
  if (file == nullptr) {
    return seek_descriptor(handle, offset, kSeekEnd, position);
  }
  bring_up_to_date(*file);
  if (!file->size_known) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return fail_errno();
    file->size = st.st_size;
    file->size_known = true;
  }
  uint32_t target = 0;
  if (uint16_t code =
          seek_position(file->position, file->size, offset, kSeekEnd, &target);
      code != dos::kOk) {
    return fail(code);
  }
  file->position = target;
  *position = target;
  return dos::kOk;
}

uint16_t PosixPlatform::seek_descriptor(Handle handle, int32_t offset,
                                        uint8_t origin, uint32_t* position) {
  if (origin > kSeekEnd) return fail(dos::kInvalidFunction);
  if (origin == kSeekSet && offset < 0) return fail(dos::kNegativeSeek);
  // One lseek per seek: the kernel refuses a negative result itself; a
  // position beyond 32 bits is refused too, and a relative move stepped back.
  const int whence = origin == kSeekSet   ? SEEK_SET
                     : origin == kSeekCur ? SEEK_CUR
                                          : SEEK_END;
  off_t target = ::lseek(handle, off_t(offset), whence);
  if (target < 0) {
    if (errno == EINVAL) return fail(dos::kNegativeSeek);
    return fail_errno();
  }
  if (!valid_position(target)) {
    if (origin == kSeekCur) ::lseek(handle, -off_t(offset), SEEK_CUR);
    return fail(dos::kNegativeSeek);
  }
  *position = uint32_t(target);
  return dos::kOk;
}

uint16_t PosixPlatform::remove(const std::string& name) {
  store_gathered();
  EndingSignalsHeld held;
  std::string claimed;
  if (Claim* claim = find_claim(name, &claimed)) {
    // The claim ends with its name. Only the very entry claimed is
    // removed: whatever another has put in its place stays.
    struct stat there;
    const bool ours = ::lstat(claimed.c_str(), &there) == 0 && claim->is(there);
    end_claim(*claim);
    if (!ours) return fail(dos::kAccessDenied);
    if (retry_on_eintr([&] { return ::unlink(claimed.c_str()); }) != 0) {
      return fail_errno();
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

namespace {

// The file that replaces another through a rename or an exchange takes its
// permission bits, its owner and group where the process may give them
// (root may; an owner may give a group it belongs to), its access control
// list and its extended attributes, so a replaced table stays as private,
// as shared and as owned as it was. `replaced` is open on the file
// replaced.
void take_attributes(int fd, const std::string& path, int replaced_fd,
                     const std::string& replaced_path,
                     const struct stat& replaced) {
  take_mode_and_owner(fd, replaced);
#if STRUX_HAVE_ACL
  // Extended attributes first (those that stand for permissions are left to
  // the permission copy), then the mode and access control list as one.
  (void)::attr_copy_fd(replaced_path.c_str(), replaced_fd, path.c_str(), fd,
                       nullptr, nullptr);
  (void)::perm_copy_fd(replaced_path.c_str(), replaced_fd, path.c_str(), fd,
                       nullptr);
#else
  (void)path;
  (void)replaced_fd;
  (void)replaced_path;
#endif
}

// Opens the entry at `path` to read its attributes, when it is a regular
// file other than `moved`: without following a link or waiting on a FIFO.
// -1 otherwise.
int open_replaced(const std::string& path, const struct stat& moved,
                  struct stat* replaced) {
  const int fd = retry_on_eintr([&] {
    return ::open(path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0) return -1;
  if (::fstat(fd, replaced) != 0 || !S_ISREG(replaced->st_mode) ||
      (replaced->st_dev == moved.st_dev && replaced->st_ino == moved.st_ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

uint16_t PosixPlatform::rename(const std::string& from, const std::string& to) {
  store_gathered();
  EndingSignalsHeld held;
  std::string claimed;
  Claim* claim = find_claim(from, &claimed);
  PosixLookup lookup;
  ResolvedName source;
  std::string target_path;
  if (uint16_t code = prepare_rename(from, to, lookup, &source, &target_path);
      code != dos::kOk) {
    // A claimed name that no longer names a file was taken from us.
    return fail(claim != nullptr && code == dos::kFileNotFound
                    ? dos::kAccessDenied
                    : code);
  }
  // The file to move, held open so that it is the one given the attributes
  // of the file it replaces; a claimed one must still be the file this
  // platform made.
  int fd = -1;
  struct stat moved;
  if (claim != nullptr) {
    if (source.path != claimed) return fail(dos::kAccessDenied);
    if (uint16_t code = open_claimed(*claim, claimed, O_RDONLY, &fd, &moved);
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
      take_attributes(fd, source.path, replaced_fd, target_path, replaced);
      ::close(replaced_fd);
    }
    ::close(fd);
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
  Claim* claim = find_claim(from, &claimed);
  // Only a claim is placed this way: nothing else is the run's own to put
  // back.
  if (claim == nullptr) return fail(dos::kAccessDenied);
  PosixLookup lookup;
  ResolvedName source;
  std::string target_path;
  if (uint16_t code = prepare_rename(from, to, lookup, &source, &target_path);
      code != dos::kOk) {
    return fail(code == dos::kFileNotFound ? dos::kAccessDenied : code);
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
  if (!record_has_room()) {
    ::close(fd);
    return fail(dos::kTooManyOpenFiles);
  }
  // A claim of this run under the name (the old file kept aside by an
  // earlier exchange) ends with the exchange, which gives the name another
  // file.
  std::string ignored;
  Claim* at_target = find_claim(to, &ignored);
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
    const bool occupied = ::lstat(target, &there) == 0 && !claim->is(there);
    if (replaced_fd >= 0) ::close(replaced_fd);
    replaced_fd = occupied ? open_replaced(target_path, moved, &replaced) : -1;
    if (replaced_fd >= 0) {
      take_attributes(fd, claimed, replaced_fd, target_path, replaced);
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
  struct stat source_directory;
  const bool same_directory =
      stat_directory_of(source.path, &source_directory) &&
      source_directory.st_dev == directory.st_dev &&
      source_directory.st_ino == directory.st_ino;
  const int pin = claim->pin;
  claim->pin = -1;
  end_claim(*claim);
  if (at_target != nullptr) end_claim(*at_target);
  record_claim(this, target_path, directory, moved, pin);
  if (swapped) {
    struct stat aside;
    if (::lstat(source_path, &aside) == 0) {
      record_claim(this, source.path,
                   same_directory ? directory : source_directory, aside,
                   replaced_fd >= 0 && replaced.st_ino == aside.st_ino &&
                           replaced.st_dev == aside.st_dev
                       ? replaced_fd
                       : -1);
      *kept = true;
      return dos::kOk;
    }
  }
  if (replaced_fd >= 0) ::close(replaced_fd);
  return dos::kOk;
}

uint16_t PosixPlatform::release(const std::string& name) {
  EndingSignalsHeld held;
  std::string claimed;
  if (Claim* claim = find_claim(name, &claimed)) end_claim(*claim);
  return dos::kOk;
}

uint16_t PosixPlatform::flush(const std::string& name) {
  store_gathered();
  std::string claimed;
  Claim* claim = find_claim(name, &claimed);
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

uint64_t directory_listings() { return listings; }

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
  localtime_r(&now.tv_sec, &clock.local);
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

void note_ending_signal(int signal_number) {
  if (noted_signal == 0) noted_signal = signal_number;
}

int ending_signal() { return noted_signal; }

void forget_ending_signal() { noted_signal = 0; }

void remove_claimed_files() {
  // Safe in a signal handler: lstat, unlink and close are. Only the very
  // entry claimed is removed.
  for (PosixPlatform::Claim& claim : claims) {
    if (!claim.taken) continue;
    struct stat there;
    if (::lstat(claim.path, &there) == 0 && claim.is(there)) {
      ::unlink(claim.path);
    }
    end_claim(claim);
  }
}

void forget_claimed_files() {
  EndingSignalsHeld held;
  for (PosixPlatform::Claim& claim : claims) {
    if (claim.taken) end_claim(claim);
  }
}

Platform& current() {
  return current_platform != nullptr ? *current_platform : posix_platform();
}

void set_current(Platform* platform) { current_platform = platform; }

}  // namespace strux::platform
