#include "tablestore/dbf_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace strux::tablestore::dbf {

namespace {

// The largest field is 255 bytes, so no value from 10^255 up can fit.
constexpr double kNeverFits = 1e255;

// Adds one to the decimal digits in `digits`, carrying to the left.
void increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(0, 1, '1');
}

// The text of `value` with exactly `decimals` decimals, rounded with halves
// away from zero. The rounding works on the shortest decimal text that gives
// back the same double, so 2.675 rounds to 2.68 as written, not to the 2.67
// its binary value is nearer to. No "-" when the value rounds to zero.
std::string numeric_text(double value, uint8_t decimals) {
  // Fixed notation of a value below 10^255: at most 255 integer digits, or
  // "0." and some 340 decimals for the smallest.
  char buffer[400];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                    std::chars_format::fixed);
  const std::string_view text(buffer, written.ptr - buffer);
  const size_t point = std::min(text.find('.'), text.size());
  std::string digits(text.substr(0, point));
  std::string_view fraction =
      point < text.size() ? text.substr(point + 1) : std::string_view();
  digits += fraction.substr(0, decimals);
  digits.append(decimals - std::min<size_t>(fraction.size(), decimals), '0');
  if (fraction.size() > decimals && fraction[decimals] >= '5') {
    increment(digits);
  }
  const size_t first =
      std::min(digits.find_first_not_of('0'), digits.size() - decimals - 1);
  digits.erase(0, first);
  if (decimals > 0) digits.insert(digits.size() - decimals, 1, '.');
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (std::signbit(value) && !zero) digits.insert(0, 1, '-');
  return digits;
}

// `count` bytes of `byte` from `to`, and `count` bytes copied from `from` to
// `to`. The fields of a structure record are a few bytes long: up to 16
// bytes are stored as words that may overlap, without a call.
void fill_bytes(uint8_t* to, size_t count, uint8_t byte) {
  if (count > 16) {
    std::memset(to, byte, count);
  } else if (count >= 8) {
    const uint64_t word = 0x0101010101010101u * byte;
    std::memcpy(to, &word, 8);
    std::memcpy(to + count - 8, &word, 8);
  } else if (count >= 4) {
    const uint32_t word = 0x01010101u * byte;
    std::memcpy(to, &word, 4);
    std::memcpy(to + count - 4, &word, 4);
  } else if (count > 0) {
    to[0] = byte;
    to[count / 2] = byte;
    to[count - 1] = byte;
  }
}

// Copies `count` bytes (one to two words' worth) as two words that may
// overlap, both read before either is written.
template <typename Word>
void copy_as_two_words(uint8_t* to, const char* from, size_t count) {
  Word head = 0;
  Word tail = 0;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
}

void copy_bytes(uint8_t* to, const char* from, size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    copy_as_two_words<uint64_t>(to, from, count);
  } else if (count >= 4) {
    copy_as_two_words<uint32_t>(to, from, count);
  } else if (count > 0) {
    const char first = from[0];
    const char middle = from[count / 2];
    const char last = from[count - 1];
    to[0] = uint8_t(first);
    to[count / 2] = uint8_t(middle);
    to[count - 1] = uint8_t(last);
  }
}

}  // namespace

uint8_t year_byte(int year) {
  return static_cast<uint8_t>(std::clamp(year - kYearBase, 0, 0xFF));
}

HeaderBytes encode_header(const Header& header) {
  HeaderBytes bytes{};
  bytes[kVersionAt] = header.version;
  bytes[kYearAt] = year_byte(header.year);
  bytes[kMonthAt] = header.month;
  bytes[kDayAt] = header.day;
  put_u32(&bytes[kRecordCountAt], header.record_count);
  put_u16(&bytes[kHeaderLengthAt], header.header_length);
  put_u16(&bytes[kRecordLengthAt], header.record_length);
  return bytes;
}

Header decode_header(const uint8_t* bytes) {
  Header header;
  header.version = bytes[kVersionAt];
  header.year = kYearBase + bytes[kYearAt];
  header.month = bytes[kMonthAt];
  header.day = bytes[kDayAt];
  header.record_count = get_u32(bytes + kRecordCountAt);
  header.header_length = get_u16(bytes + kHeaderLengthAt);
  header.record_length = get_u16(bytes + kRecordLengthAt);
  return header;
}

void encode_descriptor(const Descriptor& descriptor, uint8_t* out) {
  encode_descriptor(descriptor.name, descriptor.type, descriptor.length,
                    descriptor.decimals, out);
}

void encode_descriptor(std::string_view name, char type, uint16_t length,
                       uint8_t decimals, uint8_t* out) {
  std::memset(out, 0, kDescriptorSize);
  copy_bytes(out + kNameAt, name.data(),
             std::min<size_t>(name.size(), kMaxNameLength));
  out[kTypeAt] = static_cast<uint8_t>(type);
  out[kLengthAt] = static_cast<uint8_t>(length);
  switch (type) {
    case kCharacter:
      out[kDecimalsAt] = static_cast<uint8_t>(length >> 8);
      break;
    case kNumeric:
      out[kDecimalsAt] = decimals;
      break;
    default:
      break;
  }
}

Descriptor decode_descriptor(const uint8_t* bytes) {
  Descriptor descriptor;
  const auto* name = reinterpret_cast<const char*>(bytes + kNameAt);
  descriptor.name.assign(name, strnlen(name, kNameSize));
  descriptor.type = static_cast<char>(bytes[kTypeAt]);
  if (descriptor.type == kCharacter) {
    descriptor.length =
        static_cast<uint16_t>(bytes[kLengthAt] | bytes[kDecimalsAt] << 8);
  } else {
    descriptor.length = bytes[kLengthAt];
    descriptor.decimals = bytes[kDecimalsAt];
  }
  return descriptor;
}

namespace {

// A whole number below 10^15, as numeric_text would give its text, put
// right-aligned into the field from its last byte back: lengths and decimal
// counts, the numbers of every structure record, are whole. False, with the
// field filled with stars, when it does not fit.
bool encode_whole(uint64_t whole, bool negative, uint16_t length,
                  uint8_t decimals, uint8_t* field) {
  size_t digit_count = 1;
  for (uint64_t bound = 10; whole >= bound; bound *= 10) ++digit_count;
  const bool sign = negative && whole != 0;
  const size_t size =
      size_t(sign) + digit_count + (decimals > 0 ? decimals + size_t(1) : 0);
  if (size > length) {
    fill_bytes(field, length, kOverflowFill);
    return false;
  }
  uint8_t* at = field + length;
  if (decimals > 0) {
    at -= decimals;
    fill_bytes(at, decimals, '0');
    *--at = '.';
  }
  do {
    *--at = uint8_t('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (sign) *--at = '-';
  fill_bytes(field, size_t(at - field), kBlank);
  return true;
}

// Any other number: its text with the decimals rounded, put right-aligned,
// or stars when it does not fit (or is not a finite number).
[[gnu::noinline]] bool encode_rounded(double value, uint16_t length,
                                      uint8_t decimals, uint8_t* field) {
  if (std::isfinite(value) && std::fabs(value) < kNeverFits) {
    const std::string text = numeric_text(value, decimals);
    if (text.size() <= length) {
      const size_t lead = length - text.size();
      fill_bytes(field, lead, kBlank);
      std::memcpy(field + lead, text.data(), text.size());
      return true;
    }
  }
  fill_bytes(field, length, kOverflowFill);
  return false;
}

}  // namespace

void encode_character(std::string_view value, uint8_t* field, uint16_t length) {
  const size_t kept = std::min<size_t>(value.size(), length);
  copy_bytes(field, value.data(), kept);
  fill_bytes(field + kept, length - kept, kBlank);
}

bool encode_numeric(double value, uint16_t length, uint8_t decimals,
                    uint8_t* field) {
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15) {
    const auto whole = static_cast<int64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      return encode_whole(uint64_t(whole), std::signbit(value), length,
                          decimals, field);
    }
  }
  return encode_rounded(value, length, decimals, field);
}

MemoBlock encode_memo_block() {
  MemoBlock block{};
  put_u32(&block[kMemoNextFreeAt], kMemoFirstFreeBlock);
  return block;
}

}  // namespace strux::tablestore::dbf
