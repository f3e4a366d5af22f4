// The definition reading path over arbitrary bytes: the line count, then the
// driver's read loop with the line step on every line that is not blank.
//
// Input: one option byte (bit 0: LF as the line end; bit 1: count and read
// from the offset the second byte gives, modulo the file size), then the
// bytes of the definition file.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/run_end.h"
#include "extlib/conventions.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "tests/support/screen_rows.h"
#include "tool/strux.h"

namespace strux::fuzz {
namespace {

using extlib::Item;

constexpr std::size_t kLineMaximum = 512;

int32_t whole(const Item& item) {
  return item.value().is_number() ? item.value().whole() : 0;
}

bool is_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An accepted line left a name of 1-10 name characters, a type letter and
// the fixed length of D, L and M.
void check_entry(const tool::RunState& state) {
  const auto at = static_cast<std::size_t>(state.II - 1);
  STRUX_FUZZ_REQUIRE(state.AFLDNAME.elements().size() > at);
  const std::string name(state.AFLDNAME.elements()[at].bytes());
  STRUX_FUZZ_REQUIRE(!name.empty() && name.size() <= 10, name);
  STRUX_FUZZ_REQUIRE(std::all_of(name.begin(), name.end(), is_name_character),
                     name);
  const std::string type(state.AFLDTYPE.elements()[at].bytes());
  STRUX_FUZZ_REQUIRE(type.size() == 1 && std::string_view("CNLDM").find(type) !=
                                             std::string_view::npos,
                     type);
  const double length = state.AFLDLEN.elements()[at].number();
  const double decimals = state.AFLDDEC.elements()[at].number();
  if (type == "D") STRUX_FUZZ_REQUIRE(length == 8 && decimals == 0);
  if (type == "L") STRUX_FUZZ_REQUIRE(length == 1 && decimals == 0);
  if (type == "M") STRUX_FUZZ_REQUIRE(length == 10 && decimals == 0);
}

}  // namespace

void definition_reading(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view options = take_front(input, 2);
  const bool line_feed = !options.empty() && (options[0] & 1) != 0;
  const bool from_middle = !options.empty() && (options[0] & 2) != 0;
  const std::string file(input);
  const uint32_t start = from_middle && options.size() > 1 && !file.empty()
                             ? static_cast<uint8_t>(options[1]) % file.size()
                             : 0;

  Sandbox sandbox;
  STRUX_FUZZ_REQUIRE(sandbox.files().write_file("F.DDF", file));
  if (line_feed) extlib::call("_NEWLINE", {Item::integer(10)});
  const char line_end = line_feed ? '\n' : '\r';

  tool::RunState state;
  state.FHDDF = extlib::call("FOPEN", {Item::text("F.DDF")});
  STRUX_FUZZ_REQUIRE(whole(state.FHDDF) >= 0);
  state.ddf_open = true;
  if (start != 0) {
    extlib::call("FSEEK", {state.FHDDF, Item::integer(int32_t(start))});
  }

  // The count is the number of line-end bytes from the position on, and the
  // position is where it was.
  state.INUMFLDS = whole(extlib::call("FLINECOUNT", {state.FHDDF}));
  const auto expected = std::count(file.begin() + start, file.end(), line_end);
  STRUX_FUZZ_REQUIRE(state.INUMFLDS == expected,
                     std::to_string(state.INUMFLDS) + " counted, " +
                         std::to_string(expected) + " in the file");
  STRUX_FUZZ_REQUIRE(whole(extlib::call("FTELL", {state.FHDDF})) ==
                     int32_t(start));

  const std::size_t entries = std::clamp(state.INUMFLDS, 1, 4096);
  state.AFLDNAME = Item::array(entries);
  state.AFLDTYPE = Item::array(entries);
  state.AFLDLEN = Item::array(entries);
  state.AFLDDEC = Item::array(entries);

  // Every read takes at least one byte until the end, so the loop ends
  // within one pass per byte.
  int32_t position = int32_t(start);
  for (std::size_t pass = 0; state.ddf_open; ++pass) {
    STRUX_FUZZ_REQUIRE(pass <= file.size() - start, "the read loop runs on");
    if (extlib::call("FEOF", {state.FHDDF}).truth()) break;
    state.SBUFFER = extlib::call("FREADLINE", {state.FHDDF});
    STRUX_FUZZ_REQUIRE(extlib::last_error() == 0);
    const std::string& line = state.SBUFFER.bytes();
    STRUX_FUZZ_REQUIRE(line.size() <= kLineMaximum);
    STRUX_FUZZ_REQUIRE(line.find_first_of(std::string_view("\0\n\r\x1A", 4)) ==
                           std::string::npos,
                       "a line holds a line end, a Ctrl-Z or a NUL");
    const int32_t now = whole(extlib::call("FTELL", {state.FHDDF}));
    STRUX_FUZZ_REQUIRE(now > position && now <= int32_t(file.size()));
    position = now;
    // Unlike the driver, go on after a blank line, so that every line of
    // the input reaches the line step.
    if (tool::is_blank(line)) continue;
    try {
      tool::line_step(state);
    } catch (const console::RunEnd& end) {
      // A rejected line: the file is closed and the status line says why.
      STRUX_FUZZ_REQUIRE(end.exit_code == 1);
      STRUX_FUZZ_REQUIRE(!state.ddf_open);
      const std::string status = test_support::row_text(tool::kStatusRow);
      STRUX_FUZZ_REQUIRE(status.starts_with("STRUX ERROR: invalid "), status);
      break;
    }
    check_entry(state);
    ++state.II;
  }
  if (state.ddf_open) extlib::call("FCLOSE", {state.FHDDF});
  STRUX_FUZZ_REQUIRE(sandbox.files().open_handle_count() == 0);
}

}  // namespace strux::fuzz
