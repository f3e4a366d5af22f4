// The element of an array: whatever item it holds, in place or as an item of
// its own, every reader gives what the item's reader gives, and the item
// comes back whole.
#include "extlib/item.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strux::extlib {
namespace {

// The readers both have, compared one by one; the number by its bits, so
// that -0 and NaN are told apart too.
template <typename Held>
void expect_reads_as(const Held& held, const Item& item) {
  EXPECT_EQ(held.kind(), item.kind());
  EXPECT_EQ(held.is_nothing(), item.is_nothing());
  EXPECT_EQ(std::string(held.bytes()), item.bytes());
  EXPECT_EQ(held.bytes().data()[held.bytes().size()], '\0');
  EXPECT_EQ(held.is_whole(), item.is_whole());
  EXPECT_EQ(held.whole(), item.whole());
  EXPECT_EQ(std::bit_cast<uint64_t>(held.number()),
            std::bit_cast<uint64_t>(item.number()));
  EXPECT_EQ(held.width(), item.width());
  EXPECT_EQ(held.decimals(), item.decimals());
  EXPECT_EQ(held.truth(), item.truth());
  EXPECT_EQ(held.day_number(), item.day_number());
}

// An item given back by an element is the item it was given: its readers,
// its number's text and what it refers to or shares.
void expect_same_item(const Item& back, const Item& item) {
  expect_reads_as(back, item);
  EXPECT_EQ(back.number_text(), item.number_text());
  EXPECT_EQ(back.trimmed_number_text(), item.trimmed_number_text());
  if (item.is_reference()) {
    EXPECT_EQ(&back.value(), &item.value());
  }
  if (item.is_array()) {
    EXPECT_EQ(&back.elements(), &item.elements());
  }
}

struct Row {
  int line;
  Item item;
};

// Every kind, at the edges of what an element holds in place.
std::vector<Row> every_kind(Item& variable) {
  Item nothing_with_bytes;
  nothing_with_bytes.bytes() = "left over";
  Item number_with_bytes = Item::integer(3);
  number_with_bytes.bytes() = "x";
  return {
      {__LINE__, Item()},
      {__LINE__, nothing_with_bytes},  // bytes through bytes() are kept
      {__LINE__, Item::text("")},
      {__LINE__, Item::text("F00001")},          // a field name
      {__LINE__, Item::text("N")},               // a field type
      {__LINE__, Item::text("ABCDEFGHIJKLM")},   // the longest held in place
      {__LINE__, Item::text("ABCDEFGHIJKLMN")},  // one byte more
      {__LINE__, Item::text(std::string("A\0B", 3))},
      {__LINE__, Item::text(std::string(600, 'x'))},
      {__LINE__, Item::integer(0)},
      {__LINE__, Item::integer(-7)},
      {__LINE__, Item::integer(12, 4)},
      {__LINE__, Item::integer(std::numeric_limits<int32_t>::min(), 11)},
      {__LINE__, number_with_bytes},
      {__LINE__, Item::real(12)},  // a field length
      {__LINE__, Item::real(2.5, 8, 2)},
      {__LINE__, Item::real(-0.0)},
      {__LINE__, Item::real(1e300, 20, 3)},
      {__LINE__, Item::real(std::numeric_limits<double>::quiet_NaN())},
      {__LINE__, Item::logical(true)},
      {__LINE__, Item::logical(false)},
      {__LINE__, Item::date(2451545)},
      {__LINE__, Item::array(3)},
      {__LINE__, Item::reference(&variable)},
  };
}

TEST(Element, ReadsAsTheItemItHoldsAndGivesItBack) {
  Item variable = Item::text("variable");
  for (const Row& row : every_kind(variable)) {
    SCOPED_TRACE(row.line);
    Element element(row.item);
    expect_reads_as(element, row.item);
    expect_same_item(element.item(), row.item);
    Element assigned;
    assigned = row.item;
    expect_same_item(assigned.item(), row.item);
  }
}

// An element takes every other kind in turn, from in place to an item of its
// own and back, and keeps nothing of what it held before.
TEST(Element, TakesAnyKindAfterAnyOther) {
  Item variable = Item::text("variable");
  const std::vector<Row> rows = every_kind(variable);
  for (const Row& before : rows) {
    for (const Row& after : rows) {
      SCOPED_TRACE(testing::Message() << before.line << " then " << after.line);
      Element element(before.item);
      element = after.item;
      expect_same_item(element.item(), after.item);
    }
  }
}

// Text and a number held without an item are what holding the item gives,
// whatever the element held before.
TEST(Element, TextAndANumberHeldWithoutAnItemAreTheItems) {
  Item variable = Item::text("variable");
  const struct {
    int line;
    std::string bytes;
  } kTexts[] = {
      {__LINE__, ""},
      {__LINE__, "F00001"},
      {__LINE__, "ABCDEFGHIJKLM"},   // the longest held in place
      {__LINE__, "ABCDEFGHIJKLMN"},  // one byte more
      {__LINE__, std::string("A\0B", 3)},
      {__LINE__, std::string(600, 'x')},
  };
  const struct {
    int line;
    double value;
    uint16_t width;
    uint16_t decimals;
  } kNumbers[] = {
      {__LINE__, 12, 10, 0},
      {__LINE__, 2.5, 8, 2},
      {__LINE__, -0.0, 10, 0},
      {__LINE__, std::numeric_limits<double>::quiet_NaN(), 20, 3},
  };
  for (const Row& before : every_kind(variable)) {
    for (const auto& text : kTexts) {
      SCOPED_TRACE(testing::Message() << before.line << " then " << text.line);
      Element element(before.item);
      // A view with bytes behind it, so that a NUL inside is held too.
      element.hold_text(std::string_view(text.bytes));
      expect_same_item(element.item(), Item::text(text.bytes));
    }
    for (const auto& number : kNumbers) {
      SCOPED_TRACE(testing::Message()
                   << before.line << " then " << number.line);
      Element element(before.item);
      element.hold_real(number.value, number.width, number.decimals);
      expect_same_item(element.item(),
                       Item::real(number.value, number.width, number.decimals));
    }
  }
  Element element(Item::text(std::string(40, 'y')));
  element.hold_text(std::string_view());
  expect_same_item(element.item(), Item::text(""));
}

TEST(Element, CopiesAndMovesHoldTheSameItem) {
  Item variable = Item::text("variable");
  for (const Row& row : every_kind(variable)) {
    SCOPED_TRACE(row.line);
    const Element original(row.item);
    Element copy(original);
    expect_same_item(copy.item(), row.item);
    Element assigned(Item::text(std::string(40, 'y')));
    assigned = original;
    expect_same_item(assigned.item(), row.item);
    const Element& itself = assigned;
    assigned = itself;
    expect_same_item(assigned.item(), row.item);
    expect_same_item(original.item(), row.item);

    Element moved(std::move(copy));
    expect_same_item(moved.item(), row.item);
    Element moved_onto(Item::text(std::string(40, 'z')));
    moved_onto = std::move(moved);
    expect_same_item(moved_onto.item(), row.item);
  }
}

// An array in an element is shared with the item it came from, as array
// variables are, and a reference still reaches its variable.
TEST(Element, AnArrayIsSharedAndAReferenceReachesItsVariable) {
  Item array = Item::array(2);
  Item variable = Item::text("before");
  Element elements[] = {Element(array), Element(Item::reference(&variable))};
  elements[0].item().elements()[1] = Item::integer(7);
  EXPECT_EQ(array.elements()[1].whole(), 7);
  variable = Item::text("after");
  EXPECT_EQ(elements[1].item().value().bytes(), "after");
}

// The field lists grow one entry at a time past their first size; the
// entries already filled stay as they were.
TEST(Element, AListKeepsItsEntriesWhenItGrows) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    // Names held in place and names held as items of their own, mixed.
    std::string name = std::to_string(i);
    name.insert(0, i % 2 ? 1 : 30, 'F');
    names.push_back(std::move(name));
  }
  Item list = Item::array(1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    list.elements().resize(i + 1);
    list.elements()[i] = Item::text(names[i]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.elements()[i].bytes(), names[i]);
  }
}

}  // namespace
}  // namespace strux::extlib
