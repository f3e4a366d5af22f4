// Shared pieces of the library's tests: a temporary directory of real files,
// a platform decorator that logs every DOS request, a keyboard with keys
// queued by the test, and a fixture that starts each case as a run starts.
#ifndef STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_
#define STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_keyboard.h"
#include "extlib/conventions.h"
#include "extlib/item.h"
#include "platform/platform.h"

namespace strux::extlib::testing {

// Items as the tool passes them, and the last-error cell as FERROR gives it.
inline Item text(std::string bytes) { return Item::text(std::move(bytes)); }
inline Item number(int32_t value) { return Item::integer(value); }
inline int32_t ferror() { return call("FERROR", {}).whole(); }

// A directory of its own under the system's temporary directory, removed
// with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "strux-extlib-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path(const std::string& name) const {
    return (path_ / name).string();
  }
  // Writes the bytes as the file `name` and gives its full name.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// Forwards every request to the platform below and logs it as a short word:
// "open", "close", "read", "seek0"/"seek1"/"seek2" (by origin), "remove",
// "find_first", "get_dta", "set_dta", "version", "extended_error". With a
// read limit, every read asks the platform below for at most that many bytes
// (a read that comes up short without an error).
class RecordingPlatform : public platform::Platform {
 public:
  explicit RecordingPlatform(platform::Platform& below) : below_(below) {}

  std::vector<std::string> requests;
  std::optional<uint16_t> read_limit;

  uint16_t open(const std::string& name, uint8_t mode,
                platform::Handle* handle) override {
    requests.push_back("open");
    return below_.open(name, mode, handle);
  }
  uint16_t create(const std::string& name, uint8_t attributes,
                  platform::Handle* handle) override {
    requests.push_back("create");
    return below_.create(name, attributes, handle);
  }
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      platform::Handle* handle) override {
    requests.push_back("create_new");
    return below_.create_new(name, attributes, handle);
  }
  uint16_t close(platform::Handle handle) override {
    requests.push_back("close");
    return below_.close(handle);
  }
  uint16_t read(platform::Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override {
    requests.push_back("read");
    if (read_limit && count > *read_limit) count = *read_limit;
    return below_.read(handle, buffer, count, done);
  }
  uint16_t write(platform::Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override {
    requests.push_back("write");
    return below_.write(handle, buffer, count, done);
  }
  uint16_t seek(platform::Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override {
    requests.push_back("seek" + std::to_string(origin));
    return below_.seek(handle, offset, origin, position);
  }
  uint16_t remove(const std::string& name) override {
    requests.push_back("remove");
    return below_.remove(name);
  }
  uint16_t rename(const std::string& from, const std::string& to) override {
    requests.push_back("rename");
    return below_.rename(from, to);
  }
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override {
    requests.push_back("find_first");
    return below_.find_first(pattern, attribute_mask);
  }
  uint8_t* get_dta() override {
    requests.push_back("get_dta");
    return below_.get_dta();
  }
  void set_dta(uint8_t* area) override {
    requests.push_back("set_dta");
    below_.set_dta(area);
  }
  void version(uint8_t* major, uint8_t* minor) override {
    requests.push_back("version");
    below_.version(major, minor);
  }
  uint16_t extended_error() override {
    requests.push_back("extended_error");
    return below_.extended_error();
  }
  platform::DosDate date() override { return below_.date(); }
  platform::DosTime time() override { return below_.time(); }

 private:
  platform::Platform& below_;
};

// The console's scripted keyboard, except that its keys wait only once the
// first `quiet_checks` tests for a waiting key have answered no.
class DelayedKeyboard : public console::ScriptedKeyboard {
 public:
  int quiet_checks = 0;
  bool key_waiting() override {
    if (quiet_checks > 0) {
      --quiet_checks;
      return false;
    }
    return ScriptedKeyboard::key_waiting();
  }
};

// Every case starts with the library as a run starts it, over the real
// files of this machine, with no key ever waiting; it puts both seams back.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_current(nullptr);
    console::set_keyboard(&keyboard_);
    reset_library_state();
  }
  void TearDown() override {
    platform::set_current(nullptr);
    console::set_keyboard(nullptr);
    reset_library_state();
  }

  // Opens a file through FOPEN (read only) and checks that it worked.
  platform::Handle open_file(const std::string& name, int mode = 0) {
    Item handle = call("FOPEN", {Item::text(name), Item::integer(mode)});
    EXPECT_GE(handle.whole(), 3) << name;
    open_handles_.push_back(static_cast<platform::Handle>(handle.whole()));
    return static_cast<platform::Handle>(handle.whole());
  }
  void close_all() {
    for (platform::Handle handle : open_handles_) {
      platform::current().close(handle);
    }
    open_handles_.clear();
  }

  static Item handle_item(platform::Handle handle) {
    return Item::integer(handle);
  }
  static int32_t position_of(platform::Handle handle) {
    return call("FTELL", {Item::integer(handle)}).whole();
  }

  TempDir dir_;
  DelayedKeyboard keyboard_;
  std::vector<platform::Handle> open_handles_;

  ~LibraryTest() override { close_all(); }
};

}  // namespace strux::extlib::testing

#endif  // STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_
