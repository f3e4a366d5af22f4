// The bytes tables must have, put together field by field at the layout's
// named offsets, independently of the store's writer: headers, descriptors,
// the terminator, the end mark, the memo block, and whole new empty tables.
#ifndef STRUX_TESTS_SUPPORT_DBF_BYTES_H_
#define STRUX_TESTS_SUPPORT_DBF_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tablestore/dbf_format.h"

namespace strux::test_support {

namespace dbf = tablestore::dbf;

inline std::string zeros(size_t count) { return std::string(count, '\0'); }

inline std::string u16(uint16_t value) {
  return {char(value & 0xFF), char(value >> 8)};
}
inline std::string u32(uint32_t value) {
  return u16(uint16_t(value)) + u16(uint16_t(value >> 16));
}

// The 32-byte header: version, year - 1900, month, day, record count,
// header length, record length, zeros.
inline std::string header_bytes(uint8_t version, int year, int month, int day,
                                uint32_t count, uint16_t header_length,
                                uint16_t record_length) {
  std::string header = zeros(dbf::kHeaderSize);
  header[dbf::kVersionAt] = char(version);
  header[dbf::kYearAt] = char(year - dbf::kYearBase);
  header[dbf::kMonthAt] = char(month);
  header[dbf::kDayAt] = char(day);
  header.replace(dbf::kRecordCountAt, 4, u32(count));
  header.replace(dbf::kHeaderLengthAt, 2, u16(header_length));
  header.replace(dbf::kRecordLengthAt, 2, u16(record_length));
  return header;
}

// A 32-byte descriptor: the name zero-filled to 11 bytes, the type letter,
// the length byte and byte 17 (decimals, or a C length's high byte), zeros.
inline std::string descriptor_bytes(const std::string& name, char type,
                                    uint8_t byte16, uint8_t byte17) {
  std::string descriptor = zeros(dbf::kDescriptorSize);
  descriptor.replace(dbf::kNameAt, name.size(), name);
  descriptor[dbf::kTypeAt] = type;
  descriptor[dbf::kLengthAt] = char(byte16);
  descriptor[dbf::kDecimalsAt] = char(byte17);
  return descriptor;
}

// The one block of a new memo file: next free block 1, then zeros.
inline std::string memo_block() {
  return u32(1) + zeros(dbf::kMemoBlockSize - 4);
}

inline const std::string kTerminator = std::string("\x0D\x00", 2);
inline const std::string kEndMark = "\x1A";

// The four descriptors of every structure table.
inline std::string structure_descriptors() {
  return descriptor_bytes("FIELD_NAME", 'C', 10, 0) +
         descriptor_bytes("FIELD_TYPE", 'C', 1, 0) +
         descriptor_bytes("FIELD_LEN", 'N', 3, 0) +
         descriptor_bytes("FIELD_DEC", 'N', 3, 0);
}

// One field as a new table's descriptor holds it.
struct TableField {
  std::string name;
  char type;
  int length;
  int decimals;
};

// The bytes of a new empty table with these fields, dated `date`: version
// 0x83 with a memo field, else 0x03; a C length's high byte in byte 17, an
// N field's decimals there.
inline std::string table_bytes(const std::vector<TableField>& fields,
                               platform::DosDate date) {
  bool memo = false;
  int record_length = 1;
  std::string descriptors;
  for (const TableField& field : fields) {
    memo = memo || field.type == 'M';
    record_length += field.length;
    const int byte17 = field.type == 'C'   ? field.length >> 8
                       : field.type == 'N' ? field.decimals
                                           : 0;
    descriptors += descriptor_bytes(
        field.name, field.type, uint8_t(field.length & 0xFF), uint8_t(byte17));
  }
  const int header_length = 32 * (static_cast<int>(fields.size()) + 1) + 2;
  return header_bytes(memo ? 0x83 : 0x03, date.year, date.month, date.day, 0,
                      uint16_t(header_length), uint16_t(record_length)) +
         descriptors + kTerminator + kEndMark;
}

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_DBF_BYTES_H_
