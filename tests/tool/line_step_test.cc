// The line step in-process: one definition line into one entry of each
// field list, or the run ended through ERROROUT with the definition file
// closed. The end-to-end table checks a few of these through the binary.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "extlib/item.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "tests/support/screen_rows.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

using extlib::Item;

// What the line step puts into the entry: the field lists hold the length
// and decimals as the line gives them; the store turns them into bytes.
struct Entry {
  std::string name;
  std::string type;
  double length;
  double decimals;
};

class LineStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    files_.write_file("D.DDF", "");
    platform::set_current(&files_);
  }
  void TearDown() override {
    platform::set_current(nullptr);
    reset_program_state();
  }

  // The state of the read loop at line `line`: the definition file open,
  // field lists of one entry.
  platform::Handle start_line(int32_t line) {
    platform::Handle handle = platform::kNoHandle;
    EXPECT_EQ(files_.open("D.DDF", 0, &handle), platform::dos::kOk);
    state_ = RunState{};
    state_.FHDDF = Item::integer(handle);
    state_.ddf_open = true;
    for (Item* list : {&state_.AFLDNAME, &state_.AFLDTYPE, &state_.AFLDLEN,
                       &state_.AFLDDEC}) {
      *list = Item::array(1);
    }
    state_.II = line;
    return handle;
  }

  // The line step on `definition` as line 2, the entry after one already
  // filled. Gives the exit code of a run it ended, or nothing.
  std::optional<int> step(const std::string& definition) {
    const platform::Handle handle = start_line(2);
    state_.SBUFFER = Item::text(definition);
    try {
      line_step(state_);
    } catch (const console::RunEnd& end) {
      return end.exit_code;
    }
    files_.close(handle);
    return std::nullopt;
  }

  Entry entry(int index) const {
    const auto at = static_cast<std::size_t>(index - 1);
    return {std::string(state_.AFLDNAME.elements()[at].bytes()),
            std::string(state_.AFLDTYPE.elements()[at].bytes()),
            state_.AFLDLEN.elements()[at].number(),
            state_.AFLDDEC.elements()[at].number()};
  }

  platform::MemoryPlatform files_;
  RunState state_;
};

TEST_F(LineStepTest, ALineFillsItsEntryOfEachList) {
  const struct {
    int line;
    std::string definition;
    Entry entry;
  } kRows[] = {
      {__LINE__, "firstname#c#15", {"FIRSTNAME", "C", 15, 0}},
      {__LINE__, "salary#n#10#2", {"SALARY", "N", 10, 2}},
      {__LINE__, "PRICE#N#10#2", {"PRICE", "N", 10, 2}},
      {__LINE__, "notes#m", {"NOTES", "M", 10, 0}},
      // D, L and M lengths are fixed whatever follows the type letter.
      {__LINE__, "born#d#20", {"BORN", "D", 8, 0}},
      {__LINE__, "flag#l#5#2", {"FLAG", "L", 1, 0}},
      {__LINE__, "flag#l#5", {"FLAG", "L", 1, 0}},
      {__LINE__, "remark#m#3#3", {"REMARK", "M", 10, 0}},
      // The text after the last "#" is the type letter itself.
      {__LINE__, "name#c", {"NAME", "C", 0, 0}},
      {__LINE__, "code#c", {"CODE", "C", 0, 0}},
      // Four "#": the length comes from the text after the last one.
      {__LINE__, "amount#n#8#2#x", {"AMOUNT", "N", 0, 0}},
      {__LINE__, "amount#n#8#2#9", {"AMOUNT", "N", 9, 0}},
      {__LINE__, "amount#n##2", {"AMOUNT", "N", 0, 2}},
      // Two "#": the length after the last, no decimals.
      {__LINE__, "amount#n#7", {"AMOUNT", "N", 7, 0}},
      // Only the first character after the first "#" is the type.
      {__LINE__, "price#numeric#7#2", {"PRICE", "N", 7, 2}},
      {__LINE__, "code#c# 12", {"CODE", "C", 12, 0}},
      {__LINE__, "code#c#\t12abc", {"CODE", "C", 12, 0}},
      // Fractions stay in the lists; the store rounds them.
      {__LINE__, "qty#n#10.5#1", {"QTY", "N", 10.5, 1}},
      {__LINE__, "qty#n#10.4#1.5", {"QTY", "N", 10.4, 1.5}},
      {__LINE__, "customer_number#n#6", {"CUSTOMER_N", "N", 6, 0}},
      {__LINE__, "1st_try#c#4", {"1ST_TRY", "C", 4, 0}},
      {__LINE__, "_#c#1", {"_", "C", 1, 0}},
      // A character field keeps its decimal count (the store makes it the
      // length's high byte).
      {__LINE__, "note#c#44#1", {"NOTE", "C", 44, 1}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(step(row.definition), std::nullopt);
    const Entry got = entry(2);
    EXPECT_EQ(got.name, row.entry.name);
    EXPECT_EQ(got.type, row.entry.type);
    EXPECT_EQ(got.length, row.entry.length);
    EXPECT_EQ(got.decimals, row.entry.decimals);
    EXPECT_TRUE(state_.ddf_open);
  }
}

// The lines of a read loop share the items of their calls: each line fills
// its entry as the line alone does, whatever line came before it (three "#"
// before two, a long line before a short one, lower case before upper).
TEST_F(LineStepTest, LinesSharingTheirCallsFillWhatEachFillsAlone) {
  const std::string kLines[] = {
      "salary#n#10#2",
      "firstname#c#15",
      "qty#n#10.4#1.5",
      "notes#m",
      "a_rather_long_name_of_a_field#c#44#1",
      "CODE#C# 12",
      "born#d#20",
      "amount#n#8#2#9",
      "x#l",
  };
  constexpr int kCount = static_cast<int>(std::size(kLines));
  std::vector<Entry> alone;
  for (const std::string& line : kLines) {
    SCOPED_TRACE(line);
    ASSERT_EQ(step(line), std::nullopt);
    alone.push_back(entry(2));
  }
  const platform::Handle handle = start_line(1);
  for (Item* list :
       {&state_.AFLDNAME, &state_.AFLDTYPE, &state_.AFLDLEN, &state_.AFLDDEC}) {
    *list = Item::array(kCount);
  }
  LineStepCalls calls(state_);
  for (const std::string& line : kLines) {
    state_.SBUFFER = Item::text(line);
    line_step(state_, calls);
    ++state_.II;
  }
  files_.close(handle);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(kLines[i]);
    const Entry got = entry(i + 1);
    EXPECT_EQ(got.name, alone[i].name);
    EXPECT_EQ(got.type, alone[i].type);
    EXPECT_EQ(got.length, alone[i].length);
    EXPECT_EQ(got.decimals, alone[i].decimals);
    EXPECT_EQ(std::string(state_.SBUFFER.bytes()), "X#L");
  }
}

TEST_F(LineStepTest, ABadLineEndsTheRunWithItsMessageAndClosesTheFile) {
  const struct {
    int line;
    std::string definition;
    std::string status;
  } kRows[] = {
      {__LINE__, "first name#c#10",
       "STRUX ERROR: invalid field name found on line 2 [FIRST NAME] (1)"},
      {__LINE__, "a-b#c#10",
       "STRUX ERROR: invalid field name found on line 2 [A-B] (1)"},
      {__LINE__, "#c#10",
       "STRUX ERROR: invalid field name found on line 2 [] (1)"},
      // Every character is tested before the name is cut.
      {__LINE__, "abcdefghijk-#c#1",
       "STRUX ERROR: invalid field name found on line 2 [ABCDEFGHIJK-] (1)"},
      // A code page 437 letter is no letter.
      {__LINE__, "caf\x82#c#1",
       "STRUX ERROR: invalid field name found on line 2 [CAF\x82] (1)"},
      {__LINE__, "name#x#10",
       "STRUX ERROR: invalid field type found on line 2 [X] (1)"},
      {__LINE__, "name#",
       "STRUX ERROR: invalid field type found on line 2 [] (1)"},
      {__LINE__, "name# c#10",
       "STRUX ERROR: invalid field type found on line 2 [ ] (1)"},
      {__LINE__, "name c 10",
       "STRUX ERROR: invalid DDF format found on line 2 (1)"},
      // The tests go in order: "#" count, name, type.
      {__LINE__, "bad name#x",
       "STRUX ERROR: invalid field name found on line 2 [BAD NAME] (1)"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(step(row.definition), 1);
    EXPECT_EQ(test_support::row_text(kStatusRow), row.status);
    EXPECT_FALSE(state_.ddf_open);
    EXPECT_EQ(files_.open_handle_count(), 0);
  }
}

TEST_F(LineStepTest, TheLineNumberCountsSkippedPieces) {
  start_line(3);
  state_.continuation_pieces = 2;
  state_.SBUFFER = Item::text("bad");
  EXPECT_THROW(line_step(state_), console::RunEnd);
  EXPECT_EQ(test_support::row_text(kStatusRow),
            "STRUX ERROR: invalid DDF format found on line 5 (1)");
  EXPECT_EQ(files_.open_handle_count(), 0);
}

}  // namespace
}  // namespace strux::tool
