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

}  // namespace

int run(RunState& state, const std::vector<std::string>& arguments) {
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

int run(const std::vector<std::string>& arguments) {
  ERRORLEVEL(0);
  extlib::reset_library_state();
  console::reset_state();
  tablestore::reset();
  console::start();
  RunState state;
  const int code = run(state, arguments);
  console::finish();
  return code & 0xFF;
}

}  // namespace strux::tool
