// Module C_FLINEC. FLINECOUNT makes no DOS request of its own: it is built
// from FTELL, FEOF, FSEEK, FLOCATE and _NEWLINE, found by name as any caller
// of the library would find them (once, on the first count), and keeps
// nothing of a count between calls.
#include "extlib/c_flinec.h"

#include <string>

#include "extlib/families.h"

namespace strux::extlib {

namespace {

const FunctionEntry kFlinecFunctions[] = {
    {"FLINECOUNT", FLINECOUNT},
};

// The functions a count is built from. A count runs them once per line, so
// their names are looked up only once.
namespace by_name {
const NamedFunction FTELL{"FTELL"};
const NamedFunction FEOF{"FEOF"};
const NamedFunction NEWLINE{"_NEWLINE"};
const NamedFunction FLOCATE{"FLOCATE"};
const NamedFunction FSEEK{"FSEEK"};
}  // namespace by_name

}  // namespace

// Each search starts where the last line end was found, one byte on, so a
// line longer than a search block is simply searched over several blocks.
// The closing FSEEK puts the position back and, by succeeding, leaves the
// last-error cell at 0 after a search that was stopped or failed.
void FLINECOUNT(Call& call) {
  const Item handle_only[] = {Item::integer(call.arg_int(1))};
  int32_t count = 0;
  const int32_t entry_position = by_name::FTELL(handle_only).whole();
  if (entry_position == -1) {
    call.return_integer(count);
    return;
  }
  // The search text is set anew from _NEWLINE for every line.
  Item search[] = {handle_only[0], Item::text(std::string(1, '\0'))};
  const Item step_on[] = {handle_only[0], Item::integer(1), Item::integer(1)};
  while (!by_name::FEOF(handle_only).truth()) {
    const int32_t line_end = by_name::NEWLINE({}).whole();
    search[1].bytes()[0] = static_cast<char>(line_end);
    const int32_t found = by_name::FLOCATE(search).whole();
    if (found <= -1) break;
    ++count;
    by_name::FSEEK(step_on);
  }
  const Item back[] = {handle_only[0], Item::integer(entry_position)};
  by_name::FSEEK(back);
  call.return_integer(count);
}

std::span<const FunctionEntry> flinec_functions() { return kFlinecFunctions; }

}  // namespace strux::extlib
