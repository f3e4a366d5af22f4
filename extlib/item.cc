/*
 * Carries values between an array element's compact form and a full item, and turns numbers into
 * text. An element copies its in-place forms bit by bit, while a longer string, an array or a
 * reference lives in a heap item that has exactly one owning element. Readers reach a variable by
 * following references to the end of the chain. Both number formatters share one rounding helper
 * and differ in padding and in what they do with a value that has no digits.
 */
#include "extlib/item.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace strux::extlib {

namespace {

// The number's digits with `decimals` decimals, rounded half away from zero,
// with a leading "-" for a negative value and no blanks. A rounded value of 0
// never shows a sign.
std::string plain_number_text(bool floating, int32_t whole, double real,
                              int decimals) {
  if (decimals < 0) decimals = 0;
  if (!floating) {
    std::string text = std::to_string(whole);
    // Whole numbers need no rounding, only zeros: 7 with 2 decimals gives "7.00".
    if (decimals > 0) {
      text.push_back('.');
      text.append(static_cast<std::size_t>(decimals), '0');
    }
    return text;
  }
  // Infinity and NaN give empty text, which number_text turns into asterisks.
  if (!std::isfinite(real)) return {};
  // Round on the scaled value so that 2.5 gives 3 and -2.5 gives -3, as
  // printf's round-half-to-even would not.
  long double scale = std::pow(10.0L, decimals);
  long double scaled = static_cast<long double>(real) * scale;
  long double shown = real;
  // When scaling overflows, the value goes to snprintf as it is.
  if (std::isfinite(scaled)) {
    long double rounded = std::round(scaled);
    if (rounded == 0) rounded = 0;  // no "-0"
    shown = rounded / scale;
  }
  // The first pass only measures; the second writes its terminator over the string's own.
  int size = std::snprintf(nullptr, 0, "%.*Lf", decimals, shown);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*Lf", decimals, shown);
  return text;
}

}  // namespace

// The copied pointer is replaced by a new item, or two destructors would delete the same one.
Element::Element(const Element& other) : forms_(other.forms_) {
  if (const Item* item = other.owned()) forms_.owned.item = new Item(*item);
}

void Element::hold_whole(const Item& item) {
  if (form() == Form::kItem) {
    *forms_.owned.item = item;
    return;
  }
  // Copied before the form changes, so a failed allocation leaves the element as it was.
  Item* copy = new Item(item);
  release();
  forms_.owned.form = Form::kItem;
  forms_.owned.item = copy;
}

// The tag still says kItem afterwards, so the caller must set a new form at once.
void Element::drop_whole() { delete forms_.owned.item; }

Element& Element::operator=(const Element& other) {
  if (this == &other) return *this;
  if (const Item* item = other.owned()) {
    hold(*item);
  } else {
    release();
    forms_ = other.forms_;
  }
  return *this;
}

Element& Element::operator=(Element&& other) noexcept {
  if (this == &other) return *this;
  release();
  forms_ = other.forms_;
  // Ownership has moved, so the source must not delete the item.
  other.forms_.tag.form = Form::kNothing;
  return *this;
}

Item Element::item() const {
  Item item;
  switch (form()) {
    case Form::kNothing:
      break;
    case Form::kText:
      item.kind_ = Kind::kString;
      item.text_.assign(forms_.text.bytes, forms_.text.size);
      break;
    case Form::kWhole:
    case Form::kReal:
    case Form::kDate:
      item.kind_ = form() == Form::kDate ? Kind::kDate : Kind::kNumber;
      item.floating_ = form() == Form::kReal;
      // Only the union member that the form names was written.
      if (item.floating_) {
        item.real_ = forms_.number.real;
      } else {
        item.whole_ = forms_.number.whole;
      }
      item.width_ = forms_.number.width;
      item.decimals_ = forms_.number.decimals;
      break;
    case Form::kLogical:
      item.kind_ = Kind::kLogical;
      item.logical_ = forms_.logical.truth;
      break;
    case Form::kItem:
      item = *forms_.owned.item;
      break;
  }
  return item;
}

Item Item::date(int32_t day_number) {
  Item item;
  item.kind_ = Kind::kDate;
  item.whole_ = day_number;
  return item;
}

Item Item::array(std::size_t size) {
  Item item;
  item.kind_ = Kind::kArray;
  item.elements_ = std::make_shared<Elements>(size);
  return item;
}

void Item::clear_for(Kind kind) {
  kind_ = kind;
  floating_ = false;
  logical_ = false;
  width_ = 0;
  decimals_ = 0;
  whole_ = 0;
  real_ = 0;
  text_.clear();
  // Drops this item's share only; other copies keep the elements.
  if (elements_) elements_.reset();
  referent_ = nullptr;
}

const Item& Item::referred() const {
  const Item* item = this;
  // A chain that led back to itself would never end.
  while (item->kind_ == Kind::kReference && item->referent_ != nullptr) {
    item = item->referent_;
  }
  return *item;
}

Item& Item::referred() {
  Item* item = this;
  while (item->kind_ == Kind::kReference && item->referent_ != nullptr) {
    item = item->referent_;
  }
  return *item;
}

std::string Item::number_text() const { return number_text(width_, decimals_); }

std::string Item::number_text(int width, int decimals) const {
  if (kind_ != Kind::kNumber) return {};
  if (width < 0) width = 0;
  std::string text = plain_number_text(floating_, whole_, real_, decimals);
  // 123 in width 2 gives "**"; width 0 gives empty text.
  if (text.empty() || text.size() > static_cast<std::size_t>(width)) {
    return std::string(static_cast<std::size_t>(width), '*');
  }
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string Item::trimmed_number_text() const {
  if (kind_ != Kind::kNumber) return {};
  return plain_number_text(floating_, whole_, real_, floating_ ? decimals_ : 0);
}

}  // namespace strux::extlib
