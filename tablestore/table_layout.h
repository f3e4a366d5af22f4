// The layout an existing table file states: its header and the field
// descriptors up to the terminator, read from the file's first bytes and
// checked against each other, whichever writer made the table. Pure: no
// file, no screen.
#ifndef STRUX_TABLESTORE_TABLE_LAYOUT_H_
#define STRUX_TABLESTORE_TABLE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tablestore/dbf_format.h"

namespace strux::tablestore {

// The most of a file's front the layout can need: its header length is 16
// bits.
inline constexpr std::size_t kMostLayoutBytes = dbf::kMaxHeaderLength;

struct TableLayout {
  dbf::Header header;
  // In descriptor order, each as dbf::decode_descriptor reads it.
  std::vector<dbf::Descriptor> fields;
  // Empty when the bytes are a table's layout; otherwise the check that
  // failed ("header length 100 ends inside field descriptor 3"), and
  // `fields` holds the descriptors read before it.
  std::string fault;
};

// The layout of the table whose file begins with `front`: the file's first
// kMostLayoutBytes bytes, or the whole file when it is shorter. Never reads
// beyond `front`. A table's layout is a 32-byte header whose header length
// lies within the file, 32-byte descriptors from offset 32 up to a 0x0D byte
// that begins the next 32 bytes, that terminator inside the header length
// (which may leave more bytes after it: a later version's header holds some
// there), and a record length of 1 + the fields' lengths. The version byte
// is not looked at: the checks tell a table from other bytes.
TableLayout read_table_layout(std::span<const uint8_t> front);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLE_LAYOUT_H_
