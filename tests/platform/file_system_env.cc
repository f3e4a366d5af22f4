/*
 * Backs the test environment with a MemoryPlatform held by value, so no real files are touched.
 * Set-up and inspection go to that platform's exact-name helpers, while a test calls the services
 * through platform() on the same object, so both sides see one set of entries.
 */
#include "tests/platform/file_system_env.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace strux::platform::testing {
namespace {

class MemoryEnv : public FileSystemEnv {
 public:
  Platform& platform() override { return platform_; }
  // The test root is the platform's own root, so no prefix is needed.
  std::string name(const std::string& relative) const override {
    return relative;
  }
  void make_directory(const std::string& relative) override {
    // A failed ASSERT here leaves only this helper; the calling test runs on.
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
  void move(const std::string& from, const std::string& to) override {
    ASSERT_TRUE(platform_.move_entry(from, to));
  }
  void link(const std::string& existing, const std::string& name) override {
    ASSERT_TRUE(platform_.link_file(existing, name));
  }
  void remove(const std::string& relative) override {
    ASSERT_TRUE(platform_.erase_entry(relative));
  }
  std::vector<std::string> list(const std::string& relative) const override {
    return platform_.list_directory(relative);
  }

 private:
  MemoryPlatform platform_;
};

}  // namespace

std::unique_ptr<FileSystemEnv> make_memory_env() {
  return std::make_unique<MemoryEnv>();
}

}  // namespace strux::platform::testing
