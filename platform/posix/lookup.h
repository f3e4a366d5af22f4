// Names looked up on Linux for the DOS rules: an entry as DOS describes it,
// and the directory listings without regard to case, a large directory's
// by trying each spelling of a short name.
#ifndef STRUX_PLATFORM_POSIX_LOOKUP_H_
#define STRUX_PLATFORM_POSIX_LOOKUP_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_names.h"

namespace strux::platform::posix {

// The entry in DOS terms: directory, ordinary file (read-only without any
// write bit), or a system file for anything else; its last change in
// `changed` (seconds since 1970), packed in DOS terms only by stamp().
EntryInfo entry_info(const struct stat& st);

class PosixLookup : public DirectoryLookup {
 public:
  bool describe(const std::string& path, EntryInfo* info) override;
  // The last change in the local time's terms.
  void stamp(EntryInfo* info) override;
  uint16_t list(const std::string& path,
                std::vector<std::string>* names) override;
  uint16_t matches(const std::string& path, std::string_view name,
                   std::vector<std::string>* names) override;

  // The directory `path` as stat gave it just now, which the next matches()
  // of it through this lookup (one service call's) takes as its size rather
  // than ask again.
  void know_directory(const std::string& path, const struct stat& st);
  // The entry `path` as an lstat gave it just now, a regular file (no link
  // to follow), which the next describe() of that path through this lookup
  // takes rather than ask again; `path` outlives that describe().
  void know_entry(const std::string& path, const struct stat& st);

 private:
  const std::string* known_entry_path_ = nullptr;
  struct stat known_entry_ {};
  bool directory_known_ = false;
  std::string known_path_;
  struct stat known_directory_ {};
};

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_LOOKUP_H_
