// The tool run in the test's own process, as `main` runs it, on the
// platform and keyboard in force: standard output on /dev/null (each run
// writes its final screen rows there, and many runs would bury the test's
// own report), and standard input, when answers are given, a pipe holding
// them and then closed.
#ifndef STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_
#define STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tool/run.h"

namespace strux::test_support {

// tool::run's exit code.
inline int run_in_process(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& answers = {}) {
  std::fflush(stdout);
  const int saved_out = dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  ::close(null);
  int saved_in = -1;
  if (answers) {
    int in[2];
    if (pipe(in) != 0 || write(in[1], answers->data(), answers->size()) !=
                             static_cast<ssize_t>(answers->size())) {
      std::perror("the answers' pipe");
      std::abort();
    }
    ::close(in[1]);
    saved_in = dup(STDIN_FILENO);
    dup2(in[0], STDIN_FILENO);
    ::close(in[0]);
  }
  const int code = tool::run(arguments);
  if (saved_in >= 0) {
    dup2(saved_in, STDIN_FILENO);
    ::close(saved_in);
  }
  dup2(saved_out, STDOUT_FILENO);
  ::close(saved_out);
  return code;
}

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_
