#include "tablestore/tablestore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/reports.h"
#include "tablestore/structure_rule.h"
#include "tablestore/table_reader.h"
#include "tablestore/table_state.h"
#include "tablestore/table_writer.h"

namespace strux::tablestore {

static_assert(kMostFields == int32_t(dbf::kMaxFieldCount));

constinit Store process_store;

std::string with_default_extension(const std::string& name) {
  if (name.find('.', platform::last_component_start(name)) !=
      std::string::npos) {
    return name;
  }
  return name + ".DBF";
}

std::string memo_name_for(const std::string& table_name) {
  const size_t dot = table_name.rfind('.');
  if (dot == std::string::npos ||
      dot < platform::last_component_start(table_name)) {
    return table_name + ".DBT";
  }
  return table_name.substr(0, dot) + ".DBT";
}

namespace {

using platform::Handle;
using platform::kNoHandle;
namespace dos = platform::dos;

void close_area(int area, Where where) {
  Slot& slot = store().areas[area];
  if (!slot) return;
  Table table = std::move(*slot);
  slot.reset();
  finish(table, where);
}

// Reads the structure table `name` in the auxiliary work area. False when
// the open is to be tried again.
bool read_structure(const std::string& name, Where where,
                    std::vector<RequestedField>* fields) {
  Table table;
  std::optional<FileReader> reader;
  const Loaded loaded = load_table(name, false, &table, &reader);
  if (loaded.code != dos::kOk || loaded.malformed) {
    report_load_failure(loaded, name, where);
    return false;
  }
  Slot& auxiliary = store().areas[kAuxiliaryArea];
  auxiliary = std::make_unique<Table>(std::move(table));
  const Field* columns[4] = {};
  if (!find_structure_columns(*auxiliary, columns)) {
    error_report(where, "not a structure table " + name);
  }
  fields->clear();
  // Room for the fields a table can hold, taken at once: the header's count
  // is not trusted beyond that, since the records it counts may not be there.
  fields->reserve(std::min<std::size_t>(auxiliary->record_count,
                                        std::size_t(kMostFields) + 1));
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
    read_requested_field(record, columns, &fields->emplace_back());
  }
  close_area(kAuxiliaryArea, where);
  return true;
}

// Creates the new table (and its memo file) under temporary names and
// leaves it open in the current work area. False when the creation is to be
// tried again.
bool make_table(const std::string& name, std::vector<Field>&& fields,
                Where where) {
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
  Slot& area = current_area();
  area = std::make_unique<Table>(new_table(
      name, handle, has_memo ? dbf::kVersionWithMemo : dbf::kVersionPlain,
      std::move(fields)));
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

Table* current_table() { return current_area().get(); }

// The table of the current work area, for an operation at `where`, which
// the store's reports quote from now on.
Table& table_at(Where where) {
  Store& the_store = store();
  the_store.last_where = where;
  Table* table = the_store.areas[the_store.current].get();
  if (table == nullptr) [[unlikely]] {
    error_report(where, "database required");
  }
  return *table;
}

// The names a table's lookups keep at most.
constexpr std::size_t kKeptLookups = 8;

// Whether two names of `n` bytes, 4 to 16, are the same bytes: compared as
// two words each that may overlap, without a call.
template <typename Word>
inline bool same_two_words(const char* a, const char* b, std::size_t n) {
  Word a_head = 0;
  Word b_head = 0;
  Word a_tail = 0;
  Word b_tail = 0;
  std::memcpy(&a_head, a, sizeof(Word));
  std::memcpy(&b_head, b, sizeof(Word));
  std::memcpy(&a_tail, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b_tail, b + n - sizeof(Word), sizeof(Word));
  return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
}
inline bool same_words(const char* a, const char* b, std::size_t n) {
  return n >= 8 ? same_two_words<uint64_t>(a, b, n)
                : same_two_words<uint32_t>(a, b, n);
}

// Whether two field names are the same bytes.
bool same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 4 && n <= 16) return same_words(a.data(), b.data(), n);
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// The field a kept lookup gives for `name`, looked at from the one after
// the latest found, since the replaces of a record come in the same order
// record after record; nullptr when no kept lookup has that name.
Field* kept_field(Table& table, std::string_view name) {
  const std::size_t kept = table.lookups.size();
  std::size_t at = table.next_lookup < kept ? table.next_lookup : 0;
  for (std::size_t tried = 0; tried < kept; ++tried) {
    const Table::FieldLookup& lookup = table.lookups[at];
    if (same_name(lookup.name, name)) {
      table.next_lookup = at + 1 < kept ? at + 1 : 0;
      return &table.fields[lookup.index];
    }
    if (++at == kept) at = 0;
  }
  return nullptr;
}

// The field of that name, looked for without regard to case and kept among
// the table's lookups while there is room.
Field& look_up_field(Table& table, std::string_view name, Where where) {
  const auto found = std::find_if(
      table.fields.begin(), table.fields.end(), [&](const Field& field) {
        return platform::dos_names_equal(field.name, name);
      });
  if (found == table.fields.end()) {
    error_report(where, "field " + std::string(name) + " not found");
  }
  if (table.lookups.size() < kKeptLookups) {
    table.lookups.push_back(
        {std::string(name), std::size_t(found - table.fields.begin())});
    table.next_lookup = 0;
  }
  return *found;
}

// The field of the current record of `table` to replace; nullptr at the end
// of the table, where there is no record.
Field* field_to_replace(Table& table, std::string_view name, char type,
                        Where where) {
  Field* found = kept_field(table, name);
  if (found == nullptr) found = &look_up_field(table, name, where);
  if (found->type != type) error_report(where, "data type mismatch");
  if (table.current > table.record_count) return nullptr;
  table.record_changed = true;
  return found;
}

// The field a replace of `name` by a value of `type` reaches in `table` as
// a run of records gives it, found without a call: the kept lookup after
// the one before it has the name's bytes (4 to 16 of them), the field is of
// that type and a record is current. nullptr for every other case (no
// table among them), which a replace leaves to field_to_replace.
inline Field* field_at_hand(Table* table, std::string_view name, char type) {
  if (table == nullptr) return nullptr;
  const Table::FieldLookup* const end =
      table->lookups.data() + table->lookups.size();
  const Table::FieldLookup* const next =
      table->lookups.data() + table->next_lookup;
  const std::size_t n = name.size();
  if (next >= end || next->name.size() != n || n < 4 || n > 16 ||
      !same_words(next->name.data(), name.data(), n)) {
    return nullptr;
  }
  Field* found = &table->fields[next->index];
  if (found->type != type || table->current > table->record_count) {
    return nullptr;
  }
  table->next_lookup = next + 1 < end ? table->next_lookup + 1 : 0;
  table->record_changed = true;
  return found;
}

// The replaces in full, for what field_at_hand leaves to them: apart, so
// that a replace that finds its field at hand saves nothing for these.
[[gnu::noinline]] void replace_character_apart(std::string_view field,
                                               std::string_view value,
                                               Where where) {
  Table& table = table_at(where);
  Field* target = field_to_replace(table, field, dbf::kCharacter, where);
  if (target == nullptr) return;
  dbf::encode_character(value, &table.record[target->offset], target->length);
}

[[noreturn, gnu::noinline]] void numeric_overflow(Where where);

[[gnu::noinline]] void replace_number_apart(std::string_view field,
                                            double value, Where where) {
  Table& table = table_at(where);
  Field* target = field_to_replace(table, field, dbf::kNumeric, where);
  if (target == nullptr) return;
  if (!dbf::encode_numeric(value, target->length, target->decimals,
                           &table.record[target->offset])) {
    numeric_overflow(where);
  }
}

[[noreturn, gnu::noinline]] void numeric_overflow(Where where) {
  error_report(where, "field numeric overflow");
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
  Slot& area = current_area();
  area = std::make_unique<Table>(
      new_table(file, handle, dbf::kVersionPlain, structure_fields()));
  write_new_layout(*area, where);
}

void report_open_error(const std::string& name, uint16_t code, Where where) {
  store().last_where = where;
  open_error_report(where, with_default_extension(name), code);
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

bool area_holds_table() { return current_table() != nullptr; }

void open_table(const std::string& name, Where where) {
  store().last_where = where;
  close_area(store().current, where);
  const std::string file = with_default_extension(name);
  for (;;) {
    Table table;
    std::optional<FileReader> reader;
    const Loaded loaded = load_table(file, true, &table, &reader);
    if (loaded.code == dos::kOk && !loaded.malformed) {
      current_area() = std::make_unique<Table>(std::move(table));
      return;
    }
    // DOS refusing the open with "access denied" leaves the area empty
    // without a report.
    if (loaded.open_refused && loaded.code == dos::kAccessDenied) return;
    report_load_failure(loaded, file, where);
  }
}

void append_blank(Where where) {
  Table& table = table_at(where);
  if (table.record_changed) write_record(table, where);
  ++table.record_count;
  table.current = table.record_count;
  std::fill_n(table.record.get(), table.record_length, dbf::kBlank);
  table.record[0] = dbf::kLiveRecord;
  table.header_changed = true;
  table.record_changed = true;
}

void replace_field(std::string_view field, std::string_view value,
                   Where where) {
  Store& the_store = store();
  Table* table = the_store.areas[the_store.current].get();
  Field* target = field_at_hand(table, field, dbf::kCharacter);
  if (target == nullptr) [[unlikely]] {
    replace_character_apart(field, value, where);
    return;
  }
  the_store.last_where = where;
  dbf::encode_character(value, &table->record[target->offset], target->length);
}

void replace_field(std::string_view field, double value, Where where) {
  Store& the_store = store();
  Table* table = the_store.areas[the_store.current].get();
  Field* target = field_at_hand(table, field, dbf::kNumeric);
  if (target == nullptr) [[unlikely]] {
    replace_number_apart(field, value, where);
    return;
  }
  the_store.last_where = where;
  if (!dbf::encode_numeric(value, target->length, target->decimals,
                           &table->record[target->offset])) [[unlikely]] {
    numeric_overflow(where);
  }
}

void create_table_from(const std::string& name, const std::string& structure,
                       Where where) {
  store().last_where = where;
  close_area(store().current, where);
  const std::string table_file = with_default_extension(name);
  const std::string structure_file = with_default_extension(structure);
  for (;;) {
    std::vector<RequestedField> requested;
    if (!read_structure(structure_file, where, &requested)) continue;
    CheckedStructure checked = check_structure(requested);
    if (!checked.refusal.empty()) error_report(where, checked.refusal);
    if (make_table(table_file, std::move(checked.fields), where)) return;
  }
}

void close_all() {
  std::optional<console::RunEnd> first_end;
  for (Slot& slot : store().areas) {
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
    } catch (const console::RunEnd& end) {
      if (!first_end) first_end = end;
    }
  }
  if (first_end) throw *first_end;
}

void reset() { store() = Store{}; }

}  // namespace strux::tablestore
