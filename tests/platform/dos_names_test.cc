/*
 * Checks the helpers that read, match and encode DOS file names and times, calling them directly
 * on literal values with no platform behind them. Matching and splitting are tables of rows, each
 * carrying its source line for the failure message. Two helpers give positions from 0: one the
 * start of the last component in a name, the other the index of the best match in a list. The last
 * tests compare packed dates, times and find entries with values built by hand.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strux::platform {
namespace {

// The pattern has to cover the whole name, and '?' takes exactly one character here. In the row
// with "t1234_.DBF" the five '?' use up "1234_", so the '_' of the pattern meets the dot and
// fails. '*' may also take nothing, as ".DBF" shows.
TEST(DosNamesTest, WildcardMatch) {
  const struct {
    int line;
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {__LINE__, "TABLE.DBF", "table.dbf", true},
      {__LINE__, "TABLE.DBF", "TABLE.DBT", false},
      {__LINE__, "*.DBF", "a.dbf", true},
      {__LINE__, "*.DBF", ".DBF", true},
      {__LINE__, "*.DBF", "A.DBF.BAK", false},
      {__LINE__, "T?????_.DBF", "t12345_.DBF", true},
      {__LINE__, "T?????_.DBF", "t1234_.DBF", false},
      {__LINE__, "*", "anything.at.all", true},
      {__LINE__, "*A*B*", "xxAyyBzz", true},
      {__LINE__, "*A*B*", "xxByyAzz", false},
      {__LINE__, "A*", "", false},
      {__LINE__, "", "", true},
      // ".*" at the end also takes a name without any dot.
      {__LINE__, "*.*", "NOEXT", true},
      {__LINE__, "NOEXT.*", "noext", true},
      {__LINE__, "NOEXT.*", "NOEXTRA", false},
      // Only ASCII letters fold; other bytes compare as they are.
      {__LINE__, "\x84.TXT", "\x8E.TXT", false},
      {__LINE__, "[A].TXT", "[a].txt", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(dos_wildcard_match(row.pattern, row.name), row.matches);
  }
}

// When nothing follows the separator, the start equals the length of the name, so taking the rest
// from there gives an empty string.
TEST(DosNamesTest, LastComponentStartsAfterASeparatorOrADrive) {
  const struct {
    int line;
    const char* name;
    size_t start;
  } rows[] = {
      {__LINE__, "CUST.DBF", 0},
      {__LINE__, "", 0},
      {__LINE__, "DATA\\CUST.DBF", 5},
      {__LINE__, "DATA/CUST.DBF", 5},
      {__LINE__, "..\\", 3},        // nothing after the separator
      {__LINE__, "C:CUST.DBF", 2},  // a drive, then the current directory's
      {__LINE__, "C:\\MY.DIR/CUST", 10},
      {__LINE__, "MY.DIR\\C:CUST", 9},  // the last of any of the three
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(last_component_start(row.name), row.start);
  }
}

// Spelling in the same case wins wherever it stands in the list. Otherwise the lowest name in byte
// order wins, and capitals sort before small letters, so the order of the list does not decide.
TEST(DosNamesTest, PickPrefersTheExactMatch) {
  const std::vector<std::string> names = {"data.dbf", "DATA.DBF", "Data.dbf",
                                          "OTHER"};
  EXPECT_EQ(pick_dos_match("Data.dbf", names), 2);
  EXPECT_EQ(pick_dos_match("data.dbf", names), 0);
  EXPECT_EQ(pick_dos_match("DaTa.DbF", names), 1);  // "DATA.DBF" sorts first
  EXPECT_EQ(pick_dos_match("MISSING", names), -1);
  EXPECT_EQ(pick_dos_match("OTHE", names), -1);
}

// A leading separator only sets the flag, and doubled separators give no empty component. Unlike
// last_component_start, the split does not break at a colon.
TEST(DosNamesTest, SplitPath) {
  const struct {
    int line;
    const char* name;
    bool absolute;
    std::vector<std::string> components;
  } rows[] = {
      {__LINE__, "A.DBF", false, {"A.DBF"}},
      {__LINE__, "\\DATA\\A.DBF", true, {"DATA", "A.DBF"}},
      {__LINE__, "/data/sub\\a.dbf", true, {"data", "sub", "a.dbf"}},
      {__LINE__, "DATA\\\\A.DBF", false, {"DATA", "A.DBF"}},
      // A drive letter is just part of a name here.
      {__LINE__, "C:\\A.DBF", false, {"C:", "A.DBF"}},
      {__LINE__, "", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    DosPath path = split_dos_path(row.name);
    EXPECT_EQ(path.absolute, row.absolute);
    EXPECT_EQ(path.components, row.components);
  }
}

// Seconds are stored in steps of two, so 59 becomes 29, 1 becomes 0, and hundredths are dropped.
// Years count from 1980: 2026 gives 46, and 1970 is held at 0 instead of going negative.
TEST(DosNamesTest, PackDateAndTime) {
  EXPECT_EQ(pack_dos_time({23, 59, 59, 99}), 23 << 11 | 59 << 5 | 29);
  EXPECT_EQ(pack_dos_time({0, 0, 1, 0}), 0);
  EXPECT_EQ(pack_dos_date({1980, 1, 1}), 1 << 5 | 1);
  EXPECT_EQ(pack_dos_date({2026, 12, 31}), 46 << 9 | 12 << 5 | 31);
  EXPECT_EQ(pack_dos_date({1970, 6, 15}), 6 << 5 | 15);
}

TEST(DosNamesTest, FindEntryKeepsTwelveBytesOfALongName) {
  // Left uninitialised, so the test itself does not supply the closing zero that it checks for.
  uint8_t area[kFindEntrySize];
  EntryInfo info;
  info.attribute = kAttrArchive;
  encode_find_entry(info, "A_VERY_LONG_NAME.DBF", area);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + kFindEntryName)),
            "A_VERY_LONG_");
  EXPECT_EQ(area[kFindEntrySize - 1], 0);
}

}  // namespace
}  // namespace strux::platform
