// How a run ends early: ERROROUT, a table store report, out of memory, a
// signal or Ctrl-C throw RunEnd with the exit code, and it unwinds to the
// tool's run (tool/run.cc), which closes what is open, gives the console
// back and returns the code to `main`. Nothing below `main` ends the process.
#ifndef STRUX_CONSOLE_RUN_END_H_
#define STRUX_CONSOLE_RUN_END_H_

namespace strux::console {

// `interrupted`: a signal or Ctrl-C ended the run, not a failure.
struct RunEnd {
  int exit_code;
  bool interrupted = false;
};

}  // namespace strux::console

#endif  // STRUX_CONSOLE_RUN_END_H_
