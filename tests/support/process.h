// Starting a program as a user would, for the tests that run the built
// strux (or a shell around it) in a process of its own.
#ifndef STRUX_TESTS_SUPPORT_PROCESS_H_
#define STRUX_TESTS_SUPPORT_PROCESS_H_

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace strux::test_support {

// Whether the program gets a process group of its own (as `timeout` runs
// its command) or stays in the test's.
enum class ProcessGroup { kOwn, kTests };

// Starts `argv` (the program found on PATH when it has no slash) in
// `directory`, with standard input `in` and standard output and error `out`;
// gives its process id (-1 when it cannot be started). The descriptors stay
// the caller's to close.
inline pid_t spawn(const std::vector<std::string>& argv,
                   const std::filesystem::path& directory, int in, int out,
                   ProcessGroup group = ProcessGroup::kOwn) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> words;
    for (const std::string& word : argv) {
      words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    if (group == ProcessGroup::kOwn) setpgid(0, 0);
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(words[0], words.data());
    _exit(127);
  }
  return pid;
}

// spawn in the test's process group with standard input on /dev/null and
// standard output and error into the file `out` (made afresh).
inline pid_t spawn_logged(const std::vector<std::string>& argv,
                          const std::filesystem::path& directory,
                          const std::filesystem::path& out) {
  const int in = ::open("/dev/null", O_RDONLY);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (in >= 0 && to >= 0) {
    pid = spawn(argv, directory, in, to, ProcessGroup::kTests);
  }
  if (in >= 0) ::close(in);
  if (to >= 0) ::close(to);
  return pid;
}

// Waits for the child `pid` and gives its exit code; -1 when it could not
// be started or a signal ended it.
inline int exit_code_of(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_PROCESS_H_
