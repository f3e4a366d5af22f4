// GENFNAME over the real files of a temporary directory, with the clock's
// hundredths fixed so that RANDOM draws 41, 18467, 6334, ... in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "extlib/conventions.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "tests/support/screen_rows.h"
#include "tests/support/system_platform.h"
#include "tests/tool/run_support.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

namespace fs = std::filesystem;
using platform::Service;

class GenfnameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults_.fix_time({12, 0, 0, 0});
    platform::set_current(&faults_);
    reset_program_state();
  }
  void TearDown() override {
    platform::set_current(nullptr);
    reset_program_state();
  }

  void make_file(const std::string& name) { std::ofstream(dir_ / name); }

  test_support::SystemPlatform system_;
  platform::FaultPlatform faults_{&system_};
  testing::CurrentTempDirectory directory_;
  const fs::path& dir_ = directory_.path();
};

TEST_F(GenfnameTest, ClaimsTheFirstFreeName) {
  EXPECT_EQ(GENFNAME(), "t41_____.DBF");
  // The name is claimed: an empty file holds it until the structure table
  // replaces it.
  ASSERT_TRUE(fs::exists(dir_ / "t41_____.DBF"));
  EXPECT_EQ(fs::file_size(dir_ / "t41_____.DBF"), 0u);
  EXPECT_TRUE(faults_.open_handles().empty());
  // The next call finds it taken and draws again.
  EXPECT_EQ(GENFNAME(), "t18467__.DBF");
}

TEST_F(GenfnameTest, DrawsAgainWhileTheNameExists) {
  make_file("t41_____.DBF");
  make_file("t18467__.dbf");  // found without regard to case
  EXPECT_EQ(GENFNAME(), "t6334___.DBF");
  EXPECT_EQ(fs::file_size(dir_ / "t41_____.DBF"), 0u);
}

TEST_F(GenfnameTest, DrawsAgainWhenAnotherRunClaimsTheNameFirst) {
  // ISFILE found the name free, but the exclusive create meets a file made
  // in between.
  faults_.fail(Service::kCreateNew, 1, platform::dos::kFileExists);
  EXPECT_EQ(GENFNAME(), "t18467__.DBF");
  EXPECT_FALSE(fs::exists(dir_ / "t41_____.DBF"));
  EXPECT_TRUE(fs::exists(dir_ / "t18467__.DBF"));
}

TEST_F(GenfnameTest, HandsOnANameItCannotClaimForAnotherReason) {
  // The structure table's own creation then reports the failure.
  faults_.fail(Service::kCreateNew, 1, platform::dos::kAccessDenied);
  EXPECT_EQ(GENFNAME(), "t41_____.DBF");
  EXPECT_FALSE(fs::exists(dir_ / "t41_____.DBF"));
  EXPECT_EQ(faults_.calls(Service::kCreateNew), 1);
}

TEST_F(GenfnameTest, PadsEveryDrawToEightCharacters) {
  // Draws 41, 18467, 6334, 26500, 19169: the fifth is the first free one.
  for (const char* taken :
       {"t41_____.DBF", "t18467__.DBF", "t6334___.DBF", "t26500__.DBF"}) {
    make_file(taken);
  }
  EXPECT_EQ(GENFNAME(), "t19169__.DBF");
}

// A directory that holds every name GENFNAME can draw, t0______.DBF to
// t32767__.DBF, without 32,768 real files: find first reports each such
// name as there, and the exclusive create finds it taken.
class EveryTemporaryNameTaken : public platform::MemoryPlatform {
 public:
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override {
    if (is_temporary_name(pattern)) {
      ++finds;
      return platform::dos::kOk;
    }
    return MemoryPlatform::find_first(pattern, attribute_mask);
  }
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      platform::Handle* handle) override {
    if (is_temporary_name(name)) {
      *handle = platform::kNoHandle;
      return platform::dos::kFileExists;
    }
    return MemoryPlatform::create_new(name, attributes, handle);
  }

  int finds = 0;

 private:
  static bool is_temporary_name(const std::string& name) {
    return name.size() == 12 && name[0] == 't' && name.ends_with("_.DBF");
  }
};

TEST(GenfnameInAFullDirectory, EndsTheRunAfterABoundedNumberOfDraws) {
  EveryTemporaryNameTaken full;
  platform::set_current(&full);
  reset_program_state();
  int exit_code = -1;
  try {
    GENFNAME();
  } catch (const console::RunEnd& end) {
    exit_code = end.exit_code;
  }
  platform::set_current(nullptr);
  EXPECT_EQ(exit_code, platform::dos::kFileExists);
  EXPECT_EQ(test_support::row_as_seen(24),
            "STRUX ERROR: no free temporary file name (80)");
  // Sixteen draws for each of the 32,768 names, each looked up once.
  EXPECT_EQ(full.finds, 16 * 32768);
  reset_program_state();
}

}  // namespace
}  // namespace strux::tool
