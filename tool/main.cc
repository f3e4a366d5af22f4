// strux <ddfname>: turns a table definition file into an empty table.
//
// The only place that ends the process: every early end unwinds into
// tool::run, which closes what is open and gives the console back first.
#include "tool/run.h"
#include "tool/strux.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/windows/windows_platform.h"

// Windows hands the command line over in UTF-16 (wmain, linked with
// -municode): its words become the system's bytes in code page 437, as every
// name is, whatever code page the console or the system uses.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> tail;
  for (int i = 1; i < argc; ++i) {
    tail.push_back(strux::platform::command_word_to_dos(argv[i]));
  }
  return strux::tool::run(strux::tool::command_words(tail),
                          strux::tool::ProcessAfter::kEnds);
}
#else
int main(int argc, char** argv) {
  return strux::tool::run(strux::tool::command_words(argc, argv),
                          strux::tool::ProcessAfter::kEnds);
}
#endif
