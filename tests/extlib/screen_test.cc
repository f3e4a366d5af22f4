// PRINT, STANDARD and RANDOM, read back from video memory and the console
// state; RANDOM over a clock whose hundredths the test fixes.
#include "extlib/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "extlib/conventions.h"
#include "extlib/item.h"
#include "platform/fault_platform.h"
#include "tests/support/system_platform.h"

namespace strux::extlib {
namespace {

using Video = std::array<uint8_t, 65536>;

Item number(int32_t value) { return Item::integer(value); }
Item text(std::string bytes) { return Item::text(std::move(bytes)); }

Video video_now() {
  Video copy;
  const uint8_t* video = console::state().video;
  std::copy(video, video + copy.size(), copy.begin());
  return copy;
}

// Cells as the test expects them: `characters` from the cell at `offset`
// bytes of the video segment on, all in `attribute`.
struct Cells {
  uint16_t offset;
  std::string characters;
  uint8_t attribute;
};

// Reports the first cell where video memory differs from the expectation,
// so a failure names a place instead of 65,536 bytes.
void expect_video(const Video& expected) {
  const Video actual = video_now();
  for (size_t i = 0; i < actual.size(); i += 2) {
    if (actual[i] != expected[i] || actual[i + 1] != expected[i + 1]) {
      ADD_FAILURE() << "cell at offset " << i << " (row " << i / 160
                    << ", column " << (i % 160) / 2 << "): got '"
                    << char(actual[i]) << "' attribute " << int(actual[i + 1])
                    << ", expected '" << char(expected[i]) << "' attribute "
                    << int(expected[i + 1]);
      return;
    }
  }
}

Video video_with(const std::vector<Cells>& writes) {
  Video video{};
  for (const Cells& cells : writes) {
    uint16_t offset = cells.offset;
    for (char character : cells.characters) {
      video[offset] = static_cast<uint8_t>(character);
      video[offset + 1] = cells.attribute;
      offset += 2;
    }
  }
  return video;
}

constexpr uint16_t at(int row, int column) { return row * 160 + column * 2; }

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    console::reset_state();
    reset_library_state();
    platform::set_current(&clock_);
  }
  void TearDown() override {
    platform::set_current(nullptr);
    console::reset_state();
    reset_screen_state();
  }

  test_support::SystemPlatform system_;
  platform::FaultPlatform clock_{&system_};
};

TEST_F(ScreenTest, PrintWritesCellsStraightIntoVideoMemory) {
  const std::string blanks76(76, ' ');
  const struct {
    int line;
    std::vector<Item> arguments;
    uint8_t standard;      // the standard attribute at the call
    uint16_t page_offset;  // of the displayed page
    std::vector<Cells> expected;
  } cases[] = {
      // A status line: the text, then blanks to the end of the row.
      {__LINE__,
       {number(24), number(0), text("Done"), number(7), number(80)},
       7,
       0,
       {{at(24, 0), "Done" + blanks76, 7}}},
      // Past the end of a row the text runs on at the start of the next.
      {__LINE__,
       {number(0), number(78), text("ABCD")},
       7,
       0,
       {{at(0, 78), "ABCD", 7}}},
      // Writing stops at the last cell of the screen.
      {__LINE__,
       {number(24), number(78), text("ABCD")},
       7,
       0,
       {{at(24, 78), "AB", 7}}},
      // A count of 0 writes nothing.
      {__LINE__,
       {number(5), number(5), text("ABC"), number(7), number(0)},
       7,
       0,
       {}},
      // A count of -1 is 65535: the text, then blanks to the end of the
      // screen.
      {__LINE__,
       {number(24), number(70), text("ABC"), number(0x1E), number(-1)},
       7,
       0,
       {{at(24, 70), "ABC       ", 0x1E}}},
      // Blanks of many rows, in one attribute and then in another: the
      // whole screen from its first cell, then 300 cells from row 10.
      {__LINE__,
       {number(0), number(0), text("ABC"), number(0x4F), number(-1)},
       7,
       0,
       {{at(0, 0), "ABC" + std::string(1997, ' '), 0x4F}}},
      {__LINE__,
       {number(10), number(5), text(""), number(7), number(300)},
       7,
       0,
       {{at(10, 5), std::string(300, ' '), 7}}},
      // A count below the text's length cuts it.
      {__LINE__,
       {number(1), number(0), text("ABCDEF"), number(7), number(3)},
       7,
       0,
       {{at(1, 0), "ABC", 7}}},
      // A negative attribute means the standard attribute.
      {__LINE__,
       {number(3), number(0), text("Hi"), number(-1)},
       0x1E,
       0,
       {{at(3, 0), "Hi", 0x1E}}},
      // Only the attribute's low byte counts.
      {__LINE__,
       {number(3), number(0), text("Hi"), number(0x17F)},
       7,
       0,
       {{at(3, 0), "Hi", 0x7F}}},
      // Without an attribute, the standard attribute.
      {__LINE__,
       {number(3), number(0), text("Hi")},
       0x30,
       0,
       {{at(3, 0), "Hi", 0x30}}},
      // The text ends at its first NUL: the cells after it are blanks.
      {__LINE__,
       {number(2), number(10), text(std::string("AB\0CD", 5)), number(7),
        number(5)},
       7,
       0,
       {{at(2, 10), "AB   ", 7}}},
      // A text argument of another kind reads as empty: blanks only.
      {__LINE__,
       {number(2), number(0), number(123), number(7), number(2)},
       7,
       0,
       {{at(2, 0), "  ", 7}}},
      // Positions count from the displayed page, and so does the end of
      // the screen.
      {__LINE__,
       {number(24), number(78), text("ABCD")},
       7,
       0x1000,
       {{0x1000 + at(24, 78), "AB", 7}}},
      // A page whose last cell ends the segment: the offset runs on from
      // the start of the segment, which is before the end of the screen.
      {__LINE__,
       {number(24), number(78), text("ABCD")},
       7,
       0x10000 - 4000,
       {{0xFFFC, "AB", 7}, {0, "CD", 7}}},
      // A page that ends before the segment does: writing stops there.
      {__LINE__,
       {number(24), number(78), text("ABCD"), number(7), number(4)},
       7,
       0x10000 - 4002,
       {{0xFFFA, "AB", 7}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    console::reset_state();
    console::state().standard_attribute = row.standard;
    console::state().page_offset = row.page_offset;
    const Item result = call("PRINT", row.arguments);
    EXPECT_TRUE(result.is_nothing());
    expect_video(video_with(row.expected));
  }
}

TEST_F(ScreenTest, PrintWaitsForTheRetraceOnlyWithTheSnowFlagOn) {
  call("PRINT", {number(0), number(0), text("AB")});
  EXPECT_EQ(console::status_port_reads(), 0u);

  console::reset_state();
  console::state().snow = true;
  call("PRINT", {number(0), number(0), text("AB")});
  expect_video(video_with({{at(0, 0), "AB", 7}}));
  // The port starts inside a retrace (bit 0 set on one read in three): the
  // first cell waits out that retrace and then for the next one to begin
  // (1, 0, then 0, 1: four reads); the second only for the next beginning
  // (0, then 0, 1: three reads).
  EXPECT_EQ(console::status_port_reads(), 7u);
  EXPECT_TRUE(console::interrupts_enabled());
}

TEST_F(ScreenTest, StandardReadsAndSetsTheStandardAttribute) {
  const struct {
    int line;
    std::vector<Item> arguments;
    int32_t result;  // and the standard attribute afterwards
  } cases[] = {
      {__LINE__, {}, 7},
      {__LINE__, {number(30)}, 30},
      // Two or more arguments change nothing.
      {__LINE__, {number(30), number(1)}, 7},
      // Only the low byte counts; -1 is every colour bit.
      {__LINE__, {number(0x1FF)}, 0xFF},
      {__LINE__, {number(-1)}, 0xFF},
      // An argument of another kind reads as 0.
      {__LINE__, {text("30")}, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    console::reset_state();
    const Item result = call("STANDARD", row.arguments);
    ASSERT_TRUE(result.is_number());
    EXPECT_EQ(result.whole(), row.result);
    EXPECT_EQ(console::state().standard_attribute, row.result);
  }
}

TEST_F(ScreenTest, StandardSetsTheDefaultAttributeOfPrint) {
  EXPECT_EQ(call("STANDARD", {number(30)}).whole(), 30);
  EXPECT_EQ(call("STANDARD", {}).whole(), 30);
  call("PRINT", {number(0), number(0), text("A")});
  expect_video(video_with({{at(0, 0), "A", 30}}));
}

TEST_F(ScreenTest, RandomFollowsTheGeneratorStirredByTheClock) {
  const struct {
    int line;
    std::vector<uint8_t> hundredths;  // at each call
    std::vector<int32_t> results;
  } cases[] = {
      {__LINE__, {0, 0, 0, 0, 0}, {41, 18467, 6334, 26500, 19169}},
      {__LINE__, {50}, {18323}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    reset_screen_state();
    std::vector<platform::DosTime> times;
    for (uint8_t h : row.hundredths) times.push_back({12, 0, 0, h});
    clock_.queue_times(times);
    std::vector<int32_t> results;
    for (size_t i = 0; i < row.results.size(); ++i) {
      results.push_back(call("RANDOM", {}).whole());
    }
    EXPECT_EQ(results, row.results);
  }
}

TEST_F(ScreenTest, RandomIgnoresItsArguments) {
  clock_.fix_time({12, 0, 0, 0});
  EXPECT_EQ(call("RANDOM", {number(5), text("x")}).whole(), 41);
}

TEST_F(ScreenTest, NoneTouchesTheLastErrorCell) {
  set_last_error(5);
  call("PRINT", {number(0), number(0), text("A")});
  call("STANDARD", {number(30)});
  call("RANDOM", {});
  EXPECT_EQ(last_error(), 5);
}

}  // namespace
}  // namespace strux::extlib
