// The encode and decode helpers of the table layout.
#include "tablestore/dbf_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tablestore/store_test_support.h"

namespace strux::tablestore::dbf {
namespace {

using testing::descriptor_bytes;
using testing::header_bytes;

// Compares the encoders and decoders of the table layout with bytes spelled out in the tests or
// built by the test helpers. Many tests loop over rows that carry their own __LINE__, so that
// SCOPED_TRACE names the row that failed. The number tests that expect a bare field go through
// numeric(), while the two sweeps over many lengths place the field inside a larger buffer to see
// stray writes as well. Output buffers start as '?', which no expected field contains, so a
// position the encoder skips fails the comparison. The tests share no state and can run in any
// order.
std::string numeric(double value, uint16_t length, uint8_t decimals,
                    bool* fits) {
  std::string field(length, '?');
  *fits = encode_numeric(value, length, decimals,
                         reinterpret_cast<uint8_t*>(field.data()));
  return field;
}

// Halves round away from zero, and they are judged on the decimal text of the number. The double
// nearest 1.005 lies slightly below it, so rounding the stored binary value would give 1.00 where
// the row asks for 1.01.
TEST(DbfFormatTest, NumbersAreRightAlignedWithTheirDecimalsRounded) {
  const struct {
    int line;
    double value;
    uint16_t length;
    uint8_t decimals;
    std::string field;
  } kRows[] = {
      {__LINE__, 999.4, 3, 0, "999"},
      {__LINE__, 2.5, 3, 0, "  3"},
      {__LINE__, -2.5, 3, 0, " -3"},
      {__LINE__, 10, 10, 2, "     10.00"},
      {__LINE__, 0.5, 5, 2, " 0.50"},  // a "0" before the point
      {__LINE__, -0.125, 6, 2, " -0.13"},
      {__LINE__, -0.004, 5, 2, " 0.00"},  // rounds to zero: no sign
      {__LINE__, 1.005, 5, 2, " 1.01"},   // as written, not as stored
      {__LINE__, 2.675, 4, 2, "2.68"},
      {__LINE__, 0.0000001, 3, 1, "0.0"},
      {__LINE__, 123456789012.0, 12, 0, "123456789012"},
      {__LINE__, 1e20, 21, 0, "100000000000000000000"},
      {__LINE__, 99.95, 5, 1, "100.0"},  // the carry reaches a new digit
      {__LINE__, 7, 0, 0, ""},           // a field of no length holds no number
      // Whole numbers, as lengths and decimal counts are.
      {__LINE__, 0, 3, 0, "  0"},
      {__LINE__, -0.0, 3, 0, "  0"},  // no sign on zero
      {__LINE__, -12, 4, 0, " -12"},
      {__LINE__, 0, 4, 2, "0.00"},
      {__LINE__, -3, 5, 1, " -3.0"},
      {__LINE__, 999999999999999.0, 15, 0, "999999999999999"},
      {__LINE__, 1e15, 16, 0, "1000000000000000"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    bool fits = false;
    EXPECT_EQ(numeric(row.value, row.length, row.decimals, &fits), row.field);
    // The rows have no column for this because the row of length 0 is the one that must not fit.
    // Its field is an empty string whether or not the encoder succeeds, so the flag alone tells
    // the caller that the number was lost.
    EXPECT_EQ(fits, row.length > 0);
  }
}

// A whole number fits exactly when its sign, digits, point and decimals
// take the field or less; one position short gives stars.
TEST(DbfFormatTest, WholeNumbersFillTheirFieldExactlyOrGiveStars) {
  // The last two rows sit at the widest field. One digit, the point and 253 decimals make exactly
  // 255 characters, while 254 decimals make 256, a sum that would wrap to 0 if it were kept in
  // eight bits.
  const struct {
    int line;
    double value;
    uint16_t length;
    uint8_t decimals;
    std::string field;
    bool fits;
  } kRows[] = {
      {__LINE__, -999, 4, 0, "-999", true},
      {__LINE__, -999, 3, 0, "***", false},
      {__LINE__, 12, 5, 2, "12.00", true},
      {__LINE__, 12, 4, 2, "****", false},
      {__LINE__, -12, 6, 2, "-12.00", true},
      {__LINE__, 5, 1, 0, "5", true},
      {__LINE__, 1, 255, 253, "1." + std::string(253, '0'), true},
      {__LINE__, 1, 255, 254, std::string(255, '*'), false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    // Starting from the opposite of the expected answer means the encoder has to write the flag on
    // success and on failure alike.
    bool fits = !row.fits;
    EXPECT_EQ(numeric(row.value, row.length, row.decimals, &fits), row.field);
    EXPECT_EQ(fits, row.fits);
  }
}

// The check for room must come after rounding: 999.5 has three digits before it and four
// afterwards. 1e300 needs 301 digits, more than the 255 positions given. Infinity and NaN have no
// digits to print, so they give stars even in a field with plenty of room.
TEST(DbfFormatTest, NumbersThatDoNotFitFillTheFieldWithStars) {
  const struct {
    int line;
    double value;
    uint16_t length;
    uint8_t decimals;
  } kRows[] = {
      {__LINE__, 1000, 3, 0},
      {__LINE__, 999.5, 3, 0},  // rounds to 1000
      {__LINE__, -99.5, 3, 0},  // rounds to -100
      {__LINE__, 1, 3, 5},      // "1.00000" is longer than the field
      {__LINE__, 1e300, 255, 0},
      {__LINE__, std::numeric_limits<double>::infinity(), 10, 0},
      {__LINE__, std::nan(""), 10, 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    bool fits = true;
    EXPECT_EQ(numeric(row.value, row.length, row.decimals, &fits),
              std::string(row.length, '*'));
    EXPECT_FALSE(fits);
  }
}

// The row with a zero byte passes its length to std::string explicitly, because a plain literal
// would end at that byte. It shows that the encoder goes by the size of the value and copies a
// zero byte like any other.
TEST(DbfFormatTest, CharactersAreLeftAlignedPaddedOrCut) {
  const struct {
    int line;
    std::string value;
    uint16_t length;
    std::string field;
  } kRows[] = {
      {__LINE__, "AB", 5, "AB   "},
      {__LINE__, "ABCDEFG", 3, "ABC"},
      {__LINE__, "", 2, "  "},
      {__LINE__, std::string("A\0B", 3), 4, std::string("A\0B ", 4)},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    std::string field(row.length, '?');
    encode_character(row.value, reinterpret_cast<uint8_t*>(field.data()),
                     row.length);
    EXPECT_EQ(field, row.field);
  }
}

// Every value and field length up to a few past 16, over which the store's
// writers change their way of storing: the field is the value cut or padded
// with blanks, and not a byte outside it changes.
TEST(DbfFormatTest, CharactersOfEveryShortLengthStayWithinTheirField) {
  // Eight guard bytes stand on both sides of the field. For a length of 5 the buffer has 21 bytes
  // and the field takes positions 8 to 12, so a copy made in wider steps that spills over either
  // edge changes a '?'.
  constexpr size_t kMargin = 8;
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUV";
  for (size_t size = 0; size <= 20; ++size) {
    for (uint16_t length = 0; length <= 20; ++length) {
      SCOPED_TRACE(std::to_string(size) + " bytes into " +
                   std::to_string(length));
      std::string buffer(length + 2 * kMargin, '?');
      encode_character(std::string_view(text).substr(0, size),
                       reinterpret_cast<uint8_t*>(buffer.data()) + kMargin,
                       length);
      // Cutting comes first, then resize pads. Seven letters into 3 positions give "ABC", and two
      // letters into 5 give "AB" and three blanks. The source text has 22 letters, so it covers
      // the largest size of 20.
      std::string expected = text.substr(0, std::min<size_t>(size, length));
      expected.resize(length, ' ');
      EXPECT_EQ(buffer, std::string(kMargin, '?') + expected +
                            std::string(kMargin, '?'));
    }
  }
}

// Whole numbers of every digit count, with and without decimals, in fields
// from too short to wider than 16: the field holds their printed text
// right-aligned (zero without a sign), or stars when it is longer than the
// field, and not a byte outside the field changes.
TEST(DbfFormatTest, WholeNumbersOfEveryWidthAreTheirPrintedText) {
  constexpr size_t kMargin = 8;
  std::vector<double> values = {0, -0.0};
  // Taking a power of ten and the number just below it puts values on both sides of every change
  // in digit count, such as 999 and 1000. All of them stay below 1e15, where a double holds whole
  // numbers exactly, so the printed text is an exact reference.
  for (double power = 1; power < 1e15; power *= 10) {
    for (double value : {power, power - 1, 7 * power}) {
      if (value >= 1e15) continue;
      values.push_back(value);
      values.push_back(-value);
    }
  }
  for (const double value : values) {
    for (const uint8_t decimals : {0, 1, 2, 3, 17}) {
      // The longest text is a negative number of 15 digits with 17 decimals: sign, digits, point
      // and decimals come to 34 characters, well within the buffer.
      char printed[64];
      // Negative zero compares equal to 0 and is replaced by plain zero here, since printf would
      // otherwise print it with a minus sign that the field must not have.
      std::snprintf(printed, sizeof printed, "%.*f", decimals,
                    value == 0 ? 0.0 : value);
      const std::string text = printed;
      for (uint16_t length = 0; length <= 24; ++length) {
        SCOPED_TRACE(text + " into " + std::to_string(length));
        std::string buffer(length + 2 * kMargin, '?');
        const bool fits =
            encode_numeric(value, length, decimals,
                           reinterpret_cast<uint8_t*>(buffer.data()) + kMargin);
        // "-7.00" is five characters long, so a field of 4 holds "****" and a field of 6 holds one
        // blank and the text. At length 0 the expected field is empty and the number does not fit.
        const std::string field =
            text.size() <= length
                ? std::string(length - text.size(), ' ') + text
                : std::string(length, '*');
        EXPECT_EQ(fits, text.size() <= length);
        EXPECT_EQ(buffer, std::string(kMargin, '?') + field +
                              std::string(kMargin, '?'));
      }
    }
  }
}

// Reading skips leading blanks, takes a sign and stops at the first character that is not a digit.
// Text without digits, such as the stars of an overflow, reads as 0. Thirty nines would overflow
// an int64_t, so the result is held at 1000000000000.
TEST(DbfFormatTest, WholeNumbersAreReadFromTheStartOfTheText) {
  const struct {
    int line;
    std::string text;
    int64_t value;
  } kRows[] = {
      {__LINE__, " 10", 10},  {__LINE__, "-5 ", -5},
      {__LINE__, "  ", 0},    {__LINE__, "***", 0},
      {__LINE__, "12.7", 12},  // the fraction is cut off
      {__LINE__, "+3", 3},    {__LINE__, std::string(30, '9'), 1000000000000},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(decode_whole_number(row.text), row.value);
  }
}

// The byte is the year minus 1900, held between 0 and 255: 2026 gives 126, or 0x7E. 1850 would
// give -50 and becomes 0, and 2200 would give 300 and becomes 255, so a year out of range does not
// wrap into a plausible one.
TEST(DbfFormatTest, YearByteCountsFrom1900) {
  EXPECT_EQ(year_byte(1990), 0x5A);
  EXPECT_EQ(year_byte(2026), 0x7E);
  EXPECT_EQ(year_byte(1980), 80);
  EXPECT_EQ(year_byte(2107), 207);
  EXPECT_EQ(year_byte(1850), 0);
  EXPECT_EQ(year_byte(2200), 255);
}

TEST(DbfFormatTest, HeaderRoundTrips) {
  // The record count of 70000 is 0x11170 and needs more than 16 bits, and the two bytes of each
  // length differ, so a truncated count or swapped bytes would show.
  const Header header{kVersionWithMemo, 2026, 12, 22, 70000, 0x0162, 0x0118};
  const HeaderBytes bytes = encode_header(header);
  // The bytes are checked before decoding because an encoder and a decoder that share a mistake
  // would still round trip.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            header_bytes(0x83, 2026, 12, 22, 70000, 0x0162, 0x0118));
  const Header back = decode_header(bytes.data());
  EXPECT_EQ(back.version, header.version);
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 22);
  EXPECT_EQ(back.record_count, 70000u);
  EXPECT_EQ(back.header_length, 0x0162);
  EXPECT_EQ(back.record_length, 0x0118);
}

// A C field longer than 255 spreads its length over two bytes: 300 is 0x012C, so 0x2C goes where
// the length is kept and 1 where other types keep their decimals. Decoding must join them again
// and report 300 with 0 decimals, whereas for N the second byte stays a decimal count.
TEST(DbfFormatTest, DescriptorsHoldLengthAndDecimalsByType) {
  const struct {
    int line;
    const char* name;
    char type;
    uint16_t length;
    uint8_t decimals;
    std::string bytes;
  } kRows[] = {
      {__LINE__, "NOTE", 'C', 300, 0, descriptor_bytes("NOTE", 'C', 0x2C, 1)},
      {__LINE__, "PRICE", 'N', 10, 2, descriptor_bytes("PRICE", 'N', 10, 2)},
      {__LINE__, "WHEN", 'D', 8, 0, descriptor_bytes("WHEN", 'D', 8, 0)},
      {__LINE__, "ABCDEFGHIJ", 'L', 1, 0,
       descriptor_bytes("ABCDEFGHIJ", 'L', 1, 0)},
      {__LINE__, "X", 'U', 0, 0, descriptor_bytes("X", 'U', 0, 0)},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    std::string bytes(kDescriptorSize, '?');
    encode_descriptor({row.name, row.type, row.length, row.decimals},
                      reinterpret_cast<uint8_t*>(bytes.data()));
    EXPECT_EQ(bytes, row.bytes);
    const Descriptor back =
        decode_descriptor(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(back.name, row.name);
    EXPECT_EQ(back.type, row.type);
    EXPECT_EQ(back.length, row.length);
    EXPECT_EQ(back.decimals, row.decimals);
  }
}

TEST(DbfFormatTest, MemoBlockStartsWithTheNextFreeBlock) {
  // The block is 512 bytes long, a 1 followed by 511 zeros. The strings are built with explicit
  // sizes since the zeros would otherwise end them.
  const MemoBlock block = encode_memo_block();
  EXPECT_EQ(std::string(block.begin(), block.end()),
            std::string("\x01", 1) + std::string(511, '\0'));
}

// The length is 32 bytes for the header, 32 for each field and 2 for the terminator, so two fields
// give 32 + 64 + 2 = 98. The result has to be wider than 16 bits: 2047 fields give 65538, which
// cut to 16 bits would look like a valid length of 2.
TEST(DbfFormatTest, HeaderLengthCountsHeaderDescriptorsAndTerminator) {
  EXPECT_EQ(header_length_for(0), 34u);
  EXPECT_EQ(header_length_for(2), 98u);
  EXPECT_EQ(header_length_for(2046), 65506u);
  EXPECT_EQ(header_length_for(2047), 65538u);  // beyond 16 bits
}

}  // namespace
}  // namespace strux::tablestore::dbf
