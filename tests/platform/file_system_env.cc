#include "tests/platform/file_system_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/memory_platform.h"
#include "platform/posix_platform.h"
#include "tests/support/temp_directory.h"

namespace strux::platform::testing {
namespace {

namespace fs = std::filesystem;

class PosixEnv : public FileSystemEnv {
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
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(contents.data(), std::streamsize(contents.size()));
    ::chmod(path.c_str(), read_only ? 0444 : 0644);
  }
  std::optional<std::string> contents(
      const std::string& relative) const override {
    fs::path path = root_ / relative;
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> list(const std::string& relative) const override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / relative)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  test_support::TempDirectory directory_{"strux-platform"};
  const fs::path& root_ = directory_.root();
  PosixPlatform platform_;
};

class MemoryEnv : public FileSystemEnv {
 public:
  Platform& platform() override { return platform_; }
  std::string name(const std::string& relative) const override {
    return relative;
  }
  void make_directory(const std::string& relative) override {
    ASSERT_TRUE(platform_.make_directory(relative));
  }
  void write_file(const std::string& relative, std::string_view contents,
                  bool read_only) override {
    ASSERT_TRUE(platform_.write_file(relative, contents, read_only));
  }
  std::optional<std::string> contents(
      const std::string& relative) const override {
    return platform_.file_contents(relative);
  }
  std::vector<std::string> list(const std::string& relative) const override {
    return platform_.list_directory(relative);
  }

 private:
  MemoryPlatform platform_;
};

}  // namespace

std::unique_ptr<FileSystemEnv> make_posix_env() {
  return std::make_unique<PosixEnv>();
}

std::unique_ptr<FileSystemEnv> make_memory_env() {
  return std::make_unique<MemoryEnv>();
}

}  // namespace strux::platform::testing
