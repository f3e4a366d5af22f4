// The item: the value that passes between the tool's procedures and the
// extension functions (character string, number, logical, date, array,
// reference to a variable, or nothing).
#ifndef STRUX_EXTLIB_ITEM_H_
#define STRUX_EXTLIB_ITEM_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// One element of an array: it holds any item. The field lists hold four
// elements for every line of a definition, so an element holds the common
// items (nothing, a string of up to 13 bytes, a number, a logical, a date)
// in its own 16 bytes, and any other item (a longer string, an array, a
// reference) as an item of its own that it owns. Every reader gives what the
// same reader of the item held gives.
class Element {
 public:
  // Nothing. Only the tag is set: the field lists are made of thousands of
  // elements that the line step fills.
  Element() { forms_.tag.form = Form::kNothing; }
  explicit Element(const Item& item) : Element() { hold(item); }
  Element(const Element& other);
  Element(Element&& other) noexcept : forms_(other.forms_) {
    other.forms_.tag.form = Form::kNothing;
  }
  Element& operator=(const Element& other);
  Element& operator=(Element&& other) noexcept;
  ~Element() { release(); }

  // The element now holds a copy of `item` (an array shares its elements
  // with the item, a reference refers to the same variable).
  Element& operator=(const Item& item) {
    hold(item);
    return *this;
  }

  // The element now holds Item::text(bytes) and Item::real(value, width,
  // decimals), without the item: the line step fills the field lists so.
  void hold_text(std::string_view bytes);
  void hold_real(double value, uint16_t width = 10, uint16_t decimals = 0);

  // The item held, as a copy.
  Item item() const;

  Kind kind() const;
  bool is_nothing() const { return kind() == Kind::kNothing; }
  // String content (empty for other kinds); data()[size()] is the NUL.
  std::string_view bytes() const;
  bool is_whole() const;
  int32_t whole() const;
  double number() const;
  uint16_t width() const;
  uint16_t decimals() const;
  bool truth() const;
  int32_t day_number() const { return whole(); }

 private:
  // The most bytes of a string held in place, its NUL after them.
  static constexpr std::size_t kTextRoom = 13;

  enum class Form : uint8_t {
    kNothing,
    kText,
    kWhole,
    kReal,
    kLogical,
    kDate,
    kItem,  // an item of its own, owned
  };
  // Every form begins with its tag, which is read through any of them.
  struct Tag {
    Form form;
  };
  struct Text {
    Form form;
    uint8_t size;
    char bytes[kTextRoom + 1];
  };
  struct Number {
    Form form;
    uint16_t width;
    uint16_t decimals;
    union {
      int32_t whole;  // kWhole, kDate
      double real;    // kReal
    };
  };
  struct Logical {
    Form form;
    bool truth;
  };
  struct Owned {
    Form form;
    Item* item;
  };
  union Forms {
    Tag tag;
    Text text;
    Number number;
    Logical logical;
    Owned owned;
  };

  Form form() const { return forms_.tag.form; }
  const Item* owned() const {
    return form() == Form::kItem ? forms_.owned.item : nullptr;
  }
  void hold(const Item& item);
  // The item as an item of its own, and that item let go; out of line, so
  // that the paths that hold an element in place stay small enough to inline.
  void hold_whole(const Item& item);
  void drop_whole();
  void release();

  Forms forms_;
};

using Elements = std::vector<Element>;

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
  // An item set anew to its own kind (a result item that a loop of calls
  // shares) holds no part of another kind: only the parts of its own kind
  // are set again.
  void become_integer(int32_t value, uint16_t width = 10) {
    if (kind_ == Kind::kNumber) {
      floating_ = false;
      decimals_ = 0;
      real_ = 0;
    } else if (kind_ != Kind::kNothing) {
      clear_for(Kind::kNumber);
    }
    text_.clear();
    kind_ = Kind::kNumber;
    whole_ = value;
    width_ = width;
  }
  void become_logical(bool value) {
    if (kind_ != Kind::kNothing && kind_ != Kind::kLogical) {
      clear_for(Kind::kLogical);
    }
    text_.clear();
    kind_ = Kind::kLogical;
    logical_ = value;
  }
  void become_text(std::string&& bytes) {
    if (kind_ != Kind::kNothing && kind_ != Kind::kString) {
      clear_for(Kind::kString);
    }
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
  // A reference to a variable that holds no reference is followed inline.
  const Item& value() const {
    if (kind_ != Kind::kReference) return *this;
    if (referent_ != nullptr && referent_->kind_ != Kind::kReference) {
      return *referent_;
    }
    return referred();
  }
  Item& value() {
    return const_cast<Item&>(static_cast<const Item&>(*this).value());
  }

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
  friend class Element;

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

// The element's 16 bytes are what keeps the field lists of a long definition
// to few pages.
static_assert(sizeof(Element) == 16);

// The readers and the holding of an item are inline: the line step fills four
// elements for every line, and generation reads them back.
inline void Element::hold(const Item& item) {
  const std::size_t size = item.text_.size();
  if (item.kind_ == Kind::kString) {
    if (size <= kTextRoom) {
      release();
      forms_.text.form = Form::kText;
      forms_.text.size = static_cast<uint8_t>(size);
      std::memcpy(forms_.text.bytes, item.text_.c_str(), size + 1);
      return;
    }
  } else if (size == 0) {
    // Bytes put in through bytes() are parts of the item too; an item that
    // has any, bar a string, is kept whole.
    switch (item.kind_) {
      case Kind::kNothing:
        release();
        forms_.tag.form = Form::kNothing;
        return;
      case Kind::kNumber:
      case Kind::kDate:
        release();
        forms_.number.form = item.kind_ == Kind::kDate ? Form::kDate
                             : item.floating_          ? Form::kReal
                                                       : Form::kWhole;
        forms_.number.width = item.width_;
        forms_.number.decimals = item.decimals_;
        if (item.floating_) {
          forms_.number.real = item.real_;
        } else {
          forms_.number.whole = item.whole_;
        }
        return;
      case Kind::kLogical:
        release();
        forms_.logical.form = Form::kLogical;
        forms_.logical.truth = item.logical_;
        return;
      default:
        break;
    }
  }
  hold_whole(item);
}

inline void Element::hold_text(std::string_view bytes) {
  if (bytes.size() > kTextRoom) {
    hold_whole(Item::text(std::string(bytes)));
    return;
  }
  release();
  forms_.text.form = Form::kText;
  forms_.text.size = static_cast<uint8_t>(bytes.size());
  // An empty view may have no bytes at all to copy from.
  if (!bytes.empty()) {
    std::memcpy(forms_.text.bytes, bytes.data(), bytes.size());
  }
  forms_.text.bytes[bytes.size()] = '\0';
}

inline void Element::hold_real(double value, uint16_t width,
                               uint16_t decimals) {
  release();
  forms_.number.form = Form::kReal;
  forms_.number.width = width;
  forms_.number.decimals = decimals;
  forms_.number.real = value;
}

inline void Element::release() {
  if (form() == Form::kItem) drop_whole();
}

inline Kind Element::kind() const {
  switch (form()) {
    case Form::kNothing:
      return Kind::kNothing;
    case Form::kText:
      return Kind::kString;
    case Form::kWhole:
    case Form::kReal:
      return Kind::kNumber;
    case Form::kLogical:
      return Kind::kLogical;
    case Form::kDate:
      return Kind::kDate;
    case Form::kItem:
      break;
  }
  return forms_.owned.item->kind();
}

inline std::string_view Element::bytes() const {
  if (form() == Form::kText) {
    return std::string_view(forms_.text.bytes, forms_.text.size);
  }
  if (const Item* item = owned()) return item->bytes();
  return std::string_view("");
}

inline bool Element::is_whole() const {
  if (const Item* item = owned()) return item->is_whole();
  return form() == Form::kWhole;
}

inline int32_t Element::whole() const {
  if (const Item* item = owned()) return item->whole();
  return form() == Form::kWhole || form() == Form::kDate ? forms_.number.whole
                                                         : 0;
}

inline double Element::number() const {
  switch (form()) {
    case Form::kWhole:
    case Form::kDate:
      return forms_.number.whole;
    case Form::kReal:
      return forms_.number.real;
    case Form::kItem:
      return forms_.owned.item->number();
    default:
      return 0;
  }
}

inline uint16_t Element::width() const {
  if (const Item* item = owned()) return item->width();
  return form() == Form::kWhole || form() == Form::kReal ||
                 form() == Form::kDate
             ? forms_.number.width
             : 0;
}

inline uint16_t Element::decimals() const {
  if (const Item* item = owned()) return item->decimals();
  return form() == Form::kWhole || form() == Form::kReal ||
                 form() == Form::kDate
             ? forms_.number.decimals
             : 0;
}

inline bool Element::truth() const {
  if (const Item* item = owned()) return item->truth();
  return form() == Form::kLogical && forms_.logical.truth;
}

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_ITEM_H_
