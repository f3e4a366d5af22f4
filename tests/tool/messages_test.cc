// STAT_MSG with its kind-tested optional arguments, ERROROUT and the exit
// code, read back from video memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/conventions.h"
#include "extlib/item.h"
#include "platform/platform.h"
#include "tests/support/screen_rows.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

using extlib::Item;

constexpr int kColumns = 80;

const uint8_t* cell(int row, int column) {
  const console::ConsoleState& screen = console::state();
  return screen.video + screen.page_offset + row * screen.row_width() +
         column * 2;
}

// The text padded with blanks (or cut) to a whole row.
std::string full_row(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

class StatMsgTest : public testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
};

TEST_F(StatMsgTest, WritesTheStatusLineInTheStandardAttribute) {
  EXPECT_TRUE(STAT_MSG(Item::text("Done")));
  EXPECT_EQ(test_support::row_characters(24), full_row("Done"));
  for (int column = 0; column < kColumns; ++column) {
    EXPECT_EQ(cell(24, column)[1], 7) << column;
  }
}

TEST_F(StatMsgTest, ArgumentsOfAnotherKindTakeTheirDefaults) {
  const struct {
    int line;
    Item message, row, column, colour;
    int shown_row;
    std::string shown;  // the whole row
    int attribute;      // of the first cell written
  } kRows[] = {
      // A number instead of text writes a blank row 24.
      {__LINE__, Item::integer(5), {}, {}, {}, 24, full_row(""), 7},
      // A row given as text means row 24.
      {__LINE__,
       Item::text("Hello"),
       Item::text("3"),
       {},
       {},
       24,
       full_row("Hello"),
       7},
      {__LINE__,
       Item::text("Banner"),
       Item::integer(23),
       {},
       {},
       23,
       full_row("Banner"),
       7},
      // A column given as a logical means column 0.
      {__LINE__,
       Item::text("At0"),
       {},
       Item::logical(true),
       {},
       24,
       full_row("At0"),
       7},
      {__LINE__,
       Item::text("AB"),
       Item::integer(24),
       Item::integer(70),
       {},
       24,
       full_row(std::string(70, '*') + "AB"),
       7},
      {__LINE__,
       Item::text("Colour"),
       {},
       {},
       Item::integer(0x1E),
       24,
       full_row("Colour"),
       0x1E},
      // Floating numbers are numbers too.
      {__LINE__,
       Item::text("F"),
       Item::real(23.0),
       {},
       {},
       23,
       full_row("F"),
       7},
      {__LINE__,
       Item::text("N"),
       {},
       {},
       Item::text("x"),
       24,
       full_row("N"),
       7},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    console::reset_state();
    // Fill the row so that blanking and untouched cells both show.
    STAT_MSG(Item::text(std::string(kColumns, '*')),
             Item::integer(row.shown_row));
    EXPECT_TRUE(STAT_MSG(row.message, row.row, row.column, row.colour));
    EXPECT_EQ(test_support::row_characters(row.shown_row), row.shown);
    const int first =
        row.column.is_number() ? static_cast<int>(row.column.number()) : 0;
    EXPECT_EQ(cell(row.shown_row, first)[1], row.attribute);
  }
}

TEST_F(StatMsgTest, ReplacesTheWholeRestOfTheRow) {
  STAT_MSG(Item::text("Processing line: 1000"));
  STAT_MSG(Item::text("Short"));
  EXPECT_EQ(test_support::row_characters(24), full_row("Short"));
  // Only the first 80 characters of a long message are shown, and nothing
  // wraps into another row.
  const std::string long_message(100, 'L');
  STAT_MSG(Item::text(long_message + "TAIL"));
  EXPECT_EQ(test_support::row_characters(24), std::string(80, 'L'));
}

TEST_F(StatMsgTest, TheBannerRowOutlivesStatusMessages) {
  STAT_MSG(Item::text(std::string(kBanner)), Item::integer(kBannerRow));
  STAT_MSG(Item::text("Processing line: 1"));
  STAT_MSG(Item::text(std::string(120, 'x')));
  EXPECT_EQ(test_support::row_characters(23), full_row(std::string(kBanner)));
}

TEST_F(StatMsgTest, TheDefaultAttributeFollowsStandard) {
  // STANDARD(30) makes 30 the standard attribute.
  extlib::call("STANDARD", {Item::integer(30)});
  STAT_MSG(Item::text("Blue"));
  EXPECT_EQ(cell(24, 0)[1], 30);
  EXPECT_EQ(cell(24, 79)[1], 30);
}

// A status line shown again and again writes what STAT_MSG writes with its
// message as it stands at each show, the attribute STANDARD gives then
// included: every cell of the row, a longer message before a shorter one
// and a message of more than a row.
TEST_F(StatMsgTest, AStatusLineShowsWhatStatMsgShows) {
  const struct {
    int line;
    std::string message;
    int standard;  // STANDARD's argument before the show, or -1
  } kShows[] = {
      {__LINE__, "Processing line: 1", -1},
      {__LINE__, "Processing line: 1000", -1},
      {__LINE__, "Processing line: 12", 30},  // shorter, in a new attribute
      {__LINE__, "", -1},
      {__LINE__, std::string(100, 'L') + "TAIL", 7},
      {__LINE__, std::string("A\0B", 3), -1},  // shown up to the NUL
  };
  StatusLine status("Processing line: ");
  for (const auto& show : kShows) {
    SCOPED_TRACE(show.line);
    if (show.standard >= 0) {
      extlib::call("STANDARD", {Item::integer(show.standard)});
    }
    STAT_MSG(Item::text(std::string(80, '?')), Item::integer(24),
             Item::integer(0), Item::integer(112));
    STAT_MSG(Item::text(show.message));
    std::vector<uint8_t> expected(cell(24, 0), cell(24, 0) + 2 * kColumns);
    STAT_MSG(Item::text(std::string(80, '?')), Item::integer(24),
             Item::integer(0), Item::integer(112));
    status.message() = show.message;
    status.show();
    EXPECT_EQ(std::vector<uint8_t>(cell(24, 0), cell(24, 0) + 2 * kColumns),
              expected);
  }
}

TEST_F(StatMsgTest, ErroroutShowsTheCodeSetsItAndEndsTheRun) {
  try {
    ERROROUT("STRUX ERROR: unable to locate TEST.DDF", 2);
    FAIL() << "ERROROUT returned";
  } catch (const console::RunEnd& end) {
    EXPECT_EQ(end.exit_code, 2);
  }
  EXPECT_EQ(test_support::row_characters(24),
            full_row("STRUX ERROR: unable to locate TEST.DDF (2)"));
  EXPECT_EQ(ERRORLEVEL(), 2);
}

TEST_F(StatMsgTest, ErrorlevelGivesThePreviousCode) {
  STAT_MSG(Item::text("x"));
  EXPECT_EQ(ERRORLEVEL(), 0);  // only ERROROUT changes the code
  EXPECT_EQ(ERRORLEVEL(300), 0);
  EXPECT_EQ(ERRORLEVEL(0), 300);
}

TEST(HowtoTest, WritesTheUsageScreenAsConsoleLines) {
  console::reset_state();
  EXPECT_TRUE(HOWTO());
  const std::vector<std::string> kUsage = {
      "",
      "Syntax: STRUX <ddfname>",
      "               ddfname = Data Definition File name",
      "",
      "DDF format:  fieldname#fieldtype#fieldlen#fielddec",
      "   Example:",
      "             firstname#c#15",
      "             lastname#c#25",
      "             salary#n#10#2",
      "             notes#m",
      "",
      "Use the '#' (pound) sign to seperate field definition elements",
      "STRUX will assume standard lengths for the following types: ",
      "             D [date]    = 08",
      "             L [logical] = 01",
      "             M [memo]    = 10",
      "",
      "",
  };
  EXPECT_EQ(console::lines_written(), kUsage);
  // Nothing of it enters video memory, so the status line stays free.
  EXPECT_EQ(test_support::row_characters(24), std::string(kColumns, '\0'));
}

}  // namespace
}  // namespace strux::tool
