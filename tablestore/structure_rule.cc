#include "tablestore/structure_rule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "tablestore/dbf_format.h"

namespace strux::tablestore {

namespace {

// The name, type, length and decimals of one field on its own, into the
// blank `out`, or what keeps the layout from holding it.
const char* describe_field(const RequestedField& field, Field* out) {
  out->name = field.name;
  out->type = field.type;
  switch (field.type) {
    case dbf::kCharacter:
    case dbf::kNumeric:
      if (field.length < 0) return "negative length";
      if (field.decimals < 0) return "negative decimals";
      if (field.type == dbf::kCharacter) {
        // The decimal count carries the length's high byte.
        const int64_t length = field.length + 256 * (field.decimals % 256);
        if (length > int64_t(dbf::kMaxCharacterLength)) {
          return "length over 65535";
        }
        out->length = uint16_t(length);
      } else {
        if (field.length > int64_t(dbf::kMaxByteLength)) {
          return "length over 255";
        }
        if (field.decimals > int64_t(dbf::kMaxByteLength)) {
          return "decimals over 255";
        }
        out->length = uint16_t(field.length);
        out->decimals = uint8_t(field.decimals);
      }
      break;
    case dbf::kDate:
      out->length = dbf::kDateLength;
      break;
    case dbf::kLogical:
      out->length = dbf::kLogicalLength;
      break;
    case dbf::kMemo:
      out->length = dbf::kMemoLength;
      break;
    default:
      out->type = dbf::kUnknownType;
      break;
  }
  return nullptr;
}

// A word's bytes that are blanks, each as its top bit: exact up to the
// first blank, which is all that is asked of it.
uint64_t blank_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  const uint64_t other = word ^ (kOnes * ' ');
  return (other - kOnes) & ~other & (kOnes * 0x80);
}

// A word's bytes upper-cased as platform::dos_upper upper-cases each: a to
// z become A to Z, every other byte stays.
uint64_t upper_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kTops = kOnes * 0x80;
  const uint64_t low = word & ~kTops;
  const uint64_t from_a = low + kOnes * (0x80 - 'a');
  const uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);
  const uint64_t lower = from_a & ~past_z & ~word & kTops;
  return word ^ (lower >> 2);
}

}  // namespace

const std::vector<Field>& structure_fields() {
  static const std::vector<Field> fields = {
      {"FIELD_NAME", dbf::kCharacter, 10, 0, 1},
      {"FIELD_TYPE", dbf::kCharacter, 1, 0, 11},
      {"FIELD_LEN", dbf::kNumeric, 3, 0, 12},
      {"FIELD_DEC", dbf::kNumeric, 3, 0, 15},
  };
  return fields;
}

void read_requested_field(const uint8_t* record, const Field* const columns[4],
                          RequestedField* field) {
  auto text = [&](const Field* column) {
    return std::string_view(
        reinterpret_cast<const char*>(record) + column->offset, column->length);
  };
  // The name up to its first blank, of 10 bytes at most, upper-cased as it
  // is read; its first eight bytes, where a name column has them, as one
  // word.
  const std::string_view name = text(columns[0]);
  size_t most = std::min(name.size(), size_t(dbf::kMaxNameLength));
  char upper[dbf::kMaxNameLength];
  size_t size = 0;
  if (most >= 8) {
    uint64_t head = 0;
    std::memcpy(&head, name.data(), 8);
    const uint64_t blanks = blank_bytes(head);
    size = blanks != 0 ? size_t(std::countr_zero(blanks)) / 8 : 8;
    head = upper_bytes(head);
    std::memcpy(upper, &head, 8);
    if (blanks != 0) most = size;
  }
  for (; size < most && name[size] != ' '; ++size) {
    upper[size] = platform::dos_upper(name[size]);
  }
  field->name.assign(upper, size);
  const std::string_view type = text(columns[1]);
  field->type = type.empty() ? ' ' : platform::dos_upper(type[0]);
  field->length = dbf::decode_whole_number(text(columns[2]));
  field->decimals = dbf::decode_whole_number(text(columns[3]));
}

CheckedStructure check_structure(const std::vector<RequestedField>& requested) {
  CheckedStructure checked;
  checked.fields.reserve(requested.size());
  uint64_t record_length = dbf::kDeletionFlagSize;
  for (const RequestedField& field : requested) {
    Field& fitted = checked.fields.emplace_back();
    const char* problem = describe_field(field, &fitted);
    if (problem == nullptr) {
      fitted.offset = uint32_t(record_length);
      record_length += fitted.length;
      if (record_length > dbf::kMaxRecordLength) {
        problem = "record length over 65535";
      } else if (dbf::header_length_for(uint32_t(checked.fields.size())) >
                 dbf::kMaxHeaderLength) {
        problem = "header length over 65535";
      }
    }
    if (problem != nullptr) {
      checked.fields.pop_back();
      checked.refusal = "field " + field.name + " " + problem;
      return checked;
    }
  }
  return checked;
}

}  // namespace strux::tablestore
