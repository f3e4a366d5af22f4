// Shared pieces of the library's tests (beside the kit of tests/support/):
// items as the tool passes them, a keyboard with keys queued by the test,
// and a fixture that starts each case as a run starts, over real files.
#ifndef STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_
#define STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_keyboard.h"
#include "extlib/conventions.h"
#include "extlib/item.h"
#include "platform/platform.h"
#include "tests/support/call_recorder.h"
#include "tests/support/temp_directory.h"

namespace strux::extlib::testing {

// Items as the tool passes them, and the last-error cell as FERROR gives it.
inline Item text(std::string bytes) { return Item::text(std::move(bytes)); }
inline Item number(int32_t value) { return Item::integer(value); }
inline int32_t ferror() { return call("FERROR", {}).whole(); }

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
    // Also forgets the names the case claimed: on Windows a claim's hold on
    // its file would keep the case's directory from being removed.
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

  test_support::TempDirectory dir_{"strux-extlib"};
  DelayedKeyboard keyboard_;
  std::vector<platform::Handle> open_handles_;

  ~LibraryTest() override { close_all(); }
};

}  // namespace strux::extlib::testing

#endif  // STRUX_TESTS_EXTLIB_LIBRARY_TEST_SUPPORT_H_
