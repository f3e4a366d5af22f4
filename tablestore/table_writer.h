// The table store's writer: writes at an offset and cuts, each asking the
// disk-full question when a write comes up short; the marked writes of a
// table being closed; a new table's layout; the exclusive claim of a
// temporary name beside a file; placing a new table's temporaries under the
// names asked for, and discarding a table without writing.
#ifndef STRUX_TABLESTORE_TABLE_WRITER_H_
#define STRUX_TABLESTORE_TABLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/table_state.h"
#include "tablestore/tablestore.h"

namespace strux::tablestore {

// The disk-full question; once it has been answered by ending the run, the
// run ends again at once without asking.
void ask_disk_full(Where where);

// Creates, exclusively, a file of a name no other file has, in the directory
// of `beside`. Returns 0 with `*name` and `*handle` set, or the DOS code.
uint16_t create_temporary_beside(const std::string& beside, std::string* name,
                                 platform::Handle* handle);

// Stores the `size` bytes at `data` at file offset `at`. A write that stores
// fewer bytes (or fails, or cannot be placed) asks the disk-full question;
// continuing writes what is still missing, so the call returns only with
// every byte stored.
void write_at(FileState& file, uint64_t at, const uint8_t* data, size_t size,
              Where where);
// Ends the file at `at` (a write of 0 bytes there), unless it is known to
// end there already.
void cut_at(FileState& file, uint64_t at, Where where);
// Closes the file's handle, if any, and forgets what was known of it.
void close_file(FileState& file);

// The current record into its place in the file.
void write_record(Table& table, Where where);

// A new table's state, not yet written: the `fields`, each at its offset in
// the record as check_structure gives them, room for a record (filled at
// the first append), header-changed mark set.
Table new_table(const std::string& name, platform::Handle handle,
                uint8_t version, std::vector<Field> fields);
// Writes a new table's layout; the file then holds a well-formed empty table.
void write_new_layout(Table& table, Where where);
// What the marks ask for: the record buffer, then the end mark, the cut and
// the header with today's date and the record count.
void write_marked(Table& table, Where where);

// Gives up a table without writing: its files are closed and the
// temporaries of a new table removed, so the names asked for keep the files
// they had.
void discard(Table& table);
// close_table on `table`, already taken out of its area: the marked writes,
// the close, and a new table's temporaries placed under their names.
// Whatever ends the run on the way leaves the table closed (and a new
// table's temporaries removed).
void finish(Table& table, Where where);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLE_WRITER_H_
