#include <algorithm>
#include <cstring>

#include "extlib/families.h"
#include "extlib/lines.h"
#include "extlib/string_functions.h"
#include "platform/dos_names.h"

namespace strux::extlib {

namespace {

// Only the ASCII letters and digits count; the accented letters of the PC
// character set are neither.
bool is_letter(uint8_t byte) {
  return platform::is_dos_letter(static_cast<char>(byte));
}
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

uint8_t byte_at(std::string_view text, std::size_t index) {
  return static_cast<uint8_t>(text.data()[index]);
}

// ISALPHA and ISDIGIT: the leading `count` bytes (1 by default, 0 taken as
// 1, negative as 65,535 and so the whole string) up to the first NUL byte
// all pass the test.
template <bool (*test)(uint8_t)>
void leading_bytes_are(Call& call) {
  uint16_t count = 1;
  if (call.arg_count() >= 2) {
    count = static_cast<uint16_t>(call.arg_int(2));
    if (count == 0) count = 1;
  }
  std::string_view text = call.arg_text(1);
  // The terminator at data()[size()] fails both tests, so the scan never
  // runs past it.
  bool result = false;
  for (std::size_t examined = 1;; ++examined) {
    if (!test(byte_at(text, examined - 1))) break;
    if (byte_at(text, examined) == 0 || examined == count) {
      result = true;
      break;
    }
  }
  call.return_logical(result);
}

// _UPPER and its lower-case counterpart: the same copy, fold and hand-over.
void change_case(Call& call, void (*fold)(char*, std::size_t)) {
  std::string copy = call.arg_text_copy(1);
  fold(copy.data(), copy.size());
  call.return_text(std::move(copy));
}

const FunctionEntry kStringFunctions[] = {
    {"ATLAST", ATLAST},   {"ATNEXT", ATNEXT},   {"CHRCOUNT", CHRCOUNT},
    {"ISALPHA", ISALPHA}, {"ISDIGIT", ISDIGIT}, {"TRAILCHAR", TRAILCHAR},
    {"UNTRIM", UNTRIM},   {"_UPPER", UPPER},    {"_LOWER", LOWER},
    {"ALEN", ALEN},
};

}  // namespace

// The terminator takes part: it is compared first, so a search for the code
// 0 finds the position just after the last byte.
void ATLAST(Call& call) {
  uint8_t wanted = call.arg_first_byte(1);
  std::string_view text = call.arg_text(2);
  int32_t position = 0;
  if (!text.empty()) {
    for (std::size_t p = text.size() + 1; p >= 1; --p) {
      if (byte_at(text, p - 1) == wanted) {
        position = static_cast<int32_t>(p);
        break;
      }
    }
  }
  call.return_integer(position);
}

// Stops at the first NUL byte, before comparing, so the code 0 is never
// found and occurrences behind an inner NUL are not seen. The text's
// terminator is such a byte: the scan needs no other end.
void ATNEXT(Call& call) {
  int32_t occurrence = call.arg_int(3);
  const uint8_t wanted = call.arg_first_byte(1);
  const auto* const text =
      reinterpret_cast<const uint8_t*>(call.arg_text(2).data());
  int32_t position = 0;
  for (const uint8_t* at = text; *at != 0; ++at) {
    if (*at == wanted && --occurrence == 0) {
      position = static_cast<int32_t>(at - text + 1);
      break;
    }
  }
  call.return_integer(position);
}

// Counts up to the first NUL byte, the text's terminator at the latest.
void CHRCOUNT(Call& call) {
  const uint8_t wanted = call.arg_first_byte(1);
  int32_t count = 0;
  for (const auto* at =
           reinterpret_cast<const uint8_t*>(call.arg_text(2).data());
       *at != 0; ++at) {
    count += *at == wanted;
  }
  call.return_integer(count);
}

void ISALPHA(Call& call) { leading_bytes_are<is_letter>(call); }

void ISDIGIT(Call& call) { leading_bytes_are<is_digit>(call); }

void TRAILCHAR(Call& call) {
  std::string copy = call.arg_text_copy(1);
  char fill = static_cast<char>(call.arg_first_byte(2));
  if (fill != 0) {
    for (std::size_t i = copy.size(); i > 0 && copy[i - 1] == ' '; --i) {
      copy[i - 1] = fill;
    }
  }
  call.return_text(std::move(copy));
}

// The width is a 16-bit count: negative gives the empty string, larger
// widths are taken modulo 65,536.
void UNTRIM(Call& call) {
  char fill = ' ';
  if (call.arg_count() >= 3 && call.arg_first_byte(3) != 0) {
    fill = static_cast<char>(call.arg_first_byte(3));
  }
  int32_t width = call.arg_long(2);
  width = width < 0 ? 0 : width % 65536;
  std::string_view text = call.arg_text(1);
  std::string result(static_cast<std::size_t>(width), fill);
  std::memcpy(result.data(), text.data(), std::min(text.size(), result.size()));
  call.return_text(std::move(result));
}

void UPPER(Call& call) { change_case(call, upper_bytes); }

void LOWER(Call& call) { change_case(call, lower_bytes); }

void ALEN(Call& call) {
  const Item& array = call.arg(1);
  int32_t used = 0;
  if (array.is_array()) {
    for (const Element& element : array.elements()) {
      if (!element.is_nothing()) ++used;
    }
  }
  call.return_integer(used);
}

std::span<const FunctionEntry> string_functions() { return kStringFunctions; }

}  // namespace strux::extlib
