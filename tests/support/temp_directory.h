// A directory of a test's own under the system's temporary directory,
// removed with everything in it when the test is done; and one that is the
// current directory meanwhile, for runs that use names without a directory.
#ifndef STRUX_TESTS_SUPPORT_TEMP_DIRECTORY_H_
#define STRUX_TESTS_SUPPORT_TEMP_DIRECTORY_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace strux::test_support {

class TempDirectory {
 public:
  // A new, empty directory named `prefix` and six random characters.
  explicit TempDirectory(const std::string& prefix = "strux") {
#ifdef _WIN32
    // Windows has no mkdtemp: names are drawn until one is new.
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 1000 && root_.empty(); ++attempt) {
      std::string name = prefix + "-";
      for (int i = 0; i < 6; ++i) name += kLetters[letter(draw)];
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / name;
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        root_ = candidate;
      }
    }
    if (root_.empty()) {
      std::fprintf(stderr, "no new temporary directory\n");
      std::abort();
    }
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = pattern;
#endif
  }
  // A test may have taken its own permissions away: they come back first.
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root_, ignored)) {
#ifdef _WIN32
      // A read-only file is not removed on Windows until it is writable.
      const bool give_back = true;
#else
      const bool give_back = entry.is_directory(ignored);
#endif
      if (give_back) {
        std::filesystem::permissions(
            entry.path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(root_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The full name of the entry `name` of the directory.
  std::string path(const std::string& name) const {
    return (root_ / name).string();
  }
  // Writes the bytes as the file `name` (making its directories) and gives
  // its full name.
  std::string write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = root_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  // The bytes of the file `name`; empty when there is none.
  std::string read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

// A temporary directory that is the current directory while the object
// lives; the previous one comes back at the end.
class CurrentTempDirectory : public TempDirectory {
 public:
  explicit CurrentTempDirectory(const std::string& prefix = "strux")
      : TempDirectory(prefix), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(root());
  }
  ~CurrentTempDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

  // The directory, as the tool's runs see it.
  const std::filesystem::path& path() const { return root(); }
  using TempDirectory::path;

 private:
  std::filesystem::path previous_;
};

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_TEMP_DIRECTORY_H_
