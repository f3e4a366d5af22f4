// The layout of a table file (.DBF) and its memo file (.DBT) as the store
// writes them, in named offsets and sizes, with the small encode and decode
// helpers the writer and the tests share. docs/dbf-layout.md shows the bytes.
//
// All numbers in both files are little-endian.
#ifndef STRUX_TABLESTORE_DBF_FORMAT_H_
#define STRUX_TABLESTORE_DBF_FORMAT_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace strux::tablestore::dbf {

// The 32-byte table header.
inline constexpr int kHeaderSize = 32;
inline constexpr int kVersionAt = 0;        // 1 byte
inline constexpr int kYearAt = 1;           // 1 byte: year - kYearBase
inline constexpr int kMonthAt = 2;          // 1 byte: 1-12
inline constexpr int kDayAt = 3;            // 1 byte: 1-31
inline constexpr int kRecordCountAt = 4;    // 4 bytes, unsigned
inline constexpr int kHeaderLengthAt = 8;   // 2 bytes
inline constexpr int kRecordLengthAt = 10;  // 2 bytes
// Bytes 12-31 are zero in every header the store writes.

inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionWithMemo = 0x83;
// The year byte counts from 1900, so 1990 is 0x5A and 2026 is 0x7E.
inline constexpr int kYearBase = 1900;

// The 32-byte field descriptor, one per field after the header.
inline constexpr int kDescriptorSize = 32;
inline constexpr int kNameAt = 0;
inline constexpr int kNameSize = 11;  // zero-filled; byte 10 is always 0
inline constexpr int kMaxNameLength = 10;
inline constexpr int kTypeAt = 11;
inline constexpr int kLengthAt = 16;  // field length, bits 0-7
// N: decimals. C: field length, bits 8-15. D, L, M: zero.
inline constexpr int kDecimalsAt = 17;

// After the last descriptor: 0x0D 0x00, both counted in the header length.
inline constexpr uint8_t kTerminator = 0x0D;
inline constexpr int kTerminatorSize = 2;
// One byte after the last record; the file ends there.
inline constexpr uint8_t kEndMark = 0x1A;

// Records: the deletion flag, then the fields in descriptor order.
inline constexpr int kDeletionFlagSize = 1;
inline constexpr uint8_t kLiveRecord = ' ';
inline constexpr uint8_t kBlank = ' ';
inline constexpr uint8_t kOverflowFill = '*';

// Type letters. kUnknownType is written for a letter the store does not
// know, with length and decimals 0.
inline constexpr char kCharacter = 'C';
inline constexpr char kNumeric = 'N';
inline constexpr char kDate = 'D';
inline constexpr char kLogical = 'L';
inline constexpr char kMemo = 'M';
inline constexpr char kUnknownType = 'U';

// Fixed lengths of the types that have one.
inline constexpr uint16_t kDateLength = 8;
inline constexpr uint16_t kLogicalLength = 1;
inline constexpr uint16_t kMemoLength = 10;

// What the layout can hold: one length byte for N, D, L and M (and one
// decimals byte for N), two for C, 16 bits for the header and record
// lengths.
inline constexpr uint32_t kMaxByteLength = 0xFF;
inline constexpr uint32_t kMaxCharacterLength = 0xFFFF;
inline constexpr uint32_t kMaxHeaderLength = 0xFFFF;
inline constexpr uint32_t kMaxRecordLength = 0xFFFF;

// The memo file: one 512-byte block whose first 4 bytes hold the number of
// the next free block. The rest of the block is zero.
inline constexpr int kMemoBlockSize = 512;
inline constexpr int kMemoNextFreeAt = 0;
inline constexpr uint32_t kMemoFirstFreeBlock = 1;

inline uint16_t get_u16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline uint32_t get_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
inline void put_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// 32 × (fields + 1) + 2: the header, the descriptors and the terminator.
// Wider than 16 bits so that a caller can see when it does not fit.
constexpr uint32_t header_length_for(uint32_t field_count) {
  return kHeaderSize * (field_count + 1) + kTerminatorSize;
}

// The most fields a table holds: 2,046. One more takes the header length
// past 16 bits.
inline constexpr uint32_t kMaxFieldCount =
    (kMaxHeaderLength - kTerminatorSize) / kHeaderSize - 1;
static_assert(header_length_for(kMaxFieldCount) <= kMaxHeaderLength &&
              header_length_for(kMaxFieldCount + 1) > kMaxHeaderLength);

// The year byte for a calendar year; years outside 1900-2155 are held at
// the nearest end.
uint8_t year_byte(int year);

struct Header {
  uint8_t version = kVersionPlain;
  int year = kYearBase;  // the calendar year, e.g. 2026
  uint8_t month = 1;
  uint8_t day = 1;
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
};
using HeaderBytes = std::array<uint8_t, kHeaderSize>;
HeaderBytes encode_header(const Header& header);
Header decode_header(const uint8_t* bytes);

struct Descriptor {
  std::string name;  // at most kMaxNameLength bytes are stored
  char type = kCharacter;
  uint16_t length = 0;
  uint8_t decimals = 0;
};
// Writes the 32 bytes of `descriptor` to `out`.
void encode_descriptor(const Descriptor& descriptor, uint8_t* out);
// The same, from a descriptor's parts as a table holds them.
void encode_descriptor(std::string_view name, char type, uint16_t length,
                       uint8_t decimals, uint8_t* out);
// The field the 32 bytes at `bytes` describe: a C length is byte 16 + 256 ×
// byte 17 (decimals 0); other lengths are byte 16 and their decimals byte 17.
Descriptor decode_descriptor(const uint8_t* bytes);

// A C value: left-aligned in `length` bytes, padded with blanks or cut.
void encode_character(std::string_view value, uint8_t* field, uint16_t length);
// An N value: right-aligned with leading blanks, "-" when negative, exactly
// `decimals` decimals (a leading "0" before the point), rounded with halves
// away from zero from the shortest decimal text of the value (2.675 gives
// 2.68 as written). False, with the field filled with "*", when the text
// does not fit in `length` bytes (or the value is not a finite number).
bool encode_numeric(double value, uint16_t length, uint8_t decimals,
                    uint8_t* field);
// The whole number at the start of an N (or C) field's text: leading blanks,
// an optional sign, then digits up to the first other byte (so a fraction
// is cut off); 0 when there are no digits. Held within ±10^12.
inline int64_t decode_whole_number(std::string_view text) {
  constexpr int64_t kLimit = 1000000000000;  // 10^12
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && *at == ' ') ++at;
  bool negative = false;
  if (at != end && (*at == '-' || *at == '+')) {
    negative = *at == '-';
    ++at;
  }
  int64_t value = 0;
  for (; at != end; ++at) {
    const auto digit = static_cast<uint8_t>(*at - '0');
    if (digit > 9) break;
    value = std::min<int64_t>(value * 10 + digit, kLimit);
  }
  return negative ? -value : value;
}

using MemoBlock = std::array<uint8_t, kMemoBlockSize>;
MemoBlock encode_memo_block();

}  // namespace strux::tablestore::dbf

#endif  // STRUX_TABLESTORE_DBF_FORMAT_H_
