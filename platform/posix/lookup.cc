#include "platform/posix/lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>
#include <limits>
#include <string_view>

#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/zone_time.h"
#include "platform/static_layout.h"

namespace strux::platform {
namespace posix {

// How many times the process has read the entries of a directory.
uint64_t listings = 0;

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
  info.changed = st.st_mtime;
  return info;
}

void PosixLookup::stamp(EntryInfo* info) {
  struct tm local {};
  const time_t changed = time_t(info->changed);
  if (local_time_of(changed, &local)) {
    set_dos_stamp(info,
                  {uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1),
                   uint8_t(local.tm_mday)},
                  {uint8_t(local.tm_hour), uint8_t(local.tm_min),
                   uint8_t(local.tm_sec), 0});
  }
}

// A name's spellings that differ only in case are tried one by one, rather
// than the directory read, when the directory's size promises more entries
// than there are spellings. Most file systems give a directory a size of
// tens of bytes per entry; ext4 gives one block of 4 KiB to the first
// hundred or so, and a directory that small is read at once: reading it
// costs less than trying a few dozen names that are not there.
constexpr int64_t kSmallDirectoryBytes = 4096;
constexpr int64_t kDirectoryBytesPerEntry = 32;
constexpr std::size_t kMostLettersTried = 16;

bool PosixLookup::describe(const std::string& path, EntryInfo* info) {
  if (known_entry_path_ != nullptr && *known_entry_path_ == path) {
    known_entry_path_ = nullptr;
    *info = entry_info(known_entry_);
    return true;
  }
  struct stat st;
  if (retry_on_eintr([&] { return ::stat(path.c_str(), &st); }) != 0) {
    return false;
  }
  *info = entry_info(st);
  return true;
}

namespace {

int open_directory(const std::string& path) {
  return retry_on_eintr([&] {
    return ::open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  });
}

// The one buffer every reading of a directory fills. The process reads one
// directory at a time, and no signal handler reads any (the second ending
// signal removes the claimed files by their names), so one buffer of the
// process serves every reading and none takes room on the stack. It lies
// apart from the small objects a run touches, on pages of its own, so that
// those objects share their pages and a small directory's reading touches
// one page of it.
STRUX_ZEROED_APART alignas(4096) char entries[32768];

// The first batch of a directory's entries, a small one: a directory that
// shows itself larger than that is measured before it is read on, so that a
// directory of many thousand names is not read to find one name.
constexpr std::size_t kProbeBytes = 4096;
constexpr std::size_t kLongestEntry =
    (offsetof(struct dirent64, d_name) + 256 + 7) & ~std::size_t(7);

// One batch of the entries of the directory open as `fd`, into `entries`:
// the bytes filled, 0 at its end, -1 when the reading fails.
ssize_t read_batch(int fd, std::size_t size) {
  return retry_on_eintr([&] { return ::getdents64(fd, entries, size); });
}

// Whether a batch of `filled` bytes, asked for `size`, left room for the
// longest entry: on a file system that fills every batch, the directory had
// no more to give.
bool room_left(ssize_t filled, std::size_t size) {
  return filled >= 0 && std::size_t(filled) + kLongestEntry <= size;
}

// Each entry of a batch in `entries` that names something ("." and ".."
// left out, and an entry without an inode, one deleted, as readdir has it).
template <typename Take>
void each_entry(ssize_t filled, Take take) {
  for (ssize_t at = 0; at < filled;) {
    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
    at += entry->d_reclen;
    if (entry->d_ino == 0) continue;
    const char* name = entry->d_name;
    if (name[0] == '.' &&
        (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    take(*entry);
  }
}

// The file systems that fill every batch as far as the next entry fits, and
// give a shorter one only at the directory's end: ext2, ext3 and ext4 (one
// magic), tmpfs, XFS and Btrfs. Elsewhere (FUSE hands on one reply a batch,
// NFS what the server sent) a batch with room left may have more after it.
bool fills_every_batch(int fd) {
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// What the process knows of its working directory's file system, asked once:
// whether a batch of it with room left ends the directory. The process never
// changes its working directory, so "." is always on that file system.
enum class Batches : uint8_t { kNotAsked, kFilled, kShort };
Batches working_directory_batches = Batches::kNotAsked;

// Whether the batch just read, `filled` bytes of `size` asked, was the last
// one of the directory `path` open as `fd`: it came back with room left on a
// file system known to fill every batch. A directory not known so is read
// on to the batch that comes back empty.
bool was_last_batch(const std::string& path, int fd, ssize_t filled,
                    std::size_t size) {
  if (!room_left(filled, size) || path != ".") return false;
  if (working_directory_batches == Batches::kNotAsked) {
    working_directory_batches =
        fills_every_batch(fd) ? Batches::kFilled : Batches::kShort;
  }
  return working_directory_batches == Batches::kFilled;
}

// Reads the directory `path`, open as `fd`, from where its reading stands to
// its end, handing each entry to `take`; the descriptor is closed. A
// directory that fails while it is read gives the entries read until then.
template <typename Take>
void read_on(const std::string& path, int fd, Take take) {
  for (;;) {
    const ssize_t filled = read_batch(fd, sizeof entries);
    if (filled <= 0) break;
    each_entry(filled, take);
    if (was_last_batch(path, fd, filled, sizeof entries)) break;
  }
  ::close(fd);
}

// Whether the entry's name is `name` without regard to case; `name` holds
// no NUL, so a shorter entry name differs at its terminator.
bool entry_matches(const struct dirent64& entry, std::string_view name) {
  constexpr std::size_t kNameAt = offsetof(struct dirent64, d_name);
  if (kNameAt + name.size() >= entry.d_reclen) return false;
  if (entry.d_name[name.size()] != '\0') return false;
  // Most entries differ from the name at once: byte by byte, without a
  // comparison of the whole first.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (dos_upper(entry.d_name[i]) != dos_upper(name[i])) return false;
  }
  return true;
}

}  // namespace

uint16_t PosixLookup::list(const std::string& path,
                           std::vector<std::string>* names) {
  names->clear();
  const int fd = open_directory(path);
  ++listings;
  if (fd < 0) return map_errno(errno);
  read_on(path, fd, [&](const struct dirent64& entry) {
    names->emplace_back(entry.d_name);
  });
  return dos::kOk;
}

void PosixLookup::know_entry(const std::string& path, const struct stat& st) {
  known_entry_path_ = &path;
  known_entry_ = st;
}

void PosixLookup::know_directory(const std::string& path,
                                 const struct stat& st) {
  directory_known_ = true;
  known_path_ = path;
  known_directory_ = st;
}

uint16_t PosixLookup::matches(const std::string& path, std::string_view name,
                              std::vector<std::string>* names) {
  names->clear();
  std::size_t letters = 0;
  for (const char c : name) letters += is_dos_letter(c) ? 1 : 0;
  // A name of more letters than that has too many spellings to try: the
  // directory is read whatever its size.
  const bool triable = letters <= kMostLettersTried;
  // The size that decides between reading the directory and trying each
  // spelling comes from the stat the service has just taken of it, or, for
  // a directory whose first small batch of names does not show it small,
  // from the descriptor that reads it.
  const int fd = open_directory(path);
  const bool known = directory_known_ && known_path_ == path;
  directory_known_ = false;
  // A directory that may not be read gives the failure of reading it.
  if (fd < 0) return map_errno(errno);
  // No entry's name holds a NUL, so a name with one matches none.
  const bool matchable = name.find('\0') == std::string_view::npos;
  const auto take = [&](const struct dirent64& entry) {
    if (matchable && entry_matches(entry, name)) {
      names->emplace_back(entry.d_name, name.size());
    }
  };
  struct stat directory = known_directory_;
  if (triable && !known) {
    const ssize_t filled = read_batch(fd, kProbeBytes);
    each_entry(filled, take);
    if (room_left(filled, kProbeBytes) || filled < 0) {
      ++listings;
      if (was_last_batch(path, fd, filled, kProbeBytes)) {
        ::close(fd);
      } else {
        read_on(path, fd, take);
      }
      return dos::kOk;
    }
    if (::fstat(fd, &directory) != 0) {
      const int error = errno;
      ::close(fd);
      return map_errno(error);
    }
  }
  const uint64_t spellings = uint64_t(1) << (triable ? letters : 0);
  if (!triable || directory.st_size <= kSmallDirectoryBytes ||
      int64_t(spellings) > directory.st_size / kDirectoryBytesPerEntry) {
    ++listings;
    read_on(path, fd, take);
    return dos::kOk;
  }
  // The open has shown that the directory may be read, so its names could
  // be listed: trying each spelling finds the same ones.
  ::close(fd);
  names->clear();
  std::size_t at[kMostLettersTried];
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_dos_letter(name[i])) at[count++] = i;
  }
  std::string spelling = join_path(path, name);
  const std::size_t leaf = spelling.size() - name.size();
  for (uint64_t lower = 0; lower < spellings; ++lower) {
    for (std::size_t bit = 0; bit < count; ++bit) {
      const char upper = dos_upper(name[at[bit]]);
      spelling[leaf + at[bit]] =
          (lower >> bit & 1) != 0 ? char(upper - 'A' + 'a') : upper;
    }
    struct stat st;
    if (::lstat(spelling.c_str(), &st) == 0) {
      names->emplace_back(spelling, leaf);
    }
  }
  return dos::kOk;
}

}  // namespace posix

// How many times the process has read the entries of a directory.
uint64_t directory_listings() { return posix::listings; }

}  // namespace strux::platform
