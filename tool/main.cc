// strux <ddfname>: turns a table definition file into an empty table.
//
// The only place that ends the process: every early end unwinds into
// tool::run, which closes what is open and gives the console back first.
#include "tool/run.h"
#include "tool/strux.h"

int main(int argc, char** argv) {
  return strux::tool::run(strux::tool::command_words(argc, argv));
}
