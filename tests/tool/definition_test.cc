// The pieces of the line step that need no file: the numeric value of a
// text, the name and type filters, and the blank-line test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "extlib/conventions.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

TEST(NumericValueTest, ReadsTheLeadingNumber) {
  const struct {
    int line;
    std::string text;
    double value;
  } kRows[] = {
      {__LINE__, "15", 15},
      {__LINE__, " 12", 12},      // leading blanks skipped
      {__LINE__, "\t\r\n 7", 7},  // and tabs, CR, LF
      {__LINE__, "10.5", 10.5},   // fractional
      {__LINE__, "-3", -3},       // negative
      {__LINE__, "+4", 4},        // explicit plus
      {__LINE__, "8x9", 8},       // the first misfit ends the number
      {__LINE__, "2.5.1", 2.5},   // a second dot too
      {__LINE__, "3.", 3},        // a dot without digits after it
      {__LINE__, ".5", 0.5},      // digits after the dot only
      {__LINE__, "", 0},          // no digits
      {__LINE__, "C", 0},         // the type letter of "NAME#C"
      {__LINE__, "-", 0},         // a sign alone
      {__LINE__, "- 5", 0},       // a blank after the sign ends it
      {__LINE__, "1 000", 1},     // a blank inside ends it
      {__LINE__, "-0", 0},
      {__LINE__, "007", 7},
      // At most 64 characters are taken: the 65th digit is not.
      {__LINE__, std::string(63, '0') + "12", 1},
      {__LINE__, "   " + std::string(63, '0') + "9", 9},  // blanks do not count
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(numeric_value(row.text), row.value);
  }
  EXPECT_FALSE(std::signbit(numeric_value("-0")));
}

// Whole numbers of every length give the nearest double: exactly up to
// 2^53, rounded beyond.
TEST(NumericValueTest, LongWholeNumbersGiveTheNearestDouble) {
  EXPECT_EQ(numeric_value("999999999999999"), 999999999999999.0);
  EXPECT_EQ(numeric_value("-123456789012345"), -123456789012345.0);
  EXPECT_EQ(numeric_value("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(numeric_value("12345678901234567890"), 12345678901234567890.0);
  EXPECT_EQ(numeric_value(std::string(15, '0') + "7"), 7.0);
}

TEST(GrabfldnamTest, KeepsValidNamesToTenCharacters) {
  extlib::reset_library_state();
  const struct {
    int line;
    const char* text;
    const char* name;
  } kRows[] = {
      {__LINE__, "FIRSTNAME", "FIRSTNAME"},
      {__LINE__, "1ST_TRY", "1ST_TRY"},  // digit first is fine
      {__LINE__, "_", "_"},
      {__LINE__, "CUSTOMER_NUMBER", "CUSTOMER_N"},  // cut to 10
      {__LINE__, "lower", "lower"},  // the line step upper-cases, not this
      {__LINE__, "", ""},
      {__LINE__, "FIRST NAME", ""},
      {__LINE__, "A-B", ""},
      {__LINE__, "ABCDEFGHIJK-", ""},  // tested beyond the tenth character
      {__LINE__, "CAF\x82", ""},       // not an ASCII letter
      {__LINE__, "TAB\t", ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(GRABFLDNAM(row.text), row.name);
  }
}

TEST(GrabfldtypTest, AcceptsTheFiveTypeLetters) {
  for (const char* type : {"C", "N", "L", "D", "M"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GRABFLDTYP(type), type);
  }
  for (const char* type : {"", "X", "c", "#", " "}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GRABFLDTYP(type), "");
  }
  // Longer text is kept when it occurs within "CNLDM" as it stands.
  for (const char* type : {"CN", "LDM", "CNLDM"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GRABFLDTYP(type), type);
  }
  for (const char* type : {"NC", "CM", "CNLDMC", "C "}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GRABFLDTYP(type), "");
  }
}

TEST(IsBlankTest, BlanksTabsAndLineEndsOnly) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n "));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank(std::string(1, '\0')));  // a NUL is not blank
}

}  // namespace
}  // namespace strux::tool
