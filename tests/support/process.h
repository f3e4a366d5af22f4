// Starting a program as a user would, for the tests that run the built
// strux (or a shell around it) in a process of its own. On Windows a
// process is known by its handle (held in a pid_t until exit_code_of), and
// only spawn_logged and exit_code_of are there: the tests that hand a
// process descriptors of their own, or signal it, are POSIX tests.
#ifndef STRUX_TESTS_SUPPORT_PROCESS_H_
#define STRUX_TESTS_SUPPORT_PROCESS_H_

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace strux::test_support {

// The command line that gives the program `argv` back as its arguments, by
// the rules of the C runtime's parser: a word with a blank, a tab or a
// quote (or an empty one) is quoted, a quote in it escaped, and the
// backslashes before a quote doubled.
inline std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& word : argv) {
    const std::wstring wide = std::filesystem::path(word).wstring();
    if (!line.empty()) line += L' ';
    if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) {
      line += wide;
      continue;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : wide) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

// Starts the command line `line` (as Windows hands it to the program) in
// `directory`, with standard input on NUL and standard output and error
// into the file `out` (made afresh), or standard error into the file
// `errors` when one is named; gives the process's handle as a pid_t (-1
// when it cannot be started).
inline pid_t spawn_logged_line(std::wstring line,
                               const std::filesystem::path& directory,
                               const std::filesystem::path& out,
                               const std::filesystem::path& errors = {}) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                &inherited, OPEN_EXISTING, 0, nullptr);
  const auto made_afresh = [&inherited](const std::filesystem::path& path) {
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE to = made_afresh(out);
  const HANDLE err = errors.empty() ? to : made_afresh(errors);
  pid_t pid = -1;
  if (in != INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE &&
      err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = to;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring where = directory.wstring();
    // Under Wine on a busy machine a new process now and then dies while it
    // starts, and the start fails with ERROR_INTERNAL_ERROR: it is tried
    // again, up to three times.
    for (int attempt = 1; attempt <= 3 && pid < 0; ++attempt) {
      if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, where.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(process.hProcess));
      } else {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "CreateProcessW: error %lu (attempt %d)\n", error,
                     attempt);
        if (error != ERROR_INTERNAL_ERROR) break;
      }
    }
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
  if (err != to && err != INVALID_HANDLE_VALUE) CloseHandle(err);
  return pid;
}

// As spawn_logged_line, for the program and arguments `argv`.
inline pid_t spawn_logged(const std::vector<std::string>& argv,
                          const std::filesystem::path& directory,
                          const std::filesystem::path& out,
                          const std::filesystem::path& errors = {}) {
  return spawn_logged_line(command_line(argv), directory, out, errors);
}

// Waits for the process `pid` and gives its exit code, its handle then
// closed; -1 when it could not be started.
inline int exit_code_of(pid_t pid) {
  if (pid < 0) return -1;
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid));
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace strux::test_support

#else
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
// `directory`, with standard input `in` and standard output and error `out`
// (standard error `err` when it is not -1); gives its process id (-1 when
// it cannot be started). The descriptors stay the caller's to close.
inline pid_t spawn(const std::vector<std::string>& argv,
                   const std::filesystem::path& directory, int in, int out,
                   ProcessGroup group = ProcessGroup::kOwn, int err = -1) {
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
    dup2(err >= 0 ? err : out, 2);
    execvp(words[0], words.data());
    _exit(127);
  }
  return pid;
}

// spawn in the test's process group with standard input on /dev/null and
// standard output and error into the file `out` (made afresh), or standard
// error into the file `errors` when one is named.
inline pid_t spawn_logged(const std::vector<std::string>& argv,
                          const std::filesystem::path& directory,
                          const std::filesystem::path& out,
                          const std::filesystem::path& errors = {}) {
  const int in = ::open("/dev/null", O_RDONLY);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = errors.empty() ? to
                                 : ::open(errors.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (in >= 0 && to >= 0 && err >= 0) {
    pid = spawn(argv, directory, in, to, ProcessGroup::kTests, err);
  }
  if (in >= 0) ::close(in);
  if (to >= 0) ::close(to);
  if (err >= 0 && err != to) ::close(err);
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

#endif  // _WIN32
#endif  // STRUX_TESTS_SUPPORT_PROCESS_H_
