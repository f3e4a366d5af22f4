// A file system a behaviour test runs against: the platform of the system
// built for (POSIX or Windows) in a fresh temporary directory, or a
// MemoryPlatform. Set-up and inspection take exact
// names relative to the test's root; name() turns one into the name handed to
// the platform's services.
#ifndef STRUX_TESTS_PLATFORM_FILE_SYSTEM_ENV_H_
#define STRUX_TESTS_PLATFORM_FILE_SYSTEM_ENV_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace strux::platform::testing {

class FileSystemEnv {
 public:
  virtual ~FileSystemEnv() = default;
  virtual Platform& platform() = 0;
  // The name a service is given for the entry `relative` of the test root.
  virtual std::string name(const std::string& relative) const = 0;
  virtual void make_directory(const std::string& relative) = 0;
  virtual void write_file(const std::string& relative,
                          std::string_view contents,
                          bool read_only = false) = 0;
  virtual std::optional<std::string> contents(
      const std::string& relative) const = 0;
  // What another process may do to the entries meanwhile: move one to
  // another name (replacing what is there), give a file a second name (a
  // hard link), drop an entry.
  virtual void move(const std::string& from, const std::string& to) = 0;
  virtual void link(const std::string& existing, const std::string& name) = 0;
  virtual void remove(const std::string& relative) = 0;
  // The names in a directory of the test root, in byte order.
  virtual std::vector<std::string> list(const std::string& relative) const = 0;
  // Whether two names that differ only in case can be two entries (not on
  // Windows, whose file systems find names without regard to case).
  virtual bool keeps_names_apart_by_case() const { return true; }
};

// The platform of the system built for, on real files.
std::unique_ptr<FileSystemEnv> make_system_env();
std::unique_ptr<FileSystemEnv> make_memory_env();

}  // namespace strux::platform::testing

#endif  // STRUX_TESTS_PLATFORM_FILE_SYSTEM_ENV_H_
