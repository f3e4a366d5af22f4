/*
 * Loads a table through a forward-only buffered reader. `load_table` opens the file, has
 * `read_layout` fill the table from the header and descriptors, and may then fetch record 1. The
 * same `FileReader` is left with the caller, so bytes read ahead are not read twice. Failures come
 * back in `Loaded`, either as a DOS code or as `malformed`, and `report_load_failure` turns them
 * into a report.
 */
#include "tablestore/table_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/reports.h"
#include "tablestore/structure_rule.h"
#include "tablestore/table_state.h"
#include "tablestore/table_writer.h"

namespace strux::tablestore {

using platform::Handle;
using platform::kNoHandle;
namespace dos = platform::dos;

namespace {

// Reads the header and the descriptors up to the 0x0D byte, checking that
// every part of them, and every field in the record, is inside the data.
Loaded read_layout(FileReader& reader, Table& table) {
  Loaded result;
  const uint8_t* bytes = nullptr;
  result.code = reader.fetch(0, dbf::kHeaderSize, &bytes);
  if (result.code != dos::kOk || bytes == nullptr) {
    // A null pointer with a good code means the file ended first, which makes it malformed rather
    // than a failed read.
    result.malformed = result.code == dos::kOk;
    return result;
  }
  const dbf::Header header = dbf::decode_header(bytes);
  std::copy_n(bytes, dbf::kHeaderSize, table.disk_header.begin());
  table.header_length = header.header_length;
  table.record_length = header.record_length;
  table.record_count = header.record_count;
  // A header of 32 bytes or fewer has no room for the terminator, and a record needs at least its
  // deletion flag.
  if (header.header_length <= dbf::kHeaderSize || header.record_length == 0) {
    result.malformed = true;
    return result;
  }
  // Asks from 0 again, which is allowed because nothing has been dropped yet. The buffer may be
  // replaced here, so `bytes` is set anew.
  result.code = reader.fetch(0, header.header_length, &bytes);
  if (result.code != dos::kOk || bytes == nullptr) {
    result.malformed = result.code == dos::kOk;
    return result;
  }
  uint32_t offset = dbf::kDeletionFlagSize;
  for (uint32_t at = dbf::kHeaderSize;; at += dbf::kDescriptorSize) {
    if (at >= header.header_length) {
      result.malformed = true;  // no terminator
      return result;
    }
    if (bytes[at] == dbf::kTerminator) break;
    if (at + dbf::kDescriptorSize > header.header_length) {
      result.malformed = true;
      return result;
    }
    const dbf::Descriptor field = dbf::decode_descriptor(bytes + at);
    // Fields may take less than the record length, unlike in `read_table_layout`, which wants an
    // exact match.
    if (offset + field.length > header.record_length) {
      result.malformed = true;
      return result;
    }
    table.fields.push_back(
        {field.name, field.type, field.length, field.decimals, offset});
    offset += field.length;
  }
  table.record = std::make_unique_for_overwrite<uint8_t[]>(
      size_t(table.record_length) + 1);
  std::fill_n(table.record.get(), table.record_length, dbf::kBlank);
  return result;
}

}  // namespace

// Drops the bytes before `at`, then reads until the request is covered or the file ends. With
// bytes 0 to 999 held, a request for 200 at 900 moves the last 100 to the front and sets `base_`
// to 900. Moving or replacing the buffer invalidates pointers from earlier fetches, so callers
// must finish with those first.
uint16_t FileReader::fetch_further(uint64_t at, size_t count,
                                   const uint8_t** bytes) {
  *bytes = nullptr;
  if (at + count > end()) {
    const size_t unneeded = size_t(std::min<uint64_t>(at - base_, length_));
    if (unneeded > 0) {
      std::memmove(buffer_.get(), buffer_.get() + unneeded, length_ - unneeded);
    }
    length_ -= unneeded;
    base_ += unneeded;
    while (at + count > end()) {
      if (at_end_) return dos::kOk;
      uint16_t done = 0;
      uint16_t code = dos::kOk;
      // Where the platform holds the bytes, only those that came take room
      // here: a small table takes a small buffer, where room for the
      // largest read would take fresh memory, and a page fault, at each load.
      const char* held = nullptr;
      if (platform::current().read_in_place(handle_, uint16_t(kMaxTransfer),
                                            &held, &done, &code)) {
        make_room(length_ + done);
        if (done > 0) std::memcpy(buffer_.get() + length_, held, done);
      } else {
        make_room(length_ + kMaxTransfer);
        code = platform::current().read(handle_, buffer_.get() + length_,
                                        uint16_t(kMaxTransfer), &done);
      }
      // Counted before the code is checked, so `end()` includes what a failing read still
      // delivered.
      length_ += done;
      if (code != dos::kOk) return code;
      // DOS answers a short read from a file only at its end.
      if (done < kMaxTransfer) at_end_ = true;
    }
  }
  *bytes = buffer_.get() + (at - base_);
  return dos::kOk;
}

// Only the `length_` bytes in use are carried over; the rest of the new buffer stays unset until a
// read fills it.
void FileReader::make_room(size_t capacity) {
  if (capacity <= capacity_) return;
  auto larger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (length_ > 0) std::memcpy(larger.get(), buffer_.get(), length_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

Loaded load_table(const std::string& name, bool first_record, Table* table,
                  std::optional<FileReader>* reader) {
  Loaded result;
  Handle handle = kNoHandle;
  result.code = platform::current().open(name, kReadWrite, &handle);
  if (result.code != dos::kOk) {
    result.open_refused = true;
    return result;
  }
  table->name = name;
  table->file.handle = handle;
  reader->emplace(handle);
  result = read_layout(**reader, *table);
  if (result.code == dos::kOk && !result.malformed && first_record &&
      table->record_count > 0) {
    const uint8_t* bytes = nullptr;
    // Records start where the header length says, which can be beyond the terminator.
    result.code =
        (*reader)->fetch(table->header_length, table->record_length, &bytes);
    if (bytes != nullptr) {
      std::copy_n(bytes, table->record_length, table->record.get());
    } else if (result.code == dos::kOk) {
      result.malformed = true;  // fewer records than the header counts
    }
  }
  if (result.code != dos::kOk || result.malformed) {
    // The reader still holds this handle, so it must not be used after a failure.
    close_file(table->file);
    return result;
  }
  // The position is past everything buffered, not just past record 1. The size stays unset until a
  // short read has shown the end.
  table->file.position = (*reader)->end();
  table->file.size = (*reader)->size();
  // Set even when no record was read; the record buffer then holds the blanks from `read_layout`.
  table->current = 1;
  return result;
}

// The first field with a matching name wins. The pointers lead into `table.fields` and last only
// while that vector is unchanged.
bool find_structure_columns(const Table& table, const Field* columns[4]) {
  for (int i = 0; i < 4; ++i) {
    columns[i] = nullptr;
    for (const Field& field : table.fields) {
      if (platform::dos_names_equal(field.name, structure_fields()[i].name)) {
        columns[i] = &field;
        break;
      }
    }
    if (columns[i] == nullptr) return false;
  }
  return true;
}

// The malformed case does not return, because `error_report` throws; only a Y to the retry
// question comes back to the caller.
void report_load_failure(const Loaded& loaded, const std::string& name,
                         Where where) {
  if (loaded.malformed) error_report(where, "not a table " + name);
  open_error_report(where, name, loaded.code);
}

}  // namespace strux::tablestore
