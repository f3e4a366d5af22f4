#include "platform/posix/lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>
#include <limits>
#include <string_view>

#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"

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
  struct tm local {};
  time_t changed = st.st_mtime;
  if (localtime_r(&changed, &local) != nullptr) {
    set_dos_stamp(&info,
                  {uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1),
                   uint8_t(local.tm_mday)},
                  {uint8_t(local.tm_hour), uint8_t(local.tm_min),
                   uint8_t(local.tm_sec), 0});
  }
  return info;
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

// One batch of the entries of the directory open as `fd`: the bytes
// filled, 0 at its end, -1 when the reading fails.
ssize_t read_batch(int fd, char* entries, std::size_t size) {
  return retry_on_eintr([&] { return ::getdents64(fd, entries, size); });
}

// Adds the names of a batch of entries ("." and ".." left out).
void take_names(const char* entries, ssize_t filled,
                std::vector<std::string>* names) {
  for (ssize_t at = 0; at < filled;) {
    const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
    at += entry->d_reclen;
    // An entry without an inode is one deleted, as readdir has it.
    if (entry->d_ino == 0) continue;
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
}

// The names in the directory open as `fd`, read from where its reading
// stands to its end, added to `names`; the descriptor is closed. A
// directory that fails while it is read gives the names read until then.
void read_names(int fd, std::vector<std::string>* names) {
  ++listings;
  alignas(struct dirent64) char entries[32768];
  for (;;) {
    const ssize_t filled = read_batch(fd, entries, sizeof entries);
    if (filled <= 0) break;
    take_names(entries, filled, names);
  }
  ::close(fd);
}

// The first batch of a directory's entries, a small one: when it comes back
// with room left for the longest entry, the directory had no more to give
// (or gives them a batch at a time), and it is read whole with no question
// about its size.
constexpr std::size_t kProbeBytes = 4096;
constexpr std::size_t kLongestEntry =
    (offsetof(struct dirent64, d_name) + 256 + 7) & ~std::size_t(7);

}  // namespace

uint16_t PosixLookup::list(const std::string& path,
                           std::vector<std::string>* names) {
  names->clear();
  const int fd = open_directory(path);
  if (fd < 0) {
    ++listings;
    return map_errno(errno);
  }
  read_names(fd, names);
  return dos::kOk;
}

void PosixLookup::know_directory(const std::string& path,
                                 const struct stat& st) {
  directory_known_ = true;
  known_path_ = path;
  known_directory_ = st;
}

uint16_t PosixLookup::matches(const std::string& path, const std::string& name,
                              std::vector<std::string>* names) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_dos_letter(name[i])) letters.push_back(i);
  }
  if (letters.size() > kMostLettersTried) {
    return DirectoryLookup::matches(path, name, names);
  }
  const uint64_t spellings = uint64_t(1) << letters.size();
  // The size that decides between reading the directory and trying each
  // spelling comes from the stat the service has just taken of it, or, for
  // a directory whose first small batch of names does not show it small,
  // from the descriptor that reads it.
  const int fd = open_directory(path);
  const bool known = directory_known_ && known_path_ == path;
  directory_known_ = false;
  struct stat directory = known_directory_;
  const auto list_whole = [&] {
    read_names(fd, names);
    std::erase_if(*names, [&](const std::string& candidate) {
      return !dos_names_equal(candidate, name);
    });
    return dos::kOk;
  };
  names->clear();
  // A directory that may not be read gives the failure of reading it.
  if (fd < 0) return map_errno(errno);
  if (!known) {
    alignas(struct dirent64) char probe[kProbeBytes];
    const ssize_t filled = read_batch(fd, probe, sizeof probe);
    if (filled < 0 || std::size_t(filled) + kLongestEntry <= sizeof probe) {
      take_names(probe, filled, names);
      return list_whole();
    }
    take_names(probe, filled, names);
    if (::fstat(fd, &directory) != 0) {
      const int error = errno;
      ::close(fd);
      return map_errno(error);
    }
  }
  if (directory.st_size <= kSmallDirectoryBytes ||
      int64_t(spellings) > directory.st_size / kDirectoryBytesPerEntry) {
    return list_whole();
  }
  // The open has shown that the directory may be read, so its names could
  // be listed: trying each spelling finds the same ones.
  ::close(fd);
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

}  // namespace posix

// How many times the process has read the entries of a directory.
uint64_t directory_listings() { return posix::listings; }

}  // namespace strux::platform
