// The forwarding base: a platform that overrides one service changes only
// that one; every other call reaches the platform below with its outputs.
#include "platform/platform_wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "tests/support/system_platform.h"

namespace strux::platform {
namespace {

// A disk on which nothing can be removed.
class NoRemove : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  uint16_t remove(const std::string&) override { return dos::kAccessDenied; }
};

TEST(PlatformWrapperTest, AnOverriddenCallChangesOnlyItself) {
  MemoryPlatform files;
  files.set_clock({1999, 12, 31}, {23, 59, 58, 7});
  NoRemove disk(&files);
  EXPECT_EQ(disk.target(), &files);

  Handle handle = kNoHandle;
  ASSERT_EQ(disk.create("T.TXT", 0, &handle), dos::kOk);
  uint16_t done = 0;
  EXPECT_EQ(disk.write(handle, "abc", 3, &done), dos::kOk);
  EXPECT_EQ(done, 3);
  uint32_t position = 99;
  EXPECT_EQ(disk.seek(handle, 1, kSeekSet, &position), dos::kOk);
  EXPECT_EQ(position, 1u);
  char bytes[4] = {};
  EXPECT_EQ(disk.read(handle, bytes, 4, &done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "bc");
  EXPECT_EQ(disk.close(handle), dos::kOk);
  EXPECT_EQ(disk.rename("T.TXT", "U.TXT"), dos::kOk);
  EXPECT_EQ(disk.find_first("U.*", 0), dos::kOk);
  EXPECT_EQ(disk.get_dta(), files.get_dta());
  EXPECT_STREQ(reinterpret_cast<const char*>(disk.get_dta()) + 30, "U.TXT");
  EXPECT_EQ(disk.open("NONE", 0, &handle), dos::kFileNotFound);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(disk.extended_error(), dos::kFileNotFound);
  EXPECT_EQ(disk.date().year, 1999);
  EXPECT_EQ(disk.time().hundredths, 7);

  // The one call it changes never reaches the files.
  EXPECT_EQ(disk.remove("U.TXT"), dos::kAccessDenied);
  EXPECT_EQ(files.file_contents("U.TXT"), "abc");
}

TEST(PlatformWrapperTest, WrappersStackOverEachOther) {
  MemoryPlatform files;
  files.write_file("T.TXT", "x");
  NoRemove disk(&files);
  FaultPlatform faults(&disk);
  faults.fail(Service::kOpen, 1, dos::kTooManyOpenFiles);
  Handle handle = kNoHandle;
  EXPECT_EQ(faults.open("T.TXT", 0, &handle), dos::kTooManyOpenFiles);
  EXPECT_EQ(faults.remove("T.TXT"), dos::kAccessDenied);
  EXPECT_EQ(faults.calls(Service::kRemove), 1);
  EXPECT_TRUE(files.file_contents("T.TXT").has_value());
}

// A copy would keep a disk transfer area pointing into the platform it was
// copied from.
static_assert(!std::is_copy_constructible_v<Platform>);
static_assert(!std::is_copy_assignable_v<Platform>);
static_assert(!std::is_copy_constructible_v<MemoryPlatform>);
static_assert(!std::is_copy_assignable_v<MemoryPlatform>);
static_assert(!std::is_copy_constructible_v<test_support::SystemPlatform>);
static_assert(!std::is_copy_constructible_v<FaultPlatform>);
static_assert(!std::is_copy_constructible_v<PlatformWrapper>);

}  // namespace
}  // namespace strux::platform
