// strux <ddfname>: turns a table definition file into an empty table.
//
// The only place that ends the process: every early end below unwinds into
// tool::run, which closes what is open; the console is given back here
// before the exit code goes out.
#include "console/console.h"
#include "tool/strux.h"

int main(int argc, char** argv) {
  strux::console::start();
  strux::tool::RunState state;
  const int code =
      strux::tool::run(state, strux::tool::command_words(argc, argv));
  strux::console::finish();
  return code & 0xFF;
}
