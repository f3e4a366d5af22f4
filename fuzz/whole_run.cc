// A whole run of the tool in-process on the in-memory platform, with an
// arbitrary definition file.
//
// Input: one option byte, one byte for a limit, up to seven keys, then the
// bytes of T.DDF. Options: bits 0-2 the number of keys that follow; bit 3 a
// table T.DBF and memo file T.DBT exist beforehand; bit 4 that table is
// read-only; bit 5 files may grow to 64 + 16 x the limit byte only (a full
// disk); bit 6 only 1 + the limit byte modulo 4 files may be open at once.
//
// After every run: nothing is open; a run that exits with 0 shows the
// finished message and leaves a well-formed table (and memo file when it has
// a memo field) and nothing else; any other run leaves the existing files
// of the table's names as they were.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tests/support/screen_rows.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::fuzz {
namespace {

const std::string kOldTable = std::string("\x03\x7E\x01\x01", 4) +
                              std::string(28, '\0') + "not a real table";
const std::string kOldMemo = "an old memo file";

}  // namespace

void whole_run(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view head = take_front(input, 2);
  const uint8_t options = head.empty() ? 0 : static_cast<uint8_t>(head[0]);
  const uint8_t limit = head.size() < 2 ? 0 : static_cast<uint8_t>(head[1]);
  const std::string_view keys = take_front(input, options & 7);
  const bool old_files = (options & 8) != 0;

  Sandbox sandbox;
  platform::MemoryPlatform& files = sandbox.files();
  files.write_file("T.DDF", input);
  if (old_files) {
    files.write_file("T.DBF", kOldTable, (options & 16) != 0);
    files.write_file("T.DBT", kOldMemo);
  }
  if (options & 32) files.set_file_size_limit(64u + 16u * limit);
  if (options & 64) files.set_handle_limit(1 + limit % 4);
  sandbox.keys().type(keys);

  const int code = tool::run({"t"});

  STRUX_FUZZ_REQUIRE(files.open_handle_count() == 0);
  const std::optional<std::string> table = files.file_contents("T.DBF");
  const std::optional<std::string> memo = files.file_contents("T.DBT");
  std::set<std::string> allowed = {"T.DDF", "T.DBF", "T.DBT"};
  if (code == 0) {
    const std::string status = test_support::row_text(tool::kStatusRow);
    STRUX_FUZZ_REQUIRE(status == "STRUX finished, T.DBF created.", status);
    STRUX_FUZZ_REQUIRE(table.has_value());
    if (check_new_table(*table, true)) {
      STRUX_FUZZ_REQUIRE(memo.has_value());
      check_memo_block(*memo);
    } else if (old_files) {
      STRUX_FUZZ_REQUIRE(memo == kOldMemo, "the memo file was touched");
    } else {
      STRUX_FUZZ_REQUIRE(!memo.has_value(), "a memo file without memo field");
    }
  } else {
    const std::optional<std::string> old_table =
        old_files ? std::optional(kOldTable) : std::nullopt;
    const std::optional<std::string> old_memo =
        old_files ? std::optional(kOldMemo) : std::nullopt;
    STRUX_FUZZ_REQUIRE(table == old_table, "a failed run touched T.DBF");
    STRUX_FUZZ_REQUIRE(memo == old_memo, "a failed run touched T.DBT");
  }
  for (const std::string& name : files.list_directory("")) {
    STRUX_FUZZ_REQUIRE(
        allowed.contains(name) || (code != 0 && is_structure_table_name(name)),
        "left behind: " + name);
  }
}

}  // namespace strux::fuzz
