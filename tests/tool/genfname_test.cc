// GENFNAME over the real files of a temporary directory, with the clock's
// hundredths fixed so that RANDOM draws 41, 18467, 6334, ... in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "extlib/conventions.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "tests/tool/run_support.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

namespace fs = std::filesystem;
using platform::Call;

class GenfnameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults_.fix_time({12, 0, 0, 0});
    platform::set_current(&faults_);
    console::reset_state();
    extlib::reset_library_state();
  }
  void TearDown() override {
    platform::set_current(nullptr);
    extlib::reset_library_state();
  }

  void make_file(const std::string& name) { std::ofstream(dir_ / name); }

  platform::PosixPlatform posix_;
  platform::FaultPlatform faults_{&posix_};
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
  faults_.fail(Call::kCreateNew, 1, platform::dos::kFileExists);
  EXPECT_EQ(GENFNAME(), "t18467__.DBF");
  EXPECT_FALSE(fs::exists(dir_ / "t41_____.DBF"));
  EXPECT_TRUE(fs::exists(dir_ / "t18467__.DBF"));
}

TEST_F(GenfnameTest, HandsOnANameItCannotClaimForAnotherReason) {
  // The structure table's own creation then reports the failure.
  faults_.fail(Call::kCreateNew, 1, platform::dos::kAccessDenied);
  EXPECT_EQ(GENFNAME(), "t41_____.DBF");
  EXPECT_FALSE(fs::exists(dir_ / "t41_____.DBF"));
  EXPECT_EQ(faults_.calls(Call::kCreateNew), 1);
}

TEST_F(GenfnameTest, PadsEveryDrawToEightCharacters) {
  // Draws 41, 18467, 6334, 26500, 19169: the fifth is the first free one.
  for (const char* taken :
       {"t41_____.DBF", "t18467__.DBF", "t6334___.DBF", "t26500__.DBF"}) {
    make_file(taken);
  }
  EXPECT_EQ(GENFNAME(), "t19169__.DBF");
}

}  // namespace
}  // namespace strux::tool
