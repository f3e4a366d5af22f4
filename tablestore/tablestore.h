// The table store: numbered work areas holding open tables, the seven
// operations the generation sequence uses, and the store's reports on
// screen row 0. Every operation acts on the current work area.
#ifndef STRUX_TABLESTORE_TABLESTORE_H_
#define STRUX_TABLESTORE_TABLESTORE_H_

#include <string>
#include <string_view>

namespace strux::tablestore {

// Where the caller stands: the procedure name and step number that the
// store's reports quote ("Proc STRUX line 152, ...").
struct Where {
  const char* procedure;
  int step;
};

void create_structure_table(const std::string& name, Where where);
void close_table(Where where);
void select_free_area();
void open_table(const std::string& name, Where where);
void append_blank(Where where);
// A character string into a C field, or a number into an N field.
void replace_field(std::string_view field, std::string_view value, Where where);
void replace_field(std::string_view field, double value, Where where);
void create_table_from(const std::string& name, const std::string& structure,
                       Where where);

// When the run ends, by any exit: every open table is closed as close_table
// closes it; a new table that was not completed leaves its temporaries
// removed and the files of its name untouched.
void close_all();
// Back to the state at program start (tests).
void reset();

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_TABLESTORE_H_
