// The name derivation over arbitrary definition file names: DBFNAME, and
// the lookup of the names it gives on a file system that holds a few files
// and directories.
//
// Input: the bytes of the name as typed on the command line.
#include <string>
#include <string_view>

#include "extlib/conventions.h"
#include "fuzz/fuzz_support.h"
#include "tool/strux.h"

namespace strux::fuzz {
namespace {

using extlib::Item;

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// The name may be opened, or refused with a DOS code; either way nothing
// stays open.
void look_up(const std::string& name) {
  extlib::call("ISFILE", {Item::text(name)});
  const Item handle = extlib::call("FOPEN", {Item::text(name)});
  const int32_t number = handle.value().whole();
  if (number == -1) {
    STRUX_FUZZ_REQUIRE(extlib::last_error() != 0, name);
  } else {
    STRUX_FUZZ_REQUIRE(number >= 0, name);
    extlib::call("FCLOSE", {handle});
  }
}

}  // namespace

void table_name(const uint8_t* data, std::size_t size) {
  const std::string typed(reinterpret_cast<const char*>(data), size);
  Sandbox sandbox;
  sandbox.files().write_file("CUST.DDF", "name#c#10\r\n");
  sandbox.files().write_file("MY.DIR/CUST.DDF", "name#c#10\r\n");
  sandbox.files().write_file("A.B.C", "");
  sandbox.files().make_directory("DATA");

  Item SDDFNAME = Item::text(typed);
  const std::string SDBFNAME = tool::DBFNAME(Item::reference(&SDDFNAME));
  const std::string& completed = SDDFNAME.bytes();

  // Only a dot in the last path component starts the extension.
  const std::string typed_upper = upper(typed);
  std::size_t component = typed_upper.find_last_of("/\\:");
  component = component == std::string::npos ? 0 : component + 1;
  const std::size_t dot = typed_upper.find('.', component);
  if (dot == std::string::npos) {
    STRUX_FUZZ_REQUIRE(completed == typed_upper + ".DDF", completed);
    STRUX_FUZZ_REQUIRE(SDBFNAME == typed_upper + ".DBF", SDBFNAME);
  } else {
    STRUX_FUZZ_REQUIRE(completed == typed_upper, completed);
    STRUX_FUZZ_REQUIRE(SDBFNAME == typed_upper.substr(0, dot + 1) + "DBF",
                       SDBFNAME);
  }

  look_up(completed);
  look_up(SDBFNAME);
  STRUX_FUZZ_REQUIRE(sandbox.files().open_handle_count() == 0);
}

}  // namespace strux::fuzz
