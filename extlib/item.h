// The item: the value that passes between the tool's procedures and the
// extension functions (character string, number, logical, date, array,
// reference to a variable, or nothing).
#ifndef STRUX_EXTLIB_ITEM_H_
#define STRUX_EXTLIB_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace strux::extlib {

enum class Kind : uint8_t {
  kNothing,  // an array element never assigned; a result not yet set
  kString,   // bytes; std::string keeps the NUL terminator after the last
  kNumber,   // whole (32-bit) or floating, with display width and decimals
  kLogical,
  kDate,       // a day number; no library function reads it
  kArray,      // fixed number of elements, shared by every copy of the item
  kReference,  // refers to a variable; readers look through it
};

class Item;
using Elements = std::vector<Item>;

class Item {
 public:
  Item() = default;  // nothing

  // The makers of the simple kinds are inline: the tool makes several
  // items for every line it reads.
  static Item text(std::string bytes) {
    Item item;
    item.kind_ = Kind::kString;
    item.text_ = std::move(bytes);
    return item;
  }
  // A whole number; width 10 is the display width of every computed result.
  static Item integer(int32_t value, uint16_t width = 10) {
    Item item;
    item.kind_ = Kind::kNumber;
    item.whole_ = value;
    item.width_ = width;
    return item;
  }
  // A floating-point number with its display width and decimals.
  static Item real(double value, uint16_t width = 10, uint16_t decimals = 0) {
    Item item;
    item.kind_ = Kind::kNumber;
    item.floating_ = true;
    item.real_ = value;
    item.width_ = width;
    item.decimals_ = decimals;
    return item;
  }
  static Item logical(bool value) {
    Item item;
    item.kind_ = Kind::kLogical;
    item.logical_ = value;
    return item;
  }
  static Item date(int32_t day_number);
  // An array of `size` elements, all nothing. Copies of the item share the
  // elements, as array variables do.
  static Item array(std::size_t size);
  // Refers to `variable`, which must outlive the item.
  static Item reference(Item* variable) {
    Item item;
    item.kind_ = Kind::kReference;
    item.referent_ = variable;
    return item;
  }

  // This item becomes Item::integer(value), Item::logical(value) or
  // Item::text(bytes), in place: a result set without a new item.
  // A nothing item (a result not yet set) holds every part as a fresh item
  // does, bar any bytes put in through bytes(), so only those and the new
  // kind's parts are set on it.
  void become_integer(int32_t value, uint16_t width = 10) {
    if (kind_ != Kind::kNothing) clear_for(Kind::kNumber);
    text_.clear();
    kind_ = Kind::kNumber;
    whole_ = value;
    width_ = width;
  }
  void become_logical(bool value) {
    if (kind_ != Kind::kNothing) clear_for(Kind::kLogical);
    text_.clear();
    kind_ = Kind::kLogical;
    logical_ = value;
  }
  void become_text(std::string bytes) {
    if (kind_ != Kind::kNothing) clear_for(Kind::kString);
    kind_ = Kind::kString;
    text_ = std::move(bytes);
  }

  Kind kind() const { return kind_; }
  bool is_nothing() const { return kind_ == Kind::kNothing; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_logical() const { return kind_ == Kind::kLogical; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_reference() const { return kind_ == Kind::kReference; }

  // Through a reference to the variable's current value; itself otherwise.
  const Item& value() const {
    return kind_ == Kind::kReference ? referred() : *this;
  }
  Item& value() { return kind_ == Kind::kReference ? referred() : *this; }

  // String content (empty for other kinds).
  const std::string& bytes() const { return text_; }
  std::string& bytes() { return text_; }

  // Number content.
  bool is_whole() const { return kind_ == Kind::kNumber && !floating_; }
  int32_t whole() const { return whole_; }
  double number() const { return floating_ ? real_ : whole_; }
  uint16_t width() const { return width_; }
  uint16_t decimals() const { return decimals_; }

  bool truth() const { return logical_; }
  int32_t day_number() const { return whole_; }

  // Array content.
  Elements& elements() const { return *elements_; }

  // The number as text in `width` positions with `decimals` decimals,
  // right-aligned, rounded half away from zero; "*" in every position when
  // it does not fit. Without arguments, the item's own width and decimals:
  // a whole-number result gives 10 positions ("         2").
  std::string number_text() const;
  std::string number_text(int width, int decimals) const;
  // The number's text without leading blanks, as messages show numbers.
  std::string trimmed_number_text() const;

 private:
  Kind kind_ = Kind::kNothing;
  bool floating_ = false;
  bool logical_ = false;
  uint16_t width_ = 0;
  uint16_t decimals_ = 0;
  int32_t whole_ = 0;
  double real_ = 0;
  std::string text_;
  std::shared_ptr<Elements> elements_;
  Item* referent_ = nullptr;

  // Every part of a fresh item, bar the string's storage, kept for reuse.
  void clear_for(Kind kind);
  // The end of a chain of references (a reference to nothing is its own end).
  const Item& referred() const;
  Item& referred();
};

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_ITEM_H_
