#include "tablestore/table_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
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
// empty table, dated now: the table's first header_length + 1 bytes, each
// written once.
std::unique_ptr<uint8_t[]> new_table_image(const Table& table) {
  const platform::DosDate today = platform::current().date();
  dbf::Header header;
  header.version = table.disk_header[dbf::kVersionAt];
  header.year = today.year;
  header.month = today.month;
  header.day = today.day;
  header.header_length = table.header_length;
  header.record_length = table.record_length;
  auto image = std::make_unique_for_overwrite<uint8_t[]>(
      size_t(table.header_length) + 1);
  const dbf::HeaderBytes header_bytes = dbf::encode_header(header);
  std::copy(header_bytes.begin(), header_bytes.end(), image.get());
  uint8_t* descriptor = image.get() + dbf::kHeaderSize;
  for (const Field& field : table.fields) {
    dbf::encode_descriptor(field.name, field.type, field.length, field.decimals,
                           descriptor);
    descriptor += dbf::kDescriptorSize;
  }
  descriptor[0] = dbf::kTerminator;
  descriptor[1] = 0;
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

// Whether a new file may be placed under `name`: 0 when the name holds
// nothing (`*held` false) or an ordinary file that may be replaced, else the
// code the placing would meet (5 for a directory, a read-only file, a device
// or a FIFO). Looked at through find first, so that nothing is opened: a
// device or a FIFO is never written to find out.
uint16_t placeable(const std::string& name, bool* held) {
  *held = false;
  platform::Platform& dos = platform::current();
  uint8_t* const caller_area = dos.get_dta();
  uint8_t area[platform::kFindEntrySize] = {};
  dos.set_dta(area);
  const uint16_t code =
      dos.find_first(name, platform::kAttrHidden | platform::kAttrSystem |
                               platform::kAttrDirectory);
  dos.set_dta(caller_area);
  if (code == dos::kNoMoreFiles || code == dos::kFileNotFound) {
    return dos::kOk;
  }
  if (code != dos::kOk) return code;
  *held = true;
  const uint8_t attribute = area[platform::kFindEntryAttribute];
  const bool ordinary =
      (attribute & (platform::kAttrDirectory | platform::kAttrSystem |
                    platform::kAttrReadOnly | platform::kAttrVolume)) == 0;
  return ordinary ? dos::kOk : dos::kAccessDenied;
}

// After a way back that failed: every name keeps what it holds now (the
// old table or memo file under its temporary name, should it be there), and
// nothing is removed by the run any more.
void give_up_placement(Table& table) {
  Placement& placement = table.placement;
  platform::Platform& dos = platform::current();
  for (const std::string* name :
       {&table.name, &placement.memo_name, &placement.table_temporary,
        &placement.memo_temporary}) {
    if (!name->empty()) dos.release(*name);
  }
  placement.table_temporary.clear();
  placement.memo_temporary.clear();
}

// What placing a table with its memo file failed at: the name and the code.
struct Refusal {
  std::string name;
  uint16_t code = dos::kOk;
};

// Takes the file placed under `name` back to its temporary name: the two
// names are exchanged again (the old file, if it was kept, goes back under
// its name), else the old file kept is renamed back over the new one, else
// the new file is removed. True when the name holds again what it held.
bool take_back(const std::string& name, const std::string& temporary, bool kept,
               bool held) {
  // A file the name held that the file system could not keep aside cannot
  // be put back: the new file stays rather than leave the name empty (a new
  // table beside the older memo file, which is harmless).
  if (held && !kept) return false;
  platform::Platform& dos = platform::current();
  bool kept_again = false;
  if (dos.exchange(name, temporary, &kept_again) == dos::kOk &&
      kept_again == kept) {
    dos.release(name);
    return true;
  }
  if (kept) {
    // The old file over the new one: the new one is given up.
    if (dos.rename(temporary, name) != dos::kOk) return false;
    dos.release(name);
    return true;
  }
  return dos.remove(name) == dos::kOk;
}

// Places a new table and its memo file, or nothing: returns the refusal
// with everything as it was before, or nothing with both placed. The
// ending signals are held throughout, so a second signal finds either
// pair whole.
//
// What a crash can leave is decided by the order. When no memo file of that
// name exists, the memo file goes first: a crash after it leaves the old
// table (or none) beside a memo file it does not use, never a table without
// its memo file; and where the table replaces an older one, the memo file's
// bytes are on the disk before the table's rename can be. When an older
// memo file exists, the table goes first: a crash after it leaves the new,
// empty table beside the old memo file, and no memo of an old table's
// records is lost.
std::optional<Refusal> place_pair(Table& table, bool memo_held,
                                  bool table_held) {
  Placement& placement = table.placement;
  platform::Platform& dos = platform::current();
  platform::EndingSignalsHeld held;
  bool kept_table = false;
  bool kept_memo = false;
  if (!memo_held) {
    if (table_held) {
      if (uint16_t code = dos.flush(placement.memo_temporary);
          code != dos::kOk) {
        return Refusal{placement.memo_name, code};
      }
    }
    const uint16_t code =
        dos.exchange(placement.memo_temporary, placement.memo_name, &kept_memo);
    if (code == dos::kFileExists) {
      memo_held = true;  // another run's memo file came first
    } else if (code != dos::kOk) {
      return Refusal{placement.memo_name, code};
    }
  }
  if (!memo_held) {
    const uint16_t code =
        dos.exchange(placement.table_temporary, table.name, &kept_table);
    if (code != dos::kOk) {
      if (!take_back(placement.memo_name, placement.memo_temporary, kept_memo,
                     /*held=*/false)) {
        give_up_placement(table);
      }
      return Refusal{table.name, code};
    }
  } else {
    uint16_t code =
        dos.exchange(placement.table_temporary, table.name, &kept_table);
    if (code != dos::kOk) return Refusal{table.name, code};
    code =
        dos.exchange(placement.memo_temporary, placement.memo_name, &kept_memo);
    if (code != dos::kOk) {
      if (!take_back(table.name, placement.table_temporary, kept_table,
                     table_held)) {
        give_up_placement(table);
      }
      return Refusal{placement.memo_name, code};
    }
  }
  // Both placed: the files are the user's, and what was kept of the old
  // pair goes.
  dos.release(table.name);
  dos.release(placement.memo_name);
  if (kept_table) dos.remove(placement.table_temporary);
  if (kept_memo) dos.remove(placement.memo_temporary);
  placement.table_temporary.clear();
  placement.memo_temporary.clear();
  return std::nullopt;
}

// A new table's temporaries take the names asked for, each placed or
// neither; a refusal asks the open-error question, and Y tries the whole
// placing again.
void place(Table& table, Where where) {
  Placement& placement = table.placement;
  if (placement.memo_temporary.empty()) {
    rename_into_place(placement.table_temporary, table.name, where);
    return;
  }
  for (;;) {
    bool memo_held = false;
    bool table_held = false;
    Refusal refusal{placement.memo_name,
                    placeable(placement.memo_name, &memo_held)};
    if (refusal.code == dos::kOk) {
      refusal = {table.name, placeable(table.name, &table_held)};
    }
    if (refusal.code == dos::kOk) {
      const std::optional<Refusal> refused =
          place_pair(table, memo_held, table_held);
      if (!refused) return;
      refusal = *refused;
    }
    open_error_report(where, refusal.name, refusal.code);
    // Y tries again, unless even the way back failed: then nothing is left
    // to place, and the run ends as it would have on N.
    if (!placement.pending()) throw console::RunEnd{refusal.code};
  }
}

}  // namespace

namespace {

// A temporary's name: "~" and seven letters and digits, drawn at random
// from 36^7 (about 78 billion), so that neither a run started at the same
// moment nor files planted in the directory can take every name the run
// may draw. The draws are a 64-bit counter from a seed of the system's
// randomness, each value mixed through (splitmix64): every draw differs
// from the run's others, and each of its bits depends on every bit of the
// seed.
void append_temporary_leaf(std::string* name) {
  static uint64_t counter = platform::system_random_bits();
  static constexpr char kSymbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  counter += 0x9E3779B97F4A7C15u;
  uint64_t bits = counter;
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
  bits ^= bits >> 31;
  char leaf[1 + kTemporaryNameSymbols + 4] = {'~'};
  for (int i = 1; i <= kTemporaryNameSymbols; ++i) {
    leaf[i] = kSymbols[bits % 36];
    bits /= 36;
  }
  std::copy_n(".TMP", 4, leaf + 1 + kTemporaryNameSymbols);
  name->append(leaf, sizeof leaf);
}

}  // namespace

uint16_t create_temporary_beside(const std::string& beside, std::string* name,
                                 Handle* handle) {
  const std::string directory =
      beside.substr(0, platform::last_component_start(beside));
  for (int tried = 0; tried < kTemporaryDraws; ++tried) {
    std::string candidate = directory;
    append_temporary_leaf(&candidate);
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

namespace {

// write_at's way when a write is to be placed first, or comes up short: a
// seek and a write for each part, until every byte is stored.
[[gnu::noinline]] void write_placed(FileState& file, uint64_t at,
                                    const uint8_t* data, size_t size,
                                    size_t stored, Where where) {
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

}  // namespace

void write_at(FileState& file, uint64_t at, const uint8_t* data, size_t size,
              Where where) {
  // A write where the file stands that stores every byte, as each record
  // of a table being written is, goes out without a seek to place it.
  if (file.position == at && size <= kMaxTransfer && size > 0) {
    uint16_t done = 0;
    const uint16_t code = platform::current().write(
        file.handle, data, static_cast<uint16_t>(size), &done);
    note_written(file, at, done);
    if (code == dos::kOk && done == size) [[likely]] {
      return;
    }
    file.position.reset();
    ask_disk_full(where);
    write_placed(file, at, data, size, done, where);
    return;
  }
  write_placed(file, at, data, size, 0, where);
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
           table.record.get(), table.record_length, where);
  table.record_changed = false;
}

Table new_table(const std::string& name, Handle handle, uint8_t version,
                std::vector<Field> fields) {
  Table table;
  table.name = name;
  table.file.handle = handle;
  table.file.position = 0;
  table.file.size = 0;
  table.fields = std::move(fields);
  const uint32_t end = table.fields.empty() ? dbf::kDeletionFlagSize
                                            : table.fields.back().offset +
                                                  table.fields.back().length;
  table.record_length = uint16_t(end);
  table.header_length = uint16_t(dbf::header_length_for(table.fields.size()));
  table.disk_header[dbf::kVersionAt] = version;
  // No record is read before an append fills it: its pages are not touched
  // before then.
  table.record = std::make_unique_for_overwrite<uint8_t[]>(
      size_t(table.record_length) + 1);
  table.header_changed = true;
  return table;
}

void write_new_layout(Table& table, Where where) {
  const std::unique_ptr<uint8_t[]> image = new_table_image(table);
  write_at(table.file, 0, image.get(), size_t(table.header_length) + 1, where);
  std::copy_n(image.get(), dbf::kHeaderSize, table.disk_header.begin());
  table.file.end_mark_at = table.header_length;
}

void write_marked(Table& table, Where where) {
  const uint64_t end = record_position(table, uint64_t(table.record_count) + 1);
  if (table.record_changed) {
    if (table.header_changed && table.current == table.record_count) {
      // The last record and the end mark after it go out in one write.
      table.record[table.record_length] = dbf::kEndMark;
      write_at(table.file, record_position(table, table.current),
               table.record.get(), size_t(table.record_length) + 1, where);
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
