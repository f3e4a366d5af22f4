// Module C_FLINEC. FLINECOUNT makes no DOS request of its own: it is built
// from FTELL, FEOF, FSEEK, FLOCATE and _NEWLINE, called by name as any
// caller of the library would, and keeps nothing between calls.
#include "extlib/c_flinec.h"

#include <string>

#include "extlib/families.h"

namespace strux::extlib {

namespace {

const FunctionEntry kFlinecFunctions[] = {
    {"FLINECOUNT", FLINECOUNT},
};

}  // namespace

// Each search starts where the last line end was found, one byte on, so a
// line longer than a search block is simply searched over several blocks.
// The closing FSEEK puts the position back and, by succeeding, leaves the
// last-error cell at 0 after a search that was stopped or failed.
void FLINECOUNT(Call& call) {
  const Item handle = Item::integer(call.arg_int(1));
  int32_t count = 0;
  const int32_t entry_position = extlib::call("FTELL", {handle}).whole();
  if (entry_position == -1) {
    call.return_integer(count);
    return;
  }
  while (!extlib::call("FEOF", {handle}).truth()) {
    const int32_t line_end = extlib::call("_NEWLINE", {}).whole();
    const Item text = Item::text(std::string(1, static_cast<char>(line_end)));
    const int32_t found = extlib::call("FLOCATE", {handle, text}).whole();
    if (found <= -1) break;
    ++count;
    extlib::call("FSEEK", {handle, Item::integer(1), Item::integer(1)});
  }
  extlib::call("FSEEK", {handle, Item::integer(entry_position)});
  call.return_integer(count);
}

std::span<const FunctionEntry> flinec_functions() { return kFlinecFunctions; }

}  // namespace strux::extlib
