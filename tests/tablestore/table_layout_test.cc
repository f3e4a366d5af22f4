// The layout an existing table file states, read from its first bytes on
// their own: tables of several writers' shapes, and bytes that are no table,
// each with the check that fails.
#include "tablestore/table_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tablestore/dbf_format.h"
#include "tests/support/dbf_bytes.h"

namespace strux::tablestore {
namespace {

using test_support::descriptor_bytes;
using test_support::header_bytes;
using test_support::kTerminator;
using test_support::zeros;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A header of `version` with these lengths, dated 1 May 2024.
std::string header(uint16_t header_length, uint16_t record_length,
                   uint8_t version = dbf::kVersionPlain, uint32_t count = 0) {
  return header_bytes(version, 2024, 5, 1, count, header_length, record_length);
}

const std::string kName = descriptor_bytes("NAME", 'C', 20, 0);
const std::string kPrice = descriptor_bytes("PRICE", 'N', 10, 2);
const std::string kNote300 = descriptor_bytes("NOTE", 'C', 44, 1);

std::string describe(const std::vector<dbf::Descriptor>& fields) {
  std::string text;
  for (const dbf::Descriptor& field : fields) {
    text += field.name + " " + field.type + " " + std::to_string(field.length) +
            " " + std::to_string(field.decimals) + "; ";
  }
  return text;
}

TEST(TableLayoutTest, ATablesHeaderAndDescriptorsAreItsLayout) {
  const struct {
    int line;
    std::string bytes;
    std::string fields;  // as describe() shows them
    uint8_t version;
  } kRows[] = {
      // As the store writes it: 0D 00 after the descriptors, the end mark.
      {__LINE__, header(98, 31) + kName + kPrice + kTerminator + "\x1A",
       "NAME C 20 0; PRICE N 10 2; ", 0x03},
      // A table without fields.
      {__LINE__, header(34, 1) + kTerminator + "\x1A", "", 0x03},
      // A terminator alone, as many writers end the descriptors, and no end
      // mark.
      {__LINE__, header(65, 21) + kName + "\x0D", "NAME C 20 0; ", 0x03},
      // A later version's header: 263 more bytes after the terminator.
      {__LINE__, header(65 + 263, 21, 0x30) + kName + "\x0D" + zeros(263),
       "NAME C 20 0; ", 0x30},
      {__LINE__, header(65, 11, 0xF5) + kPrice + "\x0D", "PRICE N 10 2; ",
       0xF5},
      // A C length's high byte is byte 17.
      {__LINE__, header(66, 301, 0x8B) + kNote300 + kTerminator,
       "NOTE C 300 0; ", 0x8B},
      // Records follow: they are no part of the layout.
      {__LINE__,
       header(65, 21, 0x03, 2) + kName + "\x0D" + std::string(42, 'x') + "\x1A",
       "NAME C 20 0; ", 0x03},
      // Every type letter is read as it stands; whether it can be described
      // is not the layout's question.
      {__LINE__,
       header(98, 13) + descriptor_bytes("F", 'F', 8, 3) +
           descriptor_bytes("i", 'I', 4, 0) + kTerminator,
       "F F 8 3; i I 4 0; ", 0x03},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const TableLayout layout = read_table_layout(bytes_of(row.bytes));
    EXPECT_EQ(layout.fault, "");
    EXPECT_EQ(describe(layout.fields), row.fields);
    EXPECT_EQ(layout.header.version, row.version);
  }
}

TEST(TableLayoutTest, BytesThatAreNoTableNameTheCheckThatFails) {
  const struct {
    int line;
    std::string bytes;
    std::string fault;
  } kRows[] = {
      {__LINE__, "", "0 bytes, shorter than the 32-byte header"},
      {__LINE__, header(34, 1).substr(0, 31),
       "31 bytes, shorter than the 32-byte header"},
      // The header length promises more than the file holds.
      {__LINE__, header(98, 31) + kName + kPrice,
       "header length 98, past the end of the file at 96 bytes"},
      {__LINE__, header(34, 1) + "\x0D",
       "header length 34, past the end of the file at 33 bytes"},
      // No 0x0D where a descriptor would begin.
      {__LINE__, header(32, 1) + kTerminator,
       "no header terminator (0D) within the header length 32"},
      {__LINE__, header(0, 1) + kTerminator,
       "no header terminator (0D) within the header length 0"},
      {__LINE__, header(96, 31) + kName + kPrice + kTerminator,
       "no header terminator (0D) within the header length 96"},
      // A 0x0D inside a descriptor is no terminator.
      {__LINE__,
       header(64, 21) + descriptor_bytes("A\x0D", 'C', 20, 0) + kTerminator,
       "no header terminator (0D) within the header length 64"},
      // The header length cuts a descriptor.
      {__LINE__, header(80, 31) + kName + kPrice + kTerminator,
       "header length 80 ends inside field descriptor 2"},
      {__LINE__, header(40, 31) + kName + kPrice + kTerminator,
       "header length 40 ends inside field descriptor 1"},
      // The record length disagrees with the fields.
      {__LINE__, header(98, 30) + kName + kPrice + kTerminator,
       "record length 30 does not match its fields, which take 31"},
      {__LINE__, header(34, 0) + kTerminator,
       "record length 0 does not match its fields, which take 1"},
      {__LINE__, header(66, 45) + kNote300 + kTerminator,
       "record length 45 does not match its fields, which take 301"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(read_table_layout(bytes_of(row.bytes)).fault, row.fault);
  }
}

// The layout stops where its header length says, whatever the file holds
// beyond; a front cut short is read as the whole file.
TEST(TableLayoutTest, NothingBeyondTheFrontIsRead) {
  const std::string table = header(98, 31) + kName + kPrice + kTerminator;
  for (std::size_t size = 0; size <= table.size(); ++size) {
    SCOPED_TRACE(size);
    // Exactly the bytes given, so that a read past them is the sanitizer's
    // finding.
    std::vector<uint8_t> front(table.begin(), table.begin() + long(size));
    const TableLayout layout = read_table_layout(front);
    EXPECT_EQ(layout.fault.empty(), size == table.size()) << layout.fault;
  }
}

}  // namespace
}  // namespace strux::tablestore
