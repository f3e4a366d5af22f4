// The way out of every run: whatever ends it, the store's tables and the
// definition file are closed and the exit code comes back as a value.
#include "tool/run.h"

#include <new>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/conventions.h"
#include "platform/platform.h"
#include "tablestore/tablestore.h"
#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

// Runs `step`; a run end inside it gives its code, which takes the place of
// `code` unless a code other than 0 is already set.
template <typename Step>
void run_guarded(Step step, int& code) {
  try {
    try {
      step();
    } catch (const std::bad_alloc&) {
      extlib::out_of_memory();
    }
  } catch (const console::RunEnd& end) {
    if (code == 0) code = end.exit_code;
  }
}

// Runs STRUX with the words of the command tail and closes, on every path,
// what is left open: the tables of the store and the definition file. Gives
// the exit code (before DOS keeps its low 8 bits). Never throws.
int run_and_close(RunState& state, const std::vector<std::string>& arguments) {
  int code = 0;
  run_guarded(
      [&] {
        STRUX(state, arguments);
        code = ERRORLEVEL();
      },
      code);
  run_guarded([] { tablestore::close_all(); }, code);
  if (state.ddf_open) {
    state.ddf_open = false;
    run_guarded([&] { lib::FCLOSE({state.FHDDF}); }, code);
  }
  return code;
}

}  // namespace

void reset_program_state() {
  ERRORLEVEL(0);
  extlib::reset_library_state();
  console::reset_state();
  tablestore::reset();
}

int run(const std::vector<std::string>& arguments) {
  reset_program_state();
  console::start();
  RunState state;
  const int code = run_and_close(state, arguments);
  console::finish();
  return code & 0xFF;
}

}  // namespace strux::tool
