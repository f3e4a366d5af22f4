// The table store's reader: opening an existing table (or structure table)
// and checking that its header and descriptors make a well-formed table,
// reading front to back in blocks of the largest count.
#ifndef STRUX_TABLESTORE_TABLE_READER_H_
#define STRUX_TABLESTORE_TABLE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tablestore/table_state.h"
#include "tablestore/tablestore.h"

namespace strux::tablestore {

// Reads a file front to back in blocks of the largest count, keeping only
// what is still asked for. The buffer is never cleared: every byte of it is
// read into before it is handed out, and a small table touches only the
// pages its bytes fill.
class FileReader {
 public:
  explicit FileReader(platform::Handle handle) : handle_(handle) {}

  // Makes the `count` bytes from file offset `at` available at `*bytes`; `at`
  // never goes back before an earlier request. Returns 0, with `*bytes` null
  // when the file ends first, or the DOS code of a read that failed.
  uint16_t fetch(uint64_t at, size_t count, const uint8_t** bytes) {
    // Bytes already read, as every record of a block is, are there inline.
    if (at + count <= end()) {
      *bytes = buffer_.get() + (at - base_);
      return platform::dos::kOk;
    }
    return fetch_further(at, count, bytes);
  }

  // The file position: everything so far was read in order from 0.
  uint64_t end() const { return base_ + length_; }
  std::optional<uint64_t> size() const {
    return at_end_ ? std::optional<uint64_t>(end()) : std::nullopt;
  }

 private:
  // fetch for bytes not read yet: reads on in blocks of the largest count.
  uint16_t fetch_further(uint64_t at, size_t count, const uint8_t** bytes);
  void make_room(size_t capacity);

  platform::Handle handle_;
  uint64_t base_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t length_ = 0;  // bytes [base_, base_ + length_) of the file
  size_t capacity_ = 0;
  bool at_end_ = false;
};

// How an attempt to open a table ended.
struct Loaded {
  uint16_t code = platform::dos::kOk;  // of the open or of a read
  bool open_refused = false;           // the code is the open's
  bool malformed = false;              // the file is not a well-formed table
};

// Opens `name` for reading and writing and reads its layout into `*table`,
// and record 1 when `first_record` (record 1 becomes current). On a failure
// no handle is left open.
Loaded load_table(const std::string& name, bool first_record, Table* table,
                  std::optional<FileReader>* reader);

// The four columns of a structure table (FIELD_NAME, FIELD_TYPE, FIELD_LEN,
// FIELD_DEC) among the fields of `table`, found by name without regard to
// case. False when one of them is missing.
bool find_structure_columns(const Table& table, const Field* columns[4]);

// The report for a table that could not be opened or read. Returns when the
// open is to be tried again.
void report_load_failure(const Loaded& loaded, const std::string& name,
                         Where where);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLE_READER_H_
