// The platform of the system built for (POSIX or Windows) in a temporary
// directory of the test's own.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/file_system_env.h"
#include "tests/support/system_platform.h"
#include "tests/support/temp_directory.h"

namespace strux::platform::testing {
namespace {

namespace fs = std::filesystem;

// Gives the file system tests a scratch directory and the platform of the system built for. Paths
// come in relative to root_, and name() turns one into the full name a platform service is given.
// The other file methods reach the disk through std::filesystem and streams, not through
// platform_, so files are set up and checked independently of it. A failing std::filesystem call
// throws.
class SystemEnv : public FileSystemEnv {
 public:
  Platform& platform() override { return platform_; }
  std::string name(const std::string& relative) const override {
    return (root_ / relative).string();
  }
  void make_directory(const std::string& relative) override {
    fs::create_directories(root_ / relative);
  }
  void write_file(const std::string& relative, std::string_view contents,
                  bool read_only) override {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the permissions change
    // only after the bytes are written.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(contents.data(), std::streamsize(contents.size()));
    // On Windows taking the write permission away sets the file's read-only
    // attribute.
    fs::permissions(path, read_only ? fs::perms(0444) : fs::perms(0644));
  }
  std::optional<std::string> contents(
      const std::string& relative) const override {
    fs::path path = root_ / relative;
    // A missing name or a directory gives nullopt, while an empty file gives an empty string.
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void move(const std::string& from, const std::string& to) override {
    fs::rename(root_ / from, root_ / to);
  }
  void link(const std::string& existing, const std::string& name) override {
    fs::create_hard_link(root_ / existing, root_ / name);
  }
  void remove(const std::string& relative) override {
    fs::remove(root_ / relative);
  }
  std::vector<std::string> list(const std::string& relative) const override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / relative)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting lets a test compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }
#ifdef _WIN32
  bool keeps_names_apart_by_case() const override { return false; }
#endif

 private:
  // The order of these members matters: root_ refers into directory_, and platform_, declared
  // last, is destroyed before the directory.
  test_support::TempDirectory directory_{"strux-platform"};
  const fs::path& root_ = directory_.root();
  test_support::SystemPlatform platform_;
};

}  // namespace

std::unique_ptr<FileSystemEnv> make_system_env() {
  return std::make_unique<SystemEnv>();
}

}  // namespace strux::platform::testing
