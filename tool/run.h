// One whole run of the tool, as the process makes it: the console started,
// the main procedure, every open file and table closed on the way out, the
// console given back. `main` is a call of it; tests and fuzz targets call it
// in-process on a platform and keyboard of their choosing.
#ifndef STRUX_TOOL_RUN_H_
#define STRUX_TOOL_RUN_H_

#include <string>
#include <vector>

namespace strux::tool {

// Runs STRUX with the words of the command tail from the state of program
// start: the exit code, the library's settings and cells, the screen and the
// store's work areas are put back first, so one process can make many runs.
// Uses platform::current() and console::keyboard() as they are set. Gives
// the process exit code (its low 8 bits, as DOS keeps them). Never throws.
int run(const std::vector<std::string>& arguments);

}  // namespace strux::tool

#endif  // STRUX_TOOL_RUN_H_
