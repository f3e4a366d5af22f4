// The names of the tool's files: the table named after the definition file
// (DBFNAME), and the temporary structure table (GENFNAME).
#include <cstdint>
#include <string>

#include "console/console.h"
#include "extlib/files.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

// RANDOM draws one of 32,768 numbers, so there are as many names. With d
// draws and only k names free, all of them miss with a chance of about
// exp(-d k / 32,768): 16 draws per name leave a directory with a single
// free name a chance of about 1 in 9 million to be taken for full, and
// two free names far less. A directory where every name exists costs that
// many lookups of a name that exists, and then the run ends.
constexpr int32_t kNames = 32768;
constexpr int32_t kMostDraws = 16 * kNames;

}  // namespace

std::string DBFNAME(extlib::Item SDDF) {
  std::string& name = SDDF.value().bytes();
  name = lib::UPPER({SDDF}).bytes();
  std::size_t dot = name.find('.', platform::last_component_start(name));
  std::string SDBF;
  if (dot == std::string::npos) {
    SDBF = name + ".DBF";
    name += ".DDF";
  } else {
    SDBF = name.substr(0, dot + 1) + "DBF";
  }
  return SDBF;
}

std::string completed_table_name(const std::string& typed) {
  std::string name = lib::UPPER({text(typed)}).bytes();
  if (name.find('.', platform::last_component_start(name)) ==
      std::string::npos) {
    name += ".DBF";
  }
  return name;
}

std::string GENFNAME(uint16_t* claim_code) {
  if (claim_code != nullptr) *claim_code = platform::dos::kOk;
  for (int32_t draw = 0; draw < kMostDraws; ++draw) {
    console::check_control_keys();
    std::string digits = lib::RANDOM({}).number_text(7, 0);
    digits.erase(0, digits.find_first_not_of(' '));
    extlib::Item s = lib::UNTRIM({text("t" + digits), number(8)});
    s = lib::TRAILCHAR({s, text("_")});
    std::string SUNIQUEFIL = s.bytes() + ".DBF";
    if (lib::ISFILE({text(SUNIQUEFIL)}).truth()) continue;
    // Claim the name before handing it out: a run started at the same moment
    // draws the same numbers, and must find this name taken.
    const uint16_t code = extlib::claim_file_name(SUNIQUEFIL);
    if (code == platform::dos::kFileExists) continue;
    // A name the run could not claim (no room for a file, no descriptor to
    // spare) is no name of the run's: the caller is told, and never uses it.
    if (claim_code != nullptr) *claim_code = code;
    return SUNIQUEFIL;
  }
  ERROROUT("STRUX ERROR: no free temporary file name",
           platform::dos::kFileExists);
}

}  // namespace strux::tool
