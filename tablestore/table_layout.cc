/*
 * Decodes the header and then each descriptor from the bytes handed in, stopping at the first
 * check that fails. The outcome travels in the returned layout: each failure leaves a sentence in
 * `fault`, and the descriptors decoded before it stay in `fields`.
 */
#include "tablestore/table_layout.h"

#include <cstdint>
#include <span>
#include <string>

#include "tablestore/dbf_format.h"

namespace strux::tablestore {

TableLayout read_table_layout(std::span<const uint8_t> front) {
  TableLayout layout;
  if (front.size() < dbf::kHeaderSize) {
    layout.fault = std::to_string(front.size()) + " bytes, shorter than the " +
                   std::to_string(dbf::kHeaderSize) + "-byte header";
    return layout;
  }
  layout.header = dbf::decode_header(front.data());
  const uint32_t header_length = layout.header.header_length;
  // Also keeps the loop's reads of `front` in bounds, since they stay below the header length.
  if (header_length > front.size()) {
    layout.fault = "header length " + std::to_string(header_length) +
                   ", past the end of the file at " +
                   std::to_string(front.size()) + " bytes";
    return layout;
  }
  uint64_t fields_length = 0;
  for (uint32_t at = dbf::kHeaderSize;; at += dbf::kDescriptorSize) {
    if (at >= header_length) {
      layout.fault = "no header terminator (0D) within the header length " +
                     std::to_string(header_length);
      return layout;
    }
    if (front[at] == dbf::kTerminator) break;
    // With header length 100, descriptors 1 and 2 fill bytes 32 to 95. The next would run to 128,
    // so unless byte 96 is the terminator the fault names descriptor 3.
    if (at + dbf::kDescriptorSize > header_length) {
      layout.fault = "header length " + std::to_string(header_length) +
                     " ends inside field descriptor " +
                     std::to_string(layout.fields.size() + 1);
      return layout;
    }
    layout.fields.push_back(dbf::decode_descriptor(front.data() + at));
    fields_length += layout.fields.back().length;
  }
  const uint64_t record_length = dbf::kDeletionFlagSize + fields_length;
  if (record_length != layout.header.record_length) {
    layout.fault = "record length " +
                   std::to_string(layout.header.record_length) +
                   " does not match its fields, which take " +
                   std::to_string(record_length);
  }
  return layout;
}

}  // namespace strux::tablestore
