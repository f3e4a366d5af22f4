// One whole run of the tool, as the process makes it: the console started,
// the main procedure, every open file and table closed on the way out, the
// console given back. `main` is a call of it; tests and fuzz targets call it
// in-process on a platform and keyboard of their choosing.
#ifndef STRUX_TOOL_RUN_H_
#define STRUX_TOOL_RUN_H_

#include <string>
#include <vector>

namespace strux::tool {

// The run's state back to program start, every cell of it: the exit code
// (ERRORLEVEL), the library's settings and cells (random numbers included),
// screen with its console lines and no signal noted, the store's work areas
// (forgotten without a platform call), and no claimed temporary names on
// record (their files stay). Before every run, and in every fixture or fuzz
// input that stands for one.
void reset_program_state();

// Runs STRUX with the words of the command tail from the state of program
// start (reset_program_state), so one process can make many runs.
// Uses platform::current() and console::keyboard() as they are set. Gives
// the process exit code (its low 8 bits, as DOS keeps them). Never throws.
// `after` says whether the process goes on (another run, a test) or ends
// as soon as the run returns (main), which leaves the console's signal
// handlers to the exit (console::finish_before_exit).
enum class ProcessAfter { kGoesOn, kEnds };
int run(const std::vector<std::string>& arguments,
        ProcessAfter after = ProcessAfter::kGoesOn);

}  // namespace strux::tool

#endif  // STRUX_TOOL_RUN_H_
