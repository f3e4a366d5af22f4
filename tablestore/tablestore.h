// The table store: numbered work areas holding open tables, the seven
// operations the generation sequence uses, and the store's reports on
// screen row 0. Every operation acts on the current work area.
#ifndef STRUX_TABLESTORE_TABLESTORE_H_
#define STRUX_TABLESTORE_TABLESTORE_H_

#include <string>
#include <string_view>

namespace strux::tablestore {

// The most fields a new table can hold (2,046): its header length is 16
// bits. A structure table that asks for more is refused at
// create_table_from, whatever its fields.
inline constexpr int32_t kMostFields = 2046;

// Where the caller stands: the procedure name and step number that the
// store's reports quote ("Proc STRUX line 152, ...").
struct Where {
  const char* procedure;
  int step;
};

// The reports end the run by throwing console::RunEnd: with the DOS code
// after an open error answered N (1 when the code is 0), 39 after a
// disk-full question answered by ending the run, 1 after every other report.
// A write that stores fewer bytes than asked (header, descriptors, records,
// memo block) asks the disk-full question; continuing writes the rest.

// Closes the table in the area, then creates `name` (".DBF" added when it
// has no extension), replacing a file of that name, with the four fields
// FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3, FIELD_DEC N 3. The empty
// table stays open with the header-changed mark set.
void create_structure_table(const std::string& name, Where where);
// The open-error report for the file `name` that the caller could not make
// its own (its exclusive create failed with `code`), as create_structure_table
// gives it for a file it cannot create: returns with row 0 cleared when
// answered Y, so that the caller tries again; N ends the run with the code.
void report_open_error(const std::string& name, uint16_t code, Where where);
// Writes what the marks ask for (record, end mark and cut, header with
// today's date and the record count) and closes the table; a new table of
// create_table_from then takes its own names. Nothing when the area is empty.
void close_table(Where where);
// The lowest-numbered work area without a table becomes current.
void select_free_area();
// True when the current work area holds an open table.
bool area_holds_table();
// Closes the table in the area and opens `name` for reading and writing;
// record 1 becomes current. DOS refusing the open with 5 leaves the area
// empty without a report; a file that is not a well-formed table ends the
// run with the report "not a table <name>".
void open_table(const std::string& name, Where where);
// A blank record at the end becomes current (a changed record is written
// first). "database required" when the area is empty.
void append_blank(Where where);
// A character string into a C field, or a number into an N field, of the
// current record; the record reaches the file at the next append_blank or
// close_table. A number that does not fit leaves the field filled with "*"
// and ends the run with "field numeric overflow".
void replace_field(std::string_view field, std::string_view value, Where where);
void replace_field(std::string_view field, double value, Where where);
// Closes the table in the area, reads the structure table `structure` (one
// field per record) in the auxiliary area, and creates the table `name`
// (and its memo file when a field is of type M) with those fields, open and
// empty in the current area. A field the layout cannot hold ends the run
// with a report naming it before any file is created. The new files are
// written under temporary names and take their own names at close_table.
void create_table_from(const std::string& name, const std::string& structure,
                       Where where);

// When the run ends, by any exit: every open table is closed as close_table
// closes it; a new table that was not completed leaves its temporaries
// removed and the files of its name untouched. A report raised while
// closing is thrown once every table is closed.
void close_all();
// Back to the state at program start, forgetting every table without a
// platform call (tests; the platform the tables were opened on may be gone).
void reset();

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLESTORE_H_
