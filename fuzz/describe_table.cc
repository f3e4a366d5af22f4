// strux --describe in-process on the in-memory platform, over arbitrary
// table file bytes, and strux again on the definition it writes.
//
// Input: one option byte, then the bytes of the table. Options: bit 0 the
// table is read-only; bit 1 it is named t.dbf (found as T.DBF in any case);
// bit 2 the first read of the run fails with 30 (read fault); bit 3 no file
// may be open at once, so the open fails with 4.
//
// After every run: nothing is open, the table is as it was and no other
// file is there, and no screen row was written. A run that exits with 0
// wrote definition lines and no message, and strux makes from them a table
// of the same fields (upper-cased names), byte for byte as the store writes
// it; any other run wrote one message on standard error and no line on
// standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_rows.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_names.h"
#include "platform/fault_platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/table_layout.h"
#include "tests/support/dbf_bytes.h"
#include "tool/run.h"

namespace strux::fuzz {
namespace {

namespace dbf = tablestore::dbf;

bool no_row_written() {
  for (uint16_t row = 0; row < console::state().rows; ++row) {
    if (console::row_written(console::row_cells(console::state(), row))) {
      return false;
    }
  }
  return true;
}

// The fields of the table the definition of `table` must give: the fields
// of its layout, their names upper-cased, as the store writes them.
std::vector<test_support::TableField> fields_of(const std::string& table) {
  const tablestore::TableLayout layout = tablestore::read_table_layout(
      {reinterpret_cast<const uint8_t*>(table.data()), table.size()});
  STRUX_FUZZ_REQUIRE(layout.fault.empty(), "described: " + layout.fault);
  std::vector<test_support::TableField> fields;
  for (const dbf::Descriptor& field : layout.fields) {
    std::string name = field.name;
    for (char& c : name) c = platform::dos_upper(c);
    const bool numeric = field.type == dbf::kNumeric;
    fields.push_back(
        {name, field.type, field.length, numeric ? int(field.decimals) : 0});
  }
  return fields;
}

}  // namespace

void describe_table(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view head = take_front(input, 1);
  const uint8_t options = head.empty() ? 0 : static_cast<uint8_t>(head[0]);
  const std::string name = (options & 2) != 0 ? "t.dbf" : "T.DBF";

  Sandbox sandbox;
  platform::MemoryPlatform& files = sandbox.files();
  files.write_file(name, input, (options & 1) != 0);
  platform::FaultPlatform faults(&files);
  if ((options & 4) != 0) {
    faults.fail(platform::Service::kRead, 1, platform::dos::kReadFault);
  }
  if ((options & 8) != 0) files.set_handle_limit(0);
  platform::set_current(&faults);
  int code = 0;
  {
    QuietStandardError quiet;
    code = tool::run({"--describe", "t"});
  }
  platform::set_current(&files);
  files.set_handle_limit(250);

  STRUX_FUZZ_REQUIRE(files.open_handle_count() == 0);
  STRUX_FUZZ_REQUIRE(files.file_contents(name) == std::string(input),
                     "the table was written");
  STRUX_FUZZ_REQUIRE(files.list_directory("") == std::vector<std::string>{name},
                     "another file was made");
  STRUX_FUZZ_REQUIRE(no_row_written(), "a screen row was written");
  const std::vector<std::string> lines = console::lines_written();
  const std::vector<std::string> errors = console::error_lines_written();
  if (code != 0) {
    STRUX_FUZZ_REQUIRE(code == 1 || code == 4 || code == 11 || code == 30,
                       std::to_string(code));
    STRUX_FUZZ_REQUIRE(lines.empty(), "a line on standard output");
    STRUX_FUZZ_REQUIRE(errors.size() == 1);
    STRUX_FUZZ_REQUIRE(
        errors[0].starts_with("STRUX ERROR: ") &&
            errors[0].find(" T.DBF") != std::string::npos &&
            errors[0].ends_with(" (" + std::to_string(code) + ")"),
        errors[0]);
    return;
  }
  STRUX_FUZZ_REQUIRE((options & 12) == 0, "a failed call went unseen");
  STRUX_FUZZ_REQUIRE(errors.empty(), (errors.empty() ? "" : errors[0]));

  // The definition, made into a table again.
  std::string definition;
  for (const std::string& line : lines) definition += line + "\r\n";
  files.write_file("R.DDF", definition);
  STRUX_FUZZ_REQUIRE(tool::run({"r"}) == 0, definition);
  const std::optional<std::string> again = files.file_contents("R.DBF");
  STRUX_FUZZ_REQUIRE(again.has_value());
  const std::vector<test_support::TableField> fields =
      fields_of(std::string(input));
  STRUX_FUZZ_REQUIRE(*again == test_support::table_bytes(fields, files.date()),
                     definition);
  STRUX_FUZZ_REQUIRE(check_new_table(*again, true) ==
                     files.file_contents("R.DBT").has_value());
}

}  // namespace strux::fuzz
