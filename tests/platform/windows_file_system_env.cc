// The Windows platform in a temporary directory of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows_platform.h"
#include "tests/platform/file_system_env.h"

namespace strux::platform::testing {
namespace {

namespace fs = std::filesystem;

// Runs the file system tests against WindowsPlatform in a scratch directory that it makes and
// removes itself. The constructor settles root_, on which the methods build their paths. name()
// gives the full name for a platform service, while the other file methods reach the disk through
// the standard library and Win32, apart from platform_. The destructor clears attributes, then
// deletes the tree.
class WindowsEnv : public FileSystemEnv {
 public:
  WindowsEnv() {
    const fs::path base = fs::temp_directory_path();
    // Tick count and process id only pick a starting number; CreateDirectoryW decides. It fails on
    // a name already there, so with strux-platform-7 taken the loop goes on to strux-platform-8
    // instead of sharing a directory.
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
      root_ = base / ("strux-platform-" + std::to_string(n));
      if (CreateDirectoryW(root_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        ADD_FAILURE() << "no temporary directory: " << GetLastError();
        break;
      }
    }
  }
  // Read-only files are made writable first, or they could not be removed.
  ~WindowsEnv() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // This overload reports through the error code, so a file that cannot be removed does not
    // throw out of the destructor.
    fs::remove_all(root_, ignored);
  }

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
    // The attribute comes after the write, as a file already read-only could not be opened for
    // writing; the temporary stream is closed by now.
    SetFileAttributesW(path.c_str(), read_only ? FILE_ATTRIBUTE_READONLY
                                               : FILE_ATTRIBUTE_NORMAL);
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
  bool keeps_names_apart_by_case() const override { return false; }

 private:
  fs::path root_;
  WindowsPlatform platform_;
};

}  // namespace

std::unique_ptr<FileSystemEnv> make_windows_env() {
  return std::make_unique<WindowsEnv>();
}

}  // namespace strux::platform::testing
