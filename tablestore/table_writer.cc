#include "tablestore/table_writer.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/reports.h"
#include "tablestore/table_state.h"

namespace strux::tablestore {

using platform::Handle;
using platform::kNoHandle;
namespace dos = platform::dos;

namespace {

bool seek_to(FileState& file, uint64_t at) {
  if (file.position == at) return true;
  uint32_t reached = 0;
  if (at > uint64_t(INT32_MAX) ||
      platform::current().seek(file.handle, int32_t(at), platform::kSeekSet,
                               &reached) != dos::kOk ||
      reached != at) {
    file.position.reset();
    return false;
  }
  file.position = at;
  return true;
}

void note_written(FileState& file, uint64_t from, uint16_t count) {
  file.position = from + count;
  if (file.size) file.size = std::max(*file.size, from + count);
  if (file.end_mark_at && *file.end_mark_at >= from &&
      *file.end_mark_at < from + count) {
    file.end_mark_at.reset();
  }
}

// The header, the descriptors, the terminator and the end mark of a new,
// empty table, dated now.
std::vector<uint8_t> new_table_image(const Table& table) {
  const platform::DosDate today = platform::current().date();
  dbf::Header header;
  header.version = table.disk_header[dbf::kVersionAt];
  header.year = today.year;
  header.month = today.month;
  header.day = today.day;
  header.header_length = table.header_length;
  header.record_length = table.record_length;
  std::vector<uint8_t> image(table.header_length + 1, 0);
  const dbf::HeaderBytes header_bytes = dbf::encode_header(header);
  std::copy(header_bytes.begin(), header_bytes.end(), image.begin());
  uint8_t* descriptor = image.data() + dbf::kHeaderSize;
  for (const Field& field : table.fields) {
    dbf::encode_descriptor(
        {field.name, field.type, field.length, field.decimals}, descriptor);
    descriptor += dbf::kDescriptorSize;
  }
  descriptor[0] = dbf::kTerminator;
  image[table.header_length] = dbf::kEndMark;
  return image;
}

void rename_into_place(std::string& temporary, const std::string& name,
                       Where where) {
  for (;;) {
    const uint16_t code = platform::current().rename(temporary, name);
    if (code == dos::kOk) break;
    open_error_report(where, name, code);
  }
  temporary.clear();
}

// Whether the file `name` (if there is one) can be replaced; asks the
// open-error question until it can.
void check_replaceable(const std::string& name, Where where) {
  for (;;) {
    Handle handle = kNoHandle;
    const uint16_t code = platform::current().open(name, kWriteOnly, &handle);
    if (code == dos::kOk) platform::current().close(handle);
    if (code == dos::kOk || code == dos::kFileNotFound) return;
    open_error_report(where, name, code);
  }
}

// A new table's temporaries take the names asked for. With a memo file
// there are two renames, and nothing can make them one step: the memo
// file's name is checked first, so that a memo file that cannot be replaced
// stops the run before the table is placed. The table goes first: should the
// memo's rename still fail, the table in place is the new, empty one with
// the old memo file beside it, and no memo of an old table's records is lost.
void place(Table& table, Where where) {
  Placement& placement = table.placement;
  const bool has_memo = !placement.memo_temporary.empty();
  if (has_memo) check_replaceable(placement.memo_name, where);
  rename_into_place(placement.table_temporary, table.name, where);
  if (has_memo) {
    rename_into_place(placement.memo_temporary, placement.memo_name, where);
  }
}

}  // namespace

uint16_t create_temporary_beside(const std::string& beside, std::string* name,
                                 Handle* handle) {
  const std::string directory =
      beside.substr(0, platform::last_component_start(beside));
  for (int tried = 0; tried < kTemporaryNames; ++tried) {
    const int number = store().next_temporary;
    store().next_temporary = (number + 1) % kTemporaryNames;
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "~STR%04d.TMP", number);
    const std::string candidate = directory + leaf;
    const uint16_t code = platform::current().create_new(candidate, 0, handle);
    if (code == dos::kFileExists) continue;
    if (code == dos::kOk) *name = candidate;
    return code;
  }
  return dos::kFileExists;
}

void ask_disk_full(Where where) {
  if (store().disk_full_declined) throw console::RunEnd{kDiskFullExitCode};
  try {
    disk_full_question(where);
  } catch (const console::RunEnd&) {
    store().disk_full_declined = true;
    throw;
  }
}

void write_at(FileState& file, uint64_t at, const uint8_t* data, size_t size,
              Where where) {
  size_t stored = 0;
  while (stored < size) {
    const uint64_t from = at + stored;
    const auto count = uint16_t(std::min(size - stored, kMaxTransfer));
    uint16_t done = 0;
    uint16_t code = dos::kInvalidFunction;
    if (seek_to(file, from)) {
      code =
          platform::current().write(file.handle, data + stored, count, &done);
      note_written(file, from, done);
      stored += done;
    }
    if (code == dos::kOk && done == count) continue;
    file.position.reset();
    ask_disk_full(where);
  }
}

void cut_at(FileState& file, uint64_t at, Where where) {
  while (file.size != at) {
    const uint8_t nothing = 0;
    uint16_t done = 0;
    if (seek_to(file, at) && platform::current().write(file.handle, &nothing, 0,
                                                       &done) == dos::kOk) {
      file.size = at;
      if (file.end_mark_at && *file.end_mark_at >= at) file.end_mark_at.reset();
      return;
    }
    file.position.reset();
    ask_disk_full(where);
  }
}

void close_file(FileState& file) {
  if (file.handle == kNoHandle) return;
  // Nothing is left to write, and the run can do nothing about a close
  // that fails: DOS releases the handle either way.
  platform::current().close(file.handle);
  file = FileState{};
}

void write_record(Table& table, Where where) {
  write_at(table.file, record_position(table, table.current),
           table.record.data(), table.record.size(), where);
  table.record_changed = false;
}

Table new_table(const std::string& name, Handle handle, uint8_t version,
                const std::vector<dbf::Descriptor>& descriptors) {
  Table table;
  table.name = name;
  table.file.handle = handle;
  table.file.position = 0;
  table.file.size = 0;
  uint32_t offset = dbf::kDeletionFlagSize;
  for (const dbf::Descriptor& descriptor : descriptors) {
    table.fields.push_back({descriptor.name, descriptor.type, descriptor.length,
                            descriptor.decimals, offset});
    offset += descriptor.length;
  }
  table.record_length = uint16_t(offset);
  table.header_length = uint16_t(dbf::header_length_for(descriptors.size()));
  table.disk_header[dbf::kVersionAt] = version;
  table.record.assign(table.record_length, dbf::kBlank);
  table.header_changed = true;
  return table;
}

void write_new_layout(Table& table, Where where) {
  const std::vector<uint8_t> image = new_table_image(table);
  write_at(table.file, 0, image.data(), image.size(), where);
  std::copy_n(image.begin(), dbf::kHeaderSize, table.disk_header.begin());
  table.file.end_mark_at = table.header_length;
}

void write_marked(Table& table, Where where) {
  const uint64_t end = record_position(table, uint64_t(table.record_count) + 1);
  if (table.record_changed) {
    if (table.header_changed && table.current == table.record_count) {
      // The last record and the end mark after it go out in one write.
      std::vector<uint8_t> bytes = table.record;
      bytes.push_back(dbf::kEndMark);
      write_at(table.file, record_position(table, table.current), bytes.data(),
               bytes.size(), where);
      table.file.end_mark_at = end;
      table.record_changed = false;
    } else {
      write_record(table, where);
    }
  }
  if (!table.header_changed) return;
  if (table.file.end_mark_at != end) {
    write_at(table.file, end, &dbf::kEndMark, 1, where);
    table.file.end_mark_at = end;
  }
  cut_at(table.file, end + 1, where);
  const platform::DosDate today = platform::current().date();
  dbf::HeaderBytes header = table.disk_header;
  header[dbf::kYearAt] = dbf::year_byte(today.year);
  header[dbf::kMonthAt] = today.month;
  header[dbf::kDayAt] = today.day;
  dbf::put_u32(&header[dbf::kRecordCountAt], table.record_count);
  // A header that would not change is not written again.
  if (header != table.disk_header) {
    write_at(table.file, 0, header.data(), header.size(), where);
    table.disk_header = header;
  }
  table.header_changed = false;
}

void discard(Table& table) {
  close_file(table.memo);
  close_file(table.file);
  Placement& placement = table.placement;
  platform::Platform& dos = platform::current();
  if (!placement.memo_temporary.empty()) dos.remove(placement.memo_temporary);
  if (!placement.table_temporary.empty()) dos.remove(placement.table_temporary);
  placement = Placement{};
}

void finish(Table& table, Where where) {
  try {
    write_marked(table, where);
    close_file(table.file);
    if (table.placement.pending()) place(table, where);
  } catch (...) {
    discard(table);
    throw;
  }
}

}  // namespace strux::tablestore
