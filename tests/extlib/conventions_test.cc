// The item's number text, the argument readers, the result setters, the
// dispatcher and the last-error cell.
#include "extlib/conventions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "extlib/families.h"
#include "extlib/item.h"
#include "library_test_support.h"

namespace strux::extlib {
namespace {

using testing::LibraryTest;

// A whole number made without a width is set right in ten positions. The last row is the edge:
// -2147483648 has eleven characters, so number_text() gives ten asterisks, not a cut number, while
// trimmed_number_text() still gives the digits. It therefore cannot be had by stripping blanks
// from the padded text.
TEST(ItemNumberText, WholeNumberResultsFillTenPositions) {
  const struct {
    // Each row carries its own source line, which SCOPED_TRACE prints on failure, so a failing row
    // can be found without counting through the table.
    int line;
    int32_t value;
    std::string text;
    std::string trimmed;
  } rows[] = {
      {__LINE__, 2, "         2", "2"},  // FERROR of 2: nine blanks, "2"
      {__LINE__, 0, "         0", "0"},
      {__LINE__, -1, "        -1", "-1"},
      {__LINE__, 2147483647, "2147483647", "2147483647"},
      // Eleven characters do not fit ten positions; messages still get the
      // plain number.
      {__LINE__, std::numeric_limits<int32_t>::min(), "**********",
       "-2147483648"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Item item = Item::integer(row.value);
    EXPECT_EQ(item.number_text(), row.text);
    EXPECT_EQ(item.trimmed_number_text(), row.trimmed);
  }
}

// A width and decimals passed to number_text() decide the form, whatever the item holds. The
// number is rounded first and measured afterwards: 99.96 with one decimal becomes 100.0, five
// characters, and overflows a width of 4. The values 2.5 and 0.125 are exact in binary, so they
// are true ties; rounding half to even would give 2 and 0.12 and fail here. Width 0 gives an empty
// text, not asterisks.
TEST(ItemNumberText, ExplicitWidthAndDecimals) {
  const struct {
    int line;
    Item item;
    int width;
    int decimals;
    std::string text;
  } rows[] = {
      {__LINE__, Item::integer(42), 7, 0, "     42"},  // GENFNAME's form
      {__LINE__, Item::integer(1234567), 7, 0, "1234567"},
      {__LINE__, Item::integer(12345678), 7, 0, "*******"},
      {__LINE__, Item::integer(5), 6, 2, "  5.00"},
      {__LINE__, Item::real(2.5), 3, 0, "  3"},   // half away from zero
      {__LINE__, Item::real(-2.5), 3, 0, " -3"},  // also below zero
      {__LINE__, Item::real(0.125), 6, 2, "  0.13"},
      {__LINE__, Item::real(-0.4), 3, 0, "  0"},    // no "-0"
      {__LINE__, Item::real(99.96), 4, 1, "****"},  // rounds to 100.0
      {__LINE__, Item::real(3.14159), 0, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(row.item.number_text(row.width, row.decimals), row.text);
  }
}

// Without arguments the form comes from the item: 1.5 with width 8 and three decimals is "1.500"
// behind three blanks. A text item has no number text, even when its bytes are digits.
TEST(ItemNumberText, FloatingNumberUsesItsOwnWidthAndDecimals) {
  EXPECT_EQ(Item::real(1.5, 8, 3).number_text(), "   1.500");
  EXPECT_EQ(Item::real(1.5, 8, 3).trimmed_number_text(), "1.500");
  EXPECT_EQ(Item::text("12").number_text(), "");
}

TEST(Item, ReferenceReadsThroughToTheVariable) {
  Item variable = Item::text("A");
  Item reference = Item::reference(&variable);
  Item chained = Item::reference(&reference);
  // The variable is changed after both references are made. A reference that had copied its target
  // would still give "A"; reading "B" through two links shows that value() follows the whole chain
  // at the time of the call.
  variable = Item::text("B");
  EXPECT_EQ(chained.value().bytes(), "B");
  EXPECT_TRUE(reference.is_reference());
  EXPECT_TRUE(reference.value().is_string());
}

TEST(Item, ArrayCopiesShareTheirElements) {
  Item array = Item::array(3);
  Item copy = array;
  // elements() counts from 0, and writing through the copy changes the array the first item sees,
  // because copying the item does not copy its elements. Code that needs an independent array
  // cannot get one by plain assignment. Elements not yet set are nothing.
  copy.elements()[1] = Item::integer(7);
  EXPECT_EQ(array.elements()[1].whole(), 7);
  EXPECT_TRUE(array.elements()[0].is_nothing());
}

// Argument positions count from 1, so position 2 is args[1]; 0 and 14 lie outside the thirteen
// arguments and read as 0 without an error. The two readers part on large values: arg_int keeps
// the low 16 bits, so 70000 gives 70000 - 65536 = 4464, while arg_long stops at the 32-bit limits.
// For 1e12 arg_int must work from the wide value, whose low word is 4096; taken from the limited
// 2147483647 it would be -1.
TEST(CallArguments, NumberReaders) {
  Item variable = Item::integer(300);
  const std::vector<Item> args = {
      Item::text("12"),
      Item::integer(65537),
      Item::integer(-1),
      Item::real(2.9),
      Item::real(-2.9),
      Item::logical(true),
      Item(),
      Item::date(1000),
      Item::reference(&variable),
      Item::real(1e12),
      Item::real(-1e12),
      Item::integer(70000),
      Item::real(65539.7),
  };
  const struct {
    int line;
    int position;
    int16_t as_int;
    int32_t as_long;
  } rows[] = {
      {__LINE__, 1, 0, 0},      // a string reads as 0
      {__LINE__, 2, 1, 65537},  // low 16 bits
      {__LINE__, 3, -1, -1},
      {__LINE__, 4, 2, 2},  // truncated toward zero
      {__LINE__, 5, -2, -2},
      {__LINE__, 6, 0, 0},      // logical
      {__LINE__, 7, 0, 0},      // nothing
      {__LINE__, 8, 0, 0},      // date
      {__LINE__, 9, 300, 300},  // through the reference
      {__LINE__, 10, static_cast<int16_t>(1000000000000LL & 0xFFFF),
       std::numeric_limits<int32_t>::max()},
      {__LINE__, 11, static_cast<int16_t>(-1000000000000LL & 0xFFFF),
       std::numeric_limits<int32_t>::min()},
      {__LINE__, 12, 4464, 70000},
      {__LINE__, 13, 3, 65539},
      {__LINE__, 14, 0, 0},  // beyond the list
      {__LINE__, 0, 0, 0},
  };
  Call call(args);
  EXPECT_EQ(call.arg_count(), args.size());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(call.arg_int(row.position), row.as_int);
    EXPECT_EQ(call.arg_long(row.position), row.as_long);
  }
}

TEST(CallArguments, TextReaders) {
  // The explicit length 3 is needed, since a string built from the bare literal would end at the
  // NUL. The test is that the text readers carry the length along and do not measure up to the
  // first NUL.
  Item variable = Item::text(std::string("A\0B", 3));
  const std::vector<Item> args = {
      Item::text("hello"), Item::reference(&variable), Item::integer(5),
      Item::text(""),      Item::logical(false),
  };
  Call call(args);
  EXPECT_EQ(call.arg_text(1), "hello");
  // Index 5 is one past the view's five characters. Code that scans for a terminator relies on
  // this byte, and the reader gives one for an argument that is no text too, as position 3 shows.
  EXPECT_EQ(call.arg_text(1).data()[5], '\0');  // the terminator follows
  EXPECT_EQ(call.arg_text(2), std::string_view("A\0B", 3));
  EXPECT_EQ(call.arg_text(3), "");
  EXPECT_EQ(call.arg_text(3).data()[0], '\0');
  EXPECT_EQ(call.arg_text(9), "");

  // The copy is for functions that change their text in place. Position 2 is a reference, so
  // writing through to the source would alter the caller's variable.
  std::string copy = call.arg_text_copy(2);
  copy[0] = 'Z';
  EXPECT_EQ(variable.bytes(), std::string("A\0B", 3));  // never changed

  EXPECT_EQ(call.arg_first_byte(1), 'h');
  EXPECT_EQ(call.arg_first_byte(4), 0);  // the terminator of ''
  EXPECT_EQ(call.arg_first_byte(3), 0);
  EXPECT_EQ(call.arg_stored_logical(5), 0);
  // An argument that is not a logical gives -1, which keeps it apart from a stored false, 0. A
  // plain truth test on this reader would take a text for true.
  EXPECT_EQ(call.arg_stored_logical(1), -1);
}

TEST(CallResults, SettersGiveTheirKinds) {
  Call call({});
  EXPECT_TRUE(call.result().is_nothing());
  call.return_integer(-7);
  EXPECT_TRUE(call.result().is_whole());
  EXPECT_EQ(call.result().whole(), -7);
  EXPECT_EQ(call.result().width(), 10);
  // 0x100 has a zero low byte, so a setter that looked at only eight bits would store false here.
  // The setters are called one after another on the same call, and each replaces the result before
  // it.
  call.return_logical(static_cast<int16_t>(0x100));  // non-zero 16 bits
  EXPECT_TRUE(call.result().truth());
  call.return_logical(0);
  EXPECT_FALSE(call.result().truth());
  call.return_text("abc");
  EXPECT_EQ(call.take_result().bytes(), "abc");
}

// A call made for the caller's item sets its result there, as the name
// table's functions do for every call by name.
TEST(CallResults, ACallForTheCallersItemSetsItThere) {
  // The starting text makes leftovers visible: after return_integer the bytes must be empty, not
  // "before". The address check shows that the call works on this very item and not on a copy
  // handed back later.
  Item result = Item::text("before");
  const Item args[] = {Item::text("a")};
  Call call(args, result);
  EXPECT_EQ(&call.result(), &result);
  call.return_integer(3);
  EXPECT_TRUE(result.is_whole());
  EXPECT_EQ(result.whole(), 3);
  EXPECT_TRUE(result.bytes().empty());
  call.return_text("abc");
  EXPECT_EQ(result.bytes(), "abc");
  EXPECT_EQ(call.arg_text(1), "a");
}

// An item set in place to another kind keeps nothing of what it was: it is
// the item the kind's own maker gives.
TEST(Item, BecomingAnotherKindKeepsNothingOfTheFormer) {
  Item variable = Item::text("variable");
  const std::vector<Item> formers = {
      Item::text("former text"),  Item::real(2.5, 8, 2),
      Item::logical(true),        Item::array(3),
      Item::reference(&variable), Item::date(5)};
  // Every former kind goes through all three changes, and the item is set back to the former
  // before each one, so a trace left by one change cannot hide behind another.
  for (const Item& former : formers) {
    SCOPED_TRACE(static_cast<int>(former.kind()));
    Item item = former;
    item.become_integer(-7);
    EXPECT_TRUE(item.is_whole());
    EXPECT_EQ(item.whole(), -7);
    EXPECT_EQ(item.width(), 10);
    EXPECT_EQ(item.decimals(), 0);
    EXPECT_EQ(item.bytes(), "");
    // This matters for the reference in the list: had its link survived, value() would lead to the
    // variable and the new number would be out of reach. The width and decimals checks do the same
    // for the real, which came with 8 and 2.
    EXPECT_EQ(&item.value(), &item);
    EXPECT_EQ(item.number_text(), Item::integer(-7).number_text());
    item = former;
    item.become_logical(false);
    EXPECT_TRUE(item.is_logical());
    EXPECT_FALSE(item.truth());
    EXPECT_EQ(item.bytes(), "");
    EXPECT_EQ(item.whole(), 0);
    item = former;
    item.become_text("abc");
    EXPECT_TRUE(item.is_string());
    EXPECT_EQ(item.bytes(), "abc");
    EXPECT_FALSE(item.truth());
    EXPECT_EQ(&item.value(), &item);
  }
  // The array a former item shared is left to its other holders.
  Item array = Item::array(2);
  Item copy = array;
  // Becoming a logical must drop only the copy's share of the elements. Emptying them in place
  // would also empty the array of the first item, which still has its two.
  copy.become_logical(true);
  EXPECT_EQ(array.elements().size(), 2u);
}

// A result not yet set is nothing; set in place it is the item the kind's
// maker gives, also when bytes were put into it before.
TEST(Item, ANothingItemBecomesTheItemOfItsNewKind) {
  Item with_bytes;
  with_bytes.bytes() = "left over";
  // The plain nothing item and the one with bytes are both tried, so a shortcut that skips
  // clearing because the former kind is nothing would leave "left over" in the number or the
  // logical.
  for (const Item& former : {Item(), with_bytes}) {
    Item item = former;
    item.become_integer(12, 4);
    EXPECT_TRUE(item.is_whole());
    EXPECT_EQ(item.whole(), 12);
    EXPECT_EQ(item.width(), 4);
    EXPECT_EQ(item.decimals(), 0);
    EXPECT_EQ(item.bytes(), "");
    EXPECT_FALSE(item.truth());
    EXPECT_EQ(item.number_text(), Item::integer(12, 4).number_text());
    item = former;
    item.become_logical(true);
    EXPECT_TRUE(item.is_logical());
    EXPECT_TRUE(item.truth());
    EXPECT_EQ(item.bytes(), "");
    EXPECT_EQ(item.whole(), 0);
    EXPECT_EQ(item.width(), 0);
    item = former;
    item.become_text("abc");
    EXPECT_TRUE(item.is_string());
    EXPECT_EQ(item.bytes(), "abc");
    EXPECT_EQ(item.whole(), 0);
  }
}

TEST(Dispatcher, FindsEveryFunctionByItsOwnName) {
  for (const char* name :
       {"FERROR",   "ATLAST",     "ATNEXT",     "CHRCOUNT",  "ISALPHA",
        "ISDIGIT",  "TRAILCHAR",  "UNTRIM",     "_UPPER",    "_LOWER",
        "ALEN",     "FOPEN",      "FCLOSE",     "FERASE",    "ISFILE",
        "FSEEK",    "FTELL",      "FEOF",       "FREADLINE", "FLOCATE",
        "_NEWLINE", "_LOCATECHK", "_LOCATEKEY", "FLINECOUNT"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(find_function(name), nullptr);
  }
  // The leading underscore is part of the name, and lookup does not add or drop it. An unknown
  // name is no failure either: the call gives a nothing item, so a misspelt name shows only in its
  // result.
  EXPECT_EQ(find_function("UPPER"), nullptr);  // only the system's name
  EXPECT_TRUE(call("NOSUCHFUNC", {Item::integer(1)}).is_nothing());
}

// Calls by name that share one result item give each the result a call of
// its own gives: nothing of the call before stays in it.
TEST(Dispatcher, CallsSharingAResultGiveWhatEachGivesAlone) {
  const Item pound_line[] = {Item::text("#"), Item::text("A#B#C"),
                             Item::integer(2)};
  const Item letter[] = {Item::text("A")};
  const Item digit[] = {Item::text("7")};
  // The calls and their arguments are two lists matched by index, so an entry added to one needs
  // its partner at the same place in the other. The spans refer to the arrays above, which must
  // outlive them. The unknown name stands between two known ones to show that it too replaces the
  // result before it.
  const NamedFunction kCalls[] = {
      NamedFunction("CHRCOUNT"), NamedFunction("ISALPHA"),
      NamedFunction("ATNEXT"),   NamedFunction("_UPPER"),
      NamedFunction("ISDIGIT"),  NamedFunction("ATLAST"),
      NamedFunction("ISALPHA"),  NamedFunction("NOSUCHFUNC"),
      NamedFunction("ATNEXT"),
  };
  const std::span<const Item> kArguments[] = {
      pound_line, letter, pound_line, pound_line, digit,
      pound_line, digit,  letter,     pound_line,
  };
  // Starting from a real with width 8 and two decimals lets a call that sets only the value be
  // caught by the width, decimals and number text compared below.
  Item shared = Item::real(2.5, 8, 2);
  for (std::size_t i = 0; i < std::size(kCalls); ++i) {
    SCOPED_TRACE(i);
    kCalls[i](kArguments[i], shared);
    const Item alone = kCalls[i](kArguments[i]);
    EXPECT_EQ(shared.kind(), alone.kind());
    EXPECT_EQ(shared.is_whole(), alone.is_whole());
    EXPECT_EQ(shared.whole(), alone.whole());
    EXPECT_EQ(shared.truth(), alone.truth());
    EXPECT_EQ(shared.bytes(), alone.bytes());
    EXPECT_EQ(shared.width(), alone.width());
    EXPECT_EQ(shared.decimals(), alone.decimals());
    EXPECT_EQ(shared.number_text(), alone.number_text());
  }
}

TEST(Dispatcher, ExtraArgumentsAreIgnored) {
  EXPECT_EQ(call("CHRCOUNT", {Item::text("#"), Item::text("a#b#"),
                              Item::text("extra"), Item::integer(9)})
                .whole(),
            2);
}

class LastErrorCell : public LibraryTest {};

TEST_F(LastErrorCell, StartsAtZeroAndFerrorDoesNotClearIt) {
  EXPECT_EQ(call("FERROR", {}).whole(), 0);
  set_last_error(2);
  // FERROR ignores its argument and leaves the code in the cell, so the next call reads the same
  // 2. A caller may therefore ask more than once.
  EXPECT_EQ(call("FERROR", {Item::integer(99)}).whole(), 2);
  EXPECT_EQ(call("FERROR", {}).number_text(), "         2");
  set_last_error(0xFFFF);  // the 16-bit word, sign-extended
  EXPECT_EQ(call("FERROR", {}).whole(), -1);
}

TEST_F(LastErrorCell, FailedOpenThenSuccessfulClose) {
  Item missing = call("FOPEN", {Item::text(dir_.path("NOFILE.DDF"))});
  EXPECT_EQ(missing.whole(), -1);
  EXPECT_EQ(call("FERROR", {}).whole(), 2);
  // Functions that do not touch the cell leave the code where it is.
  call("_UPPER", {Item::text("x")});
  call("_NEWLINE", {});
  call("_LOCATECHK", {});
  call("_LOCATEKEY", {});
  EXPECT_EQ(call("FERROR", {}).whole(), 2);

  platform::Handle handle = open_file(dir_.write("A.TXT", "A"));
  EXPECT_TRUE(call("FCLOSE", {Item::integer(handle)}).truth());
  // The handle was already given back through FCLOSE, so it is taken off the fixture's list of
  // open handles.
  open_handles_.clear();
  EXPECT_EQ(call("FERROR", {}).whole(), 0);
}

}  // namespace
}  // namespace strux::extlib
