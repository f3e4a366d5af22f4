// The table store's state, shared by the work areas, the writer and the
// reader: the fields of an open table, what the store knows of its files,
// where a new table's files stand until it is closed, and the work areas.
#ifndef STRUX_TABLESTORE_TABLE_STATE_H_
#define STRUX_TABLESTORE_TABLE_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/tablestore.h"

namespace strux::tablestore {

inline constexpr int kAreaCount = 250;
// The work area create_table_from reads the structure table in; no
// selection reaches it.
inline constexpr int kAuxiliaryArea = 0;
inline constexpr uint8_t kReadWrite = 2;
// The most bytes one read or write moves: its count is 16 bits.
inline constexpr size_t kMaxTransfer = 0xFFFF;
// Temporary names: "~", seven letters and digits drawn at random, ".TMP",
// beside the file they stand for; a name taken is drawn again, so many
// times that only a file system refusing every name stops a run.
inline constexpr int kTemporaryNameSymbols = 7;
inline constexpr int kTemporaryDraws = 1000;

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
  platform::Handle handle = platform::kNoHandle;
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
  // The field each name a replace gave was found to be, by the name's exact
  // bytes, for the few names a run of replaces gives record after record:
  // the fields do not change while the table is open.
  struct FieldLookup {
    std::string name;
    std::size_t index;
  };
  std::vector<FieldLookup> lookups;
  // The lookup looked at first: the one after the latest found, since the
  // replaces of a record come in the same order record after record.
  std::size_t next_lookup = 0;
  dbf::HeaderBytes disk_header{};  // the header as the file holds it
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  uint32_t record_count = 0;
  uint32_t current = 1;  // record_count + 1: at the end, no record
  // The current record's bytes, and one byte more, where the end mark goes
  // when the last record and the end mark are written together. A new
  // table's is filled at its first append.
  std::unique_ptr<uint8_t[]> record;
  bool header_changed = false;
  bool record_changed = false;
  Placement placement;  // pending for a new table until it is closed
};

// A work area's table lives on the heap only while it is open, so the store
// itself stays small: a reset touches a few pages, not every area's table.
using Slot = std::unique_ptr<Table>;

struct Store {
  int current = 1;
  // The caller's place at the last operation: close_all reports with it.
  Where last_where{"", 0};
  // Once the disk-full question has been answered by ending the run, the
  // closes that follow give up a write that comes up short without asking
  // again.
  bool disk_full_declined = false;
  // Last, so that the reset at start writes the store's first page (with
  // the cells above) before it reads a slot: a page of the program's data
  // first read is mapped from the file and faults again at its first
  // write.
  std::array<Slot, kAreaCount + 1> areas;
};

// The one store of the process, made before any code runs, so that an
// operation finds it without a check.
extern Store process_store;
inline Store& store() { return process_store; }

inline Slot& current_area() { return store().areas[store().current]; }

inline uint64_t record_position(const Table& table, uint64_t number) {
  return table.header_length + (number - 1) * table.record_length;
}

// `name` with ".DBF" added when its last path component has no extension.
std::string with_default_extension(const std::string& name);
// The memo file's name for a table's: its extension replaced by ".DBT".
std::string memo_name_for(const std::string& table_name);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLE_STATE_H_
