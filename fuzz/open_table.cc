// open_table over arbitrary table file bytes, and what the generation
// sequence does with an open table: append a record and fill it, or make a
// new table with the file as its structure table.
//
// Input: one option byte, then the bytes of S.DBF. Options: bit 0 append a
// blank record and replace the four structure fields; bit 1 make NEW.DBF
// from S.DBF with create_table_from. No key is ever pressed, so every
// question is answered by the end of input.
//
// After every input: nothing is open; a table that was only read is left as
// it was; a new table made without a report is well-formed.
#include <optional>
#include <string>
#include <string_view>

#include "console/run_end.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "tablestore/tablestore.h"

namespace strux::fuzz {
namespace {

constexpr tablestore::Where kAt{"FUZZ", 1};

// Runs one store operation; a report that ends the run comes back as its
// exit code, which is never 0.
template <typename Operation>
std::optional<int> report_of(Operation operation) {
  try {
    operation();
  } catch (const console::RunEnd& end) {
    STRUX_FUZZ_REQUIRE(end.exit_code != 0);
    return end.exit_code;
  }
  return std::nullopt;
}

}  // namespace

void open_table(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view head = take_front(input, 1);
  const uint8_t options = head.empty() ? 0 : static_cast<uint8_t>(head[0]);
  const std::string original(input);

  Sandbox sandbox;
  platform::MemoryPlatform& files = sandbox.files();
  files.write_file("S.DBF", original);
  // A record count from the input can put the next record far out; a
  // smaller disk makes that the disk-full question without the megabytes.
  files.set_file_size_limit(1u << 20);

  // Opened and closed again: the file is unchanged.
  std::optional<int> report = report_of([] {
    tablestore::open_table("S.DBF", kAt);
    tablestore::close_table(kAt);
  });
  if (!report) report = report_of(tablestore::close_all);
  STRUX_FUZZ_REQUIRE(files.open_handle_count() == 0);
  STRUX_FUZZ_REQUIRE(files.file_contents("S.DBF") == original,
                     "a table only read was changed");

  if (!report && (options & 1) != 0) {
    report_of([] {
      tablestore::open_table("S.DBF", kAt);
      tablestore::append_blank(kAt);
      tablestore::replace_field("FIELD_NAME", "NAME", kAt);
      tablestore::replace_field("FIELD_TYPE", "C", kAt);
      tablestore::replace_field("FIELD_LEN", 12.0, kAt);
      tablestore::replace_field("FIELD_DEC", 0.0, kAt);
      tablestore::close_table(kAt);
    });
    report_of(tablestore::close_all);
    STRUX_FUZZ_REQUIRE(files.open_handle_count() == 0);
  }

  if (!report && (options & 2) != 0) {
    const std::optional<int> made = report_of([] {
      tablestore::select_free_area();
      tablestore::create_table_from("NEW.DBF", "S.DBF", kAt);
      tablestore::close_table(kAt);
    });
    report_of(tablestore::close_all);
    STRUX_FUZZ_REQUIRE(files.open_handle_count() == 0);
    const std::optional<std::string> table = files.file_contents("NEW.DBF");
    const std::optional<std::string> memo = files.file_contents("NEW.DBT");
    if (made) {
      STRUX_FUZZ_REQUIRE(!table && !memo, "a refused table left a file");
    } else {
      STRUX_FUZZ_REQUIRE(table.has_value());
      if (check_new_table(*table, false)) {
        STRUX_FUZZ_REQUIRE(memo.has_value());
        check_memo_block(*memo);
      } else {
        STRUX_FUZZ_REQUIRE(!memo.has_value());
      }
    }
  }
}

}  // namespace strux::fuzz
