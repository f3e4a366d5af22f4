// The way out of every run: whatever ends it, the store's tables and the
// definition file are closed and the exit code comes back as a value. A run
// that a signal or Ctrl-C ended removes its structure table too, and ends
// with 128 + the signal number.
#include "tool/run.h"

#include <new>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/conventions.h"
#include "extlib/files.h"
#include "tablestore/tablestore.h"
#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

// How a run is ending so far.
struct Outcome {
  int code = 0;
  bool interrupted = false;  // by a signal or Ctrl-C
};

// Runs `step`; a run end inside it gives its code, which takes the place of
// the outcome's code unless a code other than 0 is already set.
template <typename Step>
void run_guarded(Step step, Outcome& outcome) {
  try {
    try {
      step();
    } catch (const std::bad_alloc&) {
      extlib::out_of_memory();
    }
  } catch (const console::RunEnd& end) {
    if (outcome.code == 0) outcome.code = end.exit_code;
    outcome.interrupted = outcome.interrupted || end.interrupted;
  }
}

// Runs STRUX with the words of the command tail and closes, on every path,
// what is left open: the tables of the store and the definition file. Gives
// the exit code (before DOS keeps its low 8 bits). Never throws.
int run_and_close(RunState& state, const std::vector<std::string>& arguments) {
  Outcome outcome;
  run_guarded(
      [&] {
        STRUX(state, arguments);
        outcome.code = ERRORLEVEL();
      },
      outcome);
  run_guarded([] { tablestore::close_all(); }, outcome);
  if (state.ddf_open) {
    state.ddf_open = false;
    run_guarded([&] { lib::FCLOSE({state.FHDDF}); }, outcome);
  }
  const int signal_number = console::ending_signal();
  if (outcome.interrupted || signal_number != 0) {
    // A report keeps the structure table for a look at what was written; an
    // interruption is no report, and leaves nothing of the run behind.
    if (state.stmpfile_held) {
      state.stmpfile_held = false;
      run_guarded([&] { lib::FERASE({text(state.STMPFILE)}); }, outcome);
    }
  }
  return signal_number != 0 ? 128 + signal_number : outcome.code;
}

}  // namespace

void reset_program_state() {
  ERRORLEVEL(0);
  extlib::reset_library_state();
  console::reset_state();
  tablestore::reset();
}

int run(const std::vector<std::string>& arguments, ProcessAfter after) {
  reset_program_state();
  console::start();
  RunState state;
  int code = run_and_close(state, arguments);
  // Whatever the run keeps (a structure table after a report) stays, even
  // should a signal come while the screen is given back.
  extlib::forget_claimed_files();
  if (after == ProcessAfter::kEnds) {
    console::finish_before_exit();
  } else {
    console::finish();
  }
  // A signal that came while the final rows were written (to a full pipe)
  // cut them short.
  if (const int signal_number = console::ending_signal(); signal_number != 0) {
    code = 128 + signal_number;
  }
  return code & 0xFF;
}

}  // namespace strux::tool
