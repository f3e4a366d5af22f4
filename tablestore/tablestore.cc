#include "tablestore/tablestore.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/reports.h"

namespace strux::tablestore {

namespace {

using platform::Handle;
using platform::kNoHandle;
namespace dos = platform::dos;

constexpr int kAreaCount = 250;
// The work area create_table_from reads the structure table in; no
// selection reaches it.
constexpr int kAuxiliaryArea = 0;
constexpr uint8_t kReadWrite = 2;
constexpr uint8_t kWriteOnly = 1;
// The most bytes one read or write moves: its count is 16 bits.
constexpr size_t kMaxTransfer = 0xFFFF;
// Temporary names: "~STR" and four digits, beside the file they stand for.
constexpr int kTemporaryNames = 10000;

struct Field {
  std::string name;
  char type;
  uint16_t length;
  uint8_t decimals;
  uint32_t offset;  // in the record; the deletion flag is at 0
};

// An open file and what the store knows of it from its own calls, so that a
// seek, an end mark or a cut that would change nothing is never made.
struct FileState {
  Handle handle = kNoHandle;
  std::optional<uint64_t> position;
  std::optional<uint64_t> size;
  std::optional<uint64_t> end_mark_at;
};

// A new table lives under temporary names until it is closed; then the
// temporaries take the names asked for. An empty temporary: nothing (left)
// to place.
struct Placement {
  std::string table_temporary;
  std::string memo_temporary;
  std::string memo_name;

  bool pending() const {
    return !table_temporary.empty() || !memo_temporary.empty();
  }
};

struct Table {
  FileState file;
  FileState memo;    // open only while a new table's memo block is written
  std::string name;  // as used, with its default extension
  std::vector<Field> fields;
  dbf::HeaderBytes disk_header{};  // the header as the file holds it
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint32_t record_count = 0;
  uint32_t current = 1;  // record_count + 1: at the end, no record
  std::vector<uint8_t> record;
  bool header_changed = false;
  bool record_changed = false;
  Placement placement;  // pending for a new table until it is closed
};

struct Store {
  std::array<std::optional<Table>, kAreaCount + 1> areas;
  int current = 1;
  // The caller's place at the last operation: close_all reports with it.
  Where last_where{"", 0};
  int next_temporary = 0;
  // Once the disk-full question has been answered by ending the run, the
  // closes that follow give up a write that comes up short without asking
  // again.
  bool disk_full_declined = false;
};

Store& store() {
  static Store instance;
  return instance;
}

std::optional<Table>& current_area() { return store().areas[store().current]; }

// --- names --------------------------------------------------------------

size_t last_component_start(const std::string& name) {
  const size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

std::string with_default_extension(const std::string& name) {
  if (name.find('.', last_component_start(name)) != std::string::npos) {
    return name;
  }
  return name + ".DBF";
}

std::string memo_name_for(const std::string& table_name) {
  const size_t dot = table_name.rfind('.');
  if (dot == std::string::npos || dot < last_component_start(table_name)) {
    return table_name + ".DBT";
  }
  return table_name.substr(0, dot) + ".DBT";
}

// Only A-Z and a-z are letters.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool names_equal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return upper(x) == upper(y); });
}

// Creates, exclusively, a file of a name no other file has, in the directory
// of `beside`. Returns 0 with `*name` and `*handle` set, or the DOS code.
uint16_t create_temporary_beside(const std::string& beside, std::string* name,
                                 Handle* handle) {
  const std::string directory = beside.substr(0, last_component_start(beside));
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

// --- writing ------------------------------------------------------------

void ask_disk_full(Where where) {
  if (store().disk_full_declined) throw platform::RunEnd{kDiskFullExitCode};
  try {
    disk_full_question(where);
  } catch (const platform::RunEnd&) {
    store().disk_full_declined = true;
    throw;
  }
}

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

// Stores the `size` bytes at `data` at file offset `at`. A write that stores
// fewer bytes (or fails, or cannot be placed) asks the disk-full question;
// continuing writes what is still missing, so the call returns only with
// every byte stored.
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

// Ends the file at `at` (a write of 0 bytes there), unless it is known to
// end there already.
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

uint64_t record_position(const Table& table, uint64_t number) {
  return table.header_length + (number - 1) * table.record_length;
}

void write_record(Table& table, Where where) {
  write_at(table.file, record_position(table, table.current),
           table.record.data(), table.record.size(), where);
  table.record_changed = false;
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

// A new table's state, not yet written: fields with their offsets, blank
// record, header-changed mark set.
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

// Writes a new table's layout; the file then holds a well-formed empty table.
void write_new_layout(Table& table, Where where) {
  const std::vector<uint8_t> image = new_table_image(table);
  write_at(table.file, 0, image.data(), image.size(), where);
  std::copy_n(image.begin(), dbf::kHeaderSize, table.disk_header.begin());
  table.file.end_mark_at = table.header_length;
}

// What the marks ask for: the record buffer, then the end mark, the cut and
// the header with today's date and the record count.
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

// Gives up a table without writing: its files are closed and the
// temporaries of a new table removed, so the names asked for keep the files
// they had.
void discard(Table& table) {
  close_file(table.memo);
  close_file(table.file);
  Placement& placement = table.placement;
  platform::Platform& dos = platform::current();
  if (!placement.memo_temporary.empty()) dos.remove(placement.memo_temporary);
  if (!placement.table_temporary.empty()) dos.remove(placement.table_temporary);
  placement = Placement{};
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

// close_table on `table`, already taken out of its area. Whatever ends the
// run on the way leaves the table closed (and a new table's temporaries
// removed).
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

void close_area(int area, Where where) {
  std::optional<Table>& slot = store().areas[area];
  if (!slot) return;
  Table table = std::move(*slot);
  slot.reset();
  finish(table, where);
}

// --- reading ------------------------------------------------------------

// Reads a file front to back in blocks of the largest count, keeping only
// what is still asked for.
class FileReader {
 public:
  explicit FileReader(Handle handle) : handle_(handle) {}

  // Makes the `count` bytes from file offset `at` available at `*bytes`; `at`
  // never goes back before an earlier request. Returns 0, with `*bytes` null
  // when the file ends first, or the DOS code of a read that failed.
  uint16_t fetch(uint64_t at, size_t count, const uint8_t** bytes) {
    *bytes = nullptr;
    if (at + count > end()) {
      const size_t unneeded =
          size_t(std::min<uint64_t>(at - base_, buffer_.size()));
      buffer_.erase(buffer_.begin(), buffer_.begin() + unneeded);
      base_ += unneeded;
      while (at + count > end()) {
        if (at_end_) return dos::kOk;
        const size_t old = buffer_.size();
        buffer_.resize(old + kMaxTransfer);
        uint16_t done = 0;
        const uint16_t code = platform::current().read(
            handle_, buffer_.data() + old, uint16_t(kMaxTransfer), &done);
        buffer_.resize(old + done);
        if (code != dos::kOk) return code;
        // DOS answers a short read from a file only at its end.
        if (done < kMaxTransfer) at_end_ = true;
      }
    }
    *bytes = buffer_.data() + (at - base_);
    return dos::kOk;
  }

  // The file position: everything so far was read in order from 0.
  uint64_t end() const { return base_ + buffer_.size(); }
  std::optional<uint64_t> size() const {
    return at_end_ ? std::optional<uint64_t>(end()) : std::nullopt;
  }

 private:
  Handle handle_;
  uint64_t base_ = 0;
  std::vector<uint8_t> buffer_;
  bool at_end_ = false;
};

// How an attempt to open a table ended.
struct Loaded {
  uint16_t code = dos::kOk;   // of the open or of a read
  bool open_refused = false;  // the code is the open's
  bool malformed = false;     // the file is not a well-formed table
};

// Reads the header and the descriptors up to the 0x0D byte, checking that
// every part of them, and every field in the record, is inside the data.
Loaded read_layout(FileReader& reader, Table& table) {
  Loaded result;
  const uint8_t* bytes = nullptr;
  result.code = reader.fetch(0, dbf::kHeaderSize, &bytes);
  if (result.code != dos::kOk || bytes == nullptr) {
    result.malformed = result.code == dos::kOk;
    return result;
  }
  const dbf::Header header = dbf::decode_header(bytes);
  std::copy_n(bytes, dbf::kHeaderSize, table.disk_header.begin());
  table.header_length = header.header_length;
  table.record_length = header.record_length;
  table.record_count = header.record_count;
  if (header.header_length <= dbf::kHeaderSize || header.record_length == 0) {
    result.malformed = true;
    return result;
  }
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
    if (offset + field.length > header.record_length) {
      result.malformed = true;
      return result;
    }
    table.fields.push_back(
        {field.name, field.type, field.length, field.decimals, offset});
    offset += field.length;
  }
  table.record.assign(table.record_length, dbf::kBlank);
  return result;
}

// Opens `name` for reading and writing and reads its layout into `*table`,
// and record 1 when `first_record` (record 1 becomes current). On a failure
// no handle is left open.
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
    result.code =
        (*reader)->fetch(table->header_length, table->record_length, &bytes);
    if (bytes != nullptr) {
      table->record.assign(bytes, bytes + table->record_length);
    } else if (result.code == dos::kOk) {
      result.malformed = true;  // fewer records than the header counts
    }
  }
  if (result.code != dos::kOk || result.malformed) {
    close_file(table->file);
    return result;
  }
  table->file.position = (*reader)->end();
  table->file.size = (*reader)->size();
  table->current = 1;
  return result;
}

// The report for a table that could not be opened or read. Returns when the
// open is to be tried again.
void report_load_failure(const Loaded& loaded, const std::string& name,
                         Where where) {
  if (loaded.malformed) error_report(where, "not a table " + name);
  open_error_report(where, name, loaded.code);
}

// --- structure tables ---------------------------------------------------

const std::vector<dbf::Descriptor>& structure_fields() {
  static const std::vector<dbf::Descriptor> fields = {
      {"FIELD_NAME", dbf::kCharacter, 10, 0},
      {"FIELD_TYPE", dbf::kCharacter, 1, 0},
      {"FIELD_LEN", dbf::kNumeric, 3, 0},
      {"FIELD_DEC", dbf::kNumeric, 3, 0},
  };
  return fields;
}

// One field as a structure table's record asks for it, before the checks.
struct Requested {
  std::string name;
  char type;
  int64_t length;
  int64_t decimals;
};

Requested requested_field(const uint8_t* record,
                          const Field* const columns[4]) {
  auto text = [&](const Field* column) {
    return std::string_view(
        reinterpret_cast<const char*>(record) + column->offset, column->length);
  };
  Requested field;
  std::string_view name = text(columns[0]);
  name = name.substr(0, std::min(name.find(' '), size_t(dbf::kMaxNameLength)));
  for (char c : name) field.name += upper(c);
  const std::string_view type = text(columns[1]);
  field.type = type.empty() ? ' ' : upper(type[0]);
  field.length = dbf::decode_whole_number(text(columns[2]));
  field.decimals = dbf::decode_whole_number(text(columns[3]));
  return field;
}

// Reads the structure table `name` in the auxiliary work area. False when
// the open is to be tried again.
bool read_structure(const std::string& name, Where where,
                    std::vector<Requested>* fields) {
  Table table;
  std::optional<FileReader> reader;
  const Loaded loaded = load_table(name, false, &table, &reader);
  if (loaded.code != dos::kOk || loaded.malformed) {
    report_load_failure(loaded, name, where);
    return false;
  }
  std::optional<Table>& auxiliary = store().areas[kAuxiliaryArea];
  auxiliary = std::move(table);
  const Field* columns[4] = {};
  for (int i = 0; i < 4; ++i) {
    for (const Field& field : auxiliary->fields) {
      if (names_equal(field.name, structure_fields()[i].name)) {
        columns[i] = &field;
        break;
      }
    }
    if (columns[i] == nullptr) {
      error_report(where, "not a structure table " + name);
    }
  }
  fields->clear();
  for (uint32_t number = 1; number <= auxiliary->record_count; ++number) {
    const uint8_t* record = nullptr;
    const uint16_t code = reader->fetch(record_position(*auxiliary, number),
                                        auxiliary->record_length, &record);
    if (code != dos::kOk) {
      close_area(kAuxiliaryArea, where);
      open_error_report(where, name, code);
      return false;
    }
    if (record == nullptr) error_report(where, "not a table " + name);
    fields->push_back(requested_field(record, columns));
  }
  close_area(kAuxiliaryArea, where);
  return true;
}

// The fields of the new table, each checked against what the layout can
// hold; a field it cannot hold ends the run with an error report naming it.
std::vector<dbf::Descriptor> checked_fields(
    const std::vector<Requested>& requested, Where where) {
  std::vector<dbf::Descriptor> fields;
  uint64_t record_length = dbf::kDeletionFlagSize;
  for (const Requested& field : requested) {
    auto refuse = [&](const char* problem) {
      error_report(where, "field " + field.name + " " + problem);
    };
    dbf::Descriptor descriptor{field.name, field.type, 0, 0};
    switch (field.type) {
      case dbf::kCharacter:
      case dbf::kNumeric:
        if (field.length < 0) refuse("negative length");
        if (field.decimals < 0) refuse("negative decimals");
        if (field.type == dbf::kCharacter) {
          // The decimal count carries the length's high byte.
          const int64_t length = field.length + 256 * (field.decimals % 256);
          if (length > int64_t(dbf::kMaxCharacterLength)) {
            refuse("length over 65535");
          }
          descriptor.length = uint16_t(length);
        } else {
          if (field.length > int64_t(dbf::kMaxByteLength)) {
            refuse("length over 255");
          }
          if (field.decimals > int64_t(dbf::kMaxByteLength)) {
            refuse("decimals over 255");
          }
          descriptor.length = uint16_t(field.length);
          descriptor.decimals = uint8_t(field.decimals);
        }
        break;
      case dbf::kDate:
        descriptor.length = dbf::kDateLength;
        break;
      case dbf::kLogical:
        descriptor.length = dbf::kLogicalLength;
        break;
      case dbf::kMemo:
        descriptor.length = dbf::kMemoLength;
        break;
      default:
        descriptor.type = dbf::kUnknownType;
        break;
    }
    record_length += descriptor.length;
    if (record_length > dbf::kMaxRecordLength) {
      refuse("record length over 65535");
    }
    if (dbf::header_length_for(uint32_t(fields.size() + 1)) >
        dbf::kMaxHeaderLength) {
      refuse("header length over 65535");
    }
    fields.push_back(std::move(descriptor));
  }
  return fields;
}

// Creates the new table (and its memo file) under temporary names and
// leaves it open in the current work area. False when the creation is to be
// tried again.
bool make_table(const std::string& name,
                const std::vector<dbf::Descriptor>& fields, Where where) {
  const bool has_memo =
      std::any_of(fields.begin(), fields.end(),
                  [](const auto& field) { return field.type == dbf::kMemo; });
  std::string temporary;
  Handle handle = kNoHandle;
  uint16_t code = create_temporary_beside(name, &temporary, &handle);
  if (code != dos::kOk) {
    open_error_report(where, name, code);
    return false;
  }
  std::optional<Table>& area = current_area();
  area =
      new_table(name, handle,
                has_memo ? dbf::kVersionWithMemo : dbf::kVersionPlain, fields);
  // From here on a run that ends removes the temporaries.
  area->placement = Placement{temporary, "", memo_name_for(name)};
  if (has_memo) {
    std::string memo_temporary;
    code = create_temporary_beside(area->placement.memo_name, &memo_temporary,
                                   &handle);
    if (code != dos::kOk) {
      const std::string memo_name = area->placement.memo_name;
      discard(*area);
      area.reset();
      open_error_report(where, memo_name, code);
      return false;
    }
    area->placement.memo_temporary = memo_temporary;
    area->memo.handle = handle;
    area->memo.position = 0;
    area->memo.size = 0;
  }
  write_new_layout(*area, where);
  if (has_memo) {
    const dbf::MemoBlock block = dbf::encode_memo_block();
    write_at(area->memo, 0, block.data(), block.size(), where);
    close_file(area->memo);
  }
  return true;
}

Table* current_table() {
  std::optional<Table>& area = current_area();
  return area ? &*area : nullptr;
}

Table& table_required(Where where) {
  Table* table = current_table();
  if (table == nullptr) error_report(where, "database required");
  return *table;
}

// The field of the current record to replace; nullptr at the end of the
// table, where there is no record.
Field* field_to_replace(std::string_view name, char type, Where where) {
  Table& table = table_required(where);
  auto found = std::find_if(
      table.fields.begin(), table.fields.end(),
      [&](const Field& field) { return names_equal(field.name, name); });
  if (found == table.fields.end()) {
    error_report(where, "field " + std::string(name) + " not found");
  }
  if (found->type != type) error_report(where, "data type mismatch");
  if (table.current > table.record_count) return nullptr;
  table.record_changed = true;
  return &*found;
}

}  // namespace

void create_structure_table(const std::string& name, Where where) {
  store().last_where = where;
  close_area(store().current, where);
  const std::string file = with_default_extension(name);
  Handle handle = kNoHandle;
  for (;;) {
    const uint16_t code = platform::current().create(file, 0, &handle);
    if (code == dos::kOk) break;
    open_error_report(where, file, code);
  }
  std::optional<Table>& area = current_area();
  area = new_table(file, handle, dbf::kVersionPlain, structure_fields());
  write_new_layout(*area, where);
}

void close_table(Where where) {
  store().last_where = where;
  close_area(store().current, where);
}

void select_free_area() {
  for (int area = 1; area <= kAreaCount; ++area) {
    if (!store().areas[area]) {
      store().current = area;
      return;
    }
  }
}

void open_table(const std::string& name, Where where) {
  store().last_where = where;
  close_area(store().current, where);
  const std::string file = with_default_extension(name);
  for (;;) {
    Table table;
    std::optional<FileReader> reader;
    const Loaded loaded = load_table(file, true, &table, &reader);
    if (loaded.code == dos::kOk && !loaded.malformed) {
      current_area() = std::move(table);
      return;
    }
    // DOS refusing the open with "access denied" leaves the area empty
    // without a report.
    if (loaded.open_refused && loaded.code == dos::kAccessDenied) return;
    report_load_failure(loaded, file, where);
  }
}

void append_blank(Where where) {
  store().last_where = where;
  Table& table = table_required(where);
  if (table.record_changed) write_record(table, where);
  ++table.record_count;
  table.current = table.record_count;
  std::fill(table.record.begin(), table.record.end(), dbf::kBlank);
  table.record[0] = dbf::kLiveRecord;
  table.header_changed = true;
  table.record_changed = true;
}

void replace_field(std::string_view field, std::string_view value,
                   Where where) {
  store().last_where = where;
  Field* target = field_to_replace(field, dbf::kCharacter, where);
  if (target == nullptr) return;
  dbf::encode_character(value, &current_table()->record[target->offset],
                        target->length);
}

void replace_field(std::string_view field, double value, Where where) {
  store().last_where = where;
  Field* target = field_to_replace(field, dbf::kNumeric, where);
  if (target == nullptr) return;
  if (!dbf::encode_numeric(value, target->length, target->decimals,
                           &current_table()->record[target->offset])) {
    error_report(where, "field numeric overflow");
  }
}

void create_table_from(const std::string& name, const std::string& structure,
                       Where where) {
  store().last_where = where;
  close_area(store().current, where);
  const std::string table_file = with_default_extension(name);
  const std::string structure_file = with_default_extension(structure);
  for (;;) {
    std::vector<Requested> requested;
    if (!read_structure(structure_file, where, &requested)) continue;
    const std::vector<dbf::Descriptor> fields =
        checked_fields(requested, where);
    if (make_table(table_file, fields, where)) return;
  }
}

void close_all() {
  std::optional<platform::RunEnd> first_end;
  for (std::optional<Table>& slot : store().areas) {
    if (!slot) continue;
    Table table = std::move(*slot);
    slot.reset();
    // A new table not closed yet belongs to a run that did not complete.
    if (table.placement.pending()) {
      discard(table);
      continue;
    }
    try {
      finish(table, store().last_where);
    } catch (const platform::RunEnd& end) {
      if (!first_end) first_end = end;
    }
  }
  if (first_end) throw *first_end;
}

void reset() { store() = Store{}; }

}  // namespace strux::tablestore
