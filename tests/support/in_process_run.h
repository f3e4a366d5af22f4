// The tool run in the test's own process, as `main` runs it, on the
// platform and keyboard in force: standard output on /dev/null (NUL on
// Windows: each run writes its final screen rows there, and many runs would
// bury the test's own report), and standard input, when answers are given,
// a pipe holding them and then closed.
#ifndef STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_
#define STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tool/run.h"

namespace strux::test_support {

#ifdef _WIN32
// tool::run's exit code. The console takes its streams from the process's
// standard handles.
inline int run_in_process(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& answers = {}) {
  std::fflush(stdout);
  const HANDLE saved_out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, null);
  const HANDLE saved_in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE in = INVALID_HANDLE_VALUE;
  if (answers) {
    HANDLE to = INVALID_HANDLE_VALUE;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(answers->size());
    if (!CreatePipe(&in, &to, nullptr, size + 1) ||
        (size > 0 &&
         !WriteFile(to, answers->data(), size, &written, nullptr)) ||
        written != size) {
      std::fprintf(stderr, "the answers' pipe: error %lu\n", GetLastError());
      std::abort();
    }
    CloseHandle(to);
    SetStdHandle(STD_INPUT_HANDLE, in);
  }
  const int code = tool::run(arguments);
  SetStdHandle(STD_INPUT_HANDLE, saved_in);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  return code;
}
#else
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
#endif

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_IN_PROCESS_RUN_H_
