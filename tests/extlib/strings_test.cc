// The string functions, called by name as the tool calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "library_test_support.h"

namespace strux::extlib {
namespace {

using testing::LibraryTest;
using testing::number;
using testing::text;

// '#' stands at positions 5, 7 and 10, counted from 1, and the rows that search this text expect
// these numbers.
const std::string kLine = "NAME#C#10#0";
// The explicit length keeps the bytes from the NUL on; built from the literal alone, the string
// would end after 'A#'. The two '#' stand at positions 2 and 4, one on each side of the NUL.
const std::string kInnerNul("A#\0#", 4);  // 'A#', a NUL byte, '#'

// Positions count from 1, which leaves 0 free to mean not found. A search for the code 0 through
// ATLAST gives the place just past the last byte: 4 for "ABC", 5 for the four bytes of kInnerNul.
// An empty text is the exception and gives 0.
TEST(CharacterSearch, PositionsAndCounts) {
  const struct {
    // The row's own source line. SCOPED_TRACE prints it with a failed check, so a failure inside
    // the shared loop names its row.
    int line;
    const char* function;
    std::vector<Item> args;
    int32_t expected;
  } rows[] = {
      {__LINE__, "CHRCOUNT", {text("#"), text(kLine)}, 3},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(1)}, 5},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(2)}, 7},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(3)}, 10},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(4)}, 0},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(0)}, 0},
      {__LINE__, "ATNEXT", {text("#"), text(kLine), number(-1)}, 0},
      // A non-number occurrence reads as 0.
      {__LINE__, "ATNEXT", {text("#"), text(kLine), text("1")}, 0},
      {__LINE__, "ATLAST", {text("#"), text(kLine)}, 10},
      {__LINE__, "ATNEXT", {text("#"), text("ABC"), number(1)}, 0},
      {__LINE__, "ATLAST", {text("#"), text("ABC")}, 0},
      {__LINE__, "ATLAST", {text("#"), text("")}, 0},
      {__LINE__, "ATLAST", {text("#"), text("#")}, 1},
      {__LINE__, "ATLAST", {text("A"), text("ABA")}, 3},
      // The code 0: ATLAST meets the terminator first, the others stop at
      // the NUL before comparing.
      {__LINE__, "ATLAST", {text(""), text("ABC")}, 4},
      {__LINE__, "ATLAST", {text(""), text("")}, 0},
      {__LINE__, "ATNEXT", {text(""), text("ABC"), number(1)}, 0},
      {__LINE__, "CHRCOUNT", {text(""), text("ABC")}, 0},
      // Only the first byte of the character argument counts.
      {__LINE__, "CHRCOUNT", {text("#x"), text("a#b#")}, 2},
      // An inner NUL ends the scan of CHRCOUNT and ATNEXT, not of ATLAST.
      {__LINE__, "CHRCOUNT", {text("#"), text(kInnerNul)}, 1},
      {__LINE__, "ATNEXT", {text("#"), text(kInnerNul), number(1)}, 2},
      {__LINE__, "ATNEXT", {text("#"), text(kInnerNul), number(2)}, 0},
      {__LINE__, "ATLAST", {text("#"), text(kInnerNul)}, 4},
      {__LINE__, "ATLAST", {text(std::string(1, '\0')), text(kInnerNul)}, 5},
      // Bytes above 127 are searched like any other.
      {__LINE__, "CHRCOUNT", {text("\xE9"), text("\xE9t\xE9")}, 2},
      // Absent arguments read as empty strings and 0.
      {__LINE__, "CHRCOUNT", {}, 0},
      {__LINE__, "ATLAST", {text("#")}, 0},
      {__LINE__, "ATNEXT", {text("#"), text("#")}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Item result = call(row.function, row.args);
    // The kind is checked before the value is read. A failed ASSERT leaves the test function, so
    // later rows do not run; a failed EXPECT lets the loop go on.
    ASSERT_TRUE(result.is_whole());
    EXPECT_EQ(result.whole(), row.expected);
  }
}

// The optional second argument says how many leading bytes must belong to the class. The scan also
// stops at the end of the text, so "AB" with 10 passes after two letters, but the first byte has
// to qualify, so an empty text fails. A count of -1 acts as 65,535 and therefore reaches the digit
// in "A1".
TEST(Classifiers, LeadingBytes) {
  const struct {
    int line;
    const char* function;
    std::vector<Item> args;
    bool expected;
  } rows[] = {
      {__LINE__, "ISALPHA", {text("x")}, true},
      {__LINE__, "ISALPHA", {text("_")}, false},
      {__LINE__, "ISALPHA", {text("")}, false},      // the terminator
      {__LINE__, "ISALPHA", {text("\x84")}, false},  // accented: no letter
      {__LINE__, "ISALPHA", {text("Z")}, true},
      {__LINE__, "ISALPHA", {text("@")}, false},  // just below A
      {__LINE__, "ISALPHA", {text("[")}, false},  // just above Z
      {__LINE__, "ISALPHA", {text("`")}, false},  // just below a
      {__LINE__, "ISALPHA", {text("{")}, false},  // just above z
      {__LINE__, "ISDIGIT", {text("7")}, true},
      {__LINE__, "ISDIGIT", {text("a")}, false},
      {__LINE__, "ISDIGIT", {text("0")}, true},
      {__LINE__, "ISDIGIT", {text("9")}, true},
      {__LINE__, "ISDIGIT", {text("/")}, false},
      {__LINE__, "ISDIGIT", {text(":")}, false},
      {__LINE__, "ISDIGIT", {text("")}, false},
      {__LINE__, "ISALPHA", {text("AB1"), number(2)}, true},
      {__LINE__, "ISALPHA", {text("AB1"), number(3)}, false},
      {__LINE__, "ISALPHA", {text("AB1"), number(0)}, true},  // 0 is 1
      {__LINE__, "ISALPHA", {text("AB"), number(10)}, true},
      {__LINE__, "ISALPHA", {text("A1"), number(-1)}, false},  // 65,535
      {__LINE__, "ISALPHA", {text("ABC"), number(-1)}, true},
      // A count that is passed but not a number reads as 0, so 1.
      {__LINE__, "ISALPHA", {text("A1"), text("x")}, true},
      // Only the first byte by default.
      {__LINE__, "ISDIGIT", {text("1a")}, true},
      {__LINE__, "ISDIGIT", {text("12a"), number(3)}, false},
      // The scan ends at an inner NUL byte.
      {__LINE__, "ISDIGIT", {text(std::string("1\0a", 3)), number(3)}, true},
      {__LINE__, "ISALPHA", {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Item result = call(row.function, row.args);
    // The answer has to be a logical item; a number 0 or 1 would fail here.
    ASSERT_TRUE(result.is_logical());
    EXPECT_EQ(result.truth(), row.expected);
  }
}

// UNTRIM cuts or pads to an exact width. The width 65538 leaves 65538 - 65536 = 2, so "AB" comes
// back whole, but a negative width is not wrapped: -3 gives an empty text, not 65,533 bytes.
// TRAILCHAR replaces only the unbroken run of blanks at the end, so in " A \t " the tab stops it
// and a single blank changes.
TEST(Reshaping, ResultTexts) {
  const struct {
    int line;
    const char* function;
    std::vector<Item> args;
    // A std::string and not a C string, because some expected texts hold a NUL byte and must
    // compare over their full length.
    std::string expected;
  } rows[] = {
      {__LINE__, "_UPPER", {text("name_1")}, "NAME_1"},
      {__LINE__, "_UPPER", {text("az{`@AZ")}, "AZ{`@AZ"},
      {__LINE__, "_UPPER", {text("\xE9\x84z")}, "\xE9\x84Z"},  // >127 kept
      {__LINE__, "_UPPER", {text("")}, ""},
      {__LINE__,
       "_UPPER",
       {text(std::string("a\0b", 3))},
       std::string("A\0B", 3)},
      {__LINE__, "_LOWER", {text("Name_1 AZ[")}, "name_1 az["},
      {__LINE__, "UNTRIM", {text("t123"), number(8)}, "t123    "},
      {__LINE__, "UNTRIM", {text("ABCDEFGHIJ"), number(8)}, "ABCDEFGH"},
      {__LINE__, "UNTRIM", {text("AB"), number(4), text("*")}, "AB**"},
      {__LINE__, "UNTRIM", {text("AB"), number(4), text("")}, "AB  "},
      {__LINE__, "UNTRIM", {text("AB"), number(-3)}, ""},
      {__LINE__, "UNTRIM", {text("AB"), number(65538)}, "AB"},  // mod 65,536
      {__LINE__, "UNTRIM", {text("AB"), text("8")}, ""},        // width 0
      {__LINE__,
       "UNTRIM",
       {text(std::string("A\0", 2)), number(3)},
       std::string("A\0 ", 3)},
      {__LINE__, "TRAILCHAR", {text("t123    "), text("_")}, "t123____"},
      {__LINE__, "TRAILCHAR", {text("A B  "), text("_")}, "A B__"},
      {__LINE__, "TRAILCHAR", {text("   "), text("_")}, "___"},
      {__LINE__, "TRAILCHAR", {text("AB  "), text("")}, "AB  "},
      {__LINE__, "TRAILCHAR", {text(""), text("_")}, ""},
      {__LINE__, "TRAILCHAR", {text("AB"), text("_")}, "AB"},
      {__LINE__, "TRAILCHAR", {text(" A \t "), text("-x")}, " A \t-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Item result = call(row.function, row.args);
    ASSERT_TRUE(result.is_string());
    EXPECT_EQ(result.bytes(), row.expected);
  }
}

// 65,535 is the largest width that survives the reduction modulo 65,536. The two given bytes are
// followed by 65,533 fill bytes.
TEST(Reshaping, UntrimKeepsTheFullWidth) {
  Item result = call("UNTRIM", {text("AB"), number(65535), text("x")});
  // This has to be an ASSERT: back() on an empty string is undefined, so a wrong size must end the
  // test first.
  ASSERT_EQ(result.bytes().size(), 65535u);
  EXPECT_EQ(result.bytes().substr(0, 4), "ABxx");
  EXPECT_EQ(result.bytes().back(), 'x');
}

// The functions get a reference to a variable, so one that worked in place would show up in it.
// Each would leave a visible trace: "AB  " from _UPPER, "ab__" from TRAILCHAR, and an empty text
// from UNTRIM, which reads "_" as width 0.
TEST(Reshaping, ArgumentsAreNeverChanged) {
  Item variable = text("ab  ");
  for (const char* function : {"_UPPER", "TRAILCHAR", "UNTRIM"}) {
    SCOPED_TRACE(function);
    call(function, {Item::reference(&variable), text("_"), number(2)});
    EXPECT_EQ(variable.bytes(), "ab  ");
  }
  // Shows that the reference really is followed to the variable's text; without this, functions
  // that ignored references would pass the loop above.
  EXPECT_EQ(call("_UPPER", {Item::reference(&variable)}).bytes(), "AB  ");
}

// An empty string and a false logical are values too, so elements 0, 1 and 4 give 3, while the
// seven elements never assigned do not count. The size of the array, 10, plays no part.
TEST(Alen, CountsElementsThatHoldAValue) {
  Item array = Item::array(10);
  array.elements()[0] = Item::integer(1);
  array.elements()[1] = text("");
  array.elements()[4] = Item::logical(false);
  EXPECT_EQ(call("ALEN", {array}).whole(), 3);
  EXPECT_EQ(call("ALEN", {Item::array(0)}).whole(), 0);
  EXPECT_EQ(call("ALEN", {Item::reference(&array)}).whole(), 3);
  // Anything but an array counts as 0 elements, whatever its length.
  EXPECT_EQ(call("ALEN", {text("abc")}).whole(), 0);
}

class StringFunctionsAndTheCell : public LibraryTest {};

// The cell starts at 5, a value other than 0, so that a function which cleared it on success would
// be caught as well as one which stored an error.
TEST_F(StringFunctionsAndTheCell, LeaveTheLastErrorCellAlone) {
  set_last_error(5);
  call("ATLAST", {text("#"), text(kLine)});
  call("ATNEXT", {text("#"), text(kLine), number(1)});
  call("CHRCOUNT", {text("#"), text(kLine)});
  call("ISALPHA", {text("x")});
  call("ISDIGIT", {text("x")});
  call("TRAILCHAR", {text("x "), text("_")});
  call("UNTRIM", {text("x"), number(3)});
  call("_UPPER", {text("x")});
  call("ALEN", {Item::array(2)});
  // FERROR comes last and reads the cell once for all the calls above, so a failure here does not
  // tell which of them changed it.
  EXPECT_EQ(call("FERROR", {}).whole(), 5);
}

}  // namespace
}  // namespace strux::extlib
