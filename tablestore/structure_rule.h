// The structure rule: the four fields of every structure table, a structure
// table's record read as the field it asks for, and the check that turns the
// fields asked for into the fields of the new table, or refuses the
// first one the layout cannot hold. Pure: no file, no screen.
#ifndef STRUX_TABLESTORE_STRUCTURE_RULE_H_
#define STRUX_TABLESTORE_STRUCTURE_RULE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/dbf_format.h"
#include "tablestore/table_state.h"

namespace strux::tablestore {

// FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3, FIELD_DEC N 3, each at
// its offset in the record.
const std::vector<Field>& structure_fields();

// One field as a structure table's record asks for it, before the checks.
struct RequestedField {
  std::string name;
  char type;
  int64_t length;
  int64_t decimals;
};

// The field a structure table's record asks for, into `*field` (in its
// place in a list, so that nothing is moved); `columns` are the record's
// FIELD_NAME, FIELD_TYPE, FIELD_LEN and FIELD_DEC in that order. The name is
// cut at its first blank and to 10 bytes and upper-cased, as is the type
// letter; the numbers are read as whole numbers.
void read_requested_field(const uint8_t* record, const Field* const columns[4],
                          RequestedField* field);

// The fields of a new table with the fields asked for, in order, each at
// its offset in the record; or, for the first field the layout cannot hold,
// the refusal naming it ("field PRICE length over 255"), with `fields`
// holding the fields before it.
struct CheckedStructure {
  std::vector<Field> fields;
  std::string refusal;  // empty when every field fits
};
CheckedStructure check_structure(const std::vector<RequestedField>& requested);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_STRUCTURE_RULE_H_
