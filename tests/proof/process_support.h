// For the end-to-end proofs: what a run of the built strux left, and ways to
// watch a run from outside while it works.
#ifndef STRUX_TESTS_PROOF_PROCESS_SUPPORT_H_
#define STRUX_TESTS_PROOF_PROCESS_SUPPORT_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace strux::proof {

namespace fs = std::filesystem;

// True while `pid` (a child) has not ended; it stays unreaped.
inline bool still_running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Polls `ready` every millisecond while `pid` runs; true once it holds,
// false when the run ended first.
inline bool wait_while_running(pid_t pid, const std::function<bool()>& ready) {
  while (still_running(pid)) {
    if (ready()) return true;
    usleep(1000);
  }
  return false;
}

// Whether `pid` sleeps in the kernel (state S): it waits for something, a
// key, room in a pipe.
inline bool sleeping(pid_t pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
         line[end_of_name + 2] == 'S';
}

// Stops `pid` now and again and asks `ready` while it stands still; once
// that holds, sends `signal` before letting it go on, so the signal arrives
// where `ready` held. False when the run ended first (it stays unreaped).
inline bool signal_when(pid_t pid, int signal,
                        const std::function<bool()>& ready) {
  for (;;) {
    if (kill(pid, SIGSTOP) != 0) return false;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info,
               WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED) {
      return false;
    }
    // Takes the stop, so the next wait sees the next one.
    waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED);
    const bool now = ready();
    if (now) kill(pid, signal);
    kill(pid, SIGCONT);
    if (now) return true;
    usleep(50);
  }
}

// Waits for `pid` to end and gives its wait status; -1 when there is no
// such child. A run still going after a minute is taken for hung: it is
// killed, and the result is -2.
inline int wait_status_guarded(pid_t pid) {
  for (int waited_ms = 0;; ++waited_ms) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0) return -1;
    if (waited_ms == 60'000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(1000);
  }
}

// Waits for `pid` to end and gives its exit code; -1 when a signal ended
// it, -2 when it was taken for hung.
inline int wait_guarded(pid_t pid) {
  const int status = wait_status_guarded(pid);
  if (status < 0) return status;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As wait_guarded, but a signal that ended `pid` gives 128 + its number,
// which is how a shell reports it.
inline int shell_status_guarded(pid_t pid) {
  const int status = wait_status_guarded(pid);
  if (status < 0) return status;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using test_support::spawn;

// The file position of the descriptor with which `pid` holds `file` open,
// or nothing when it holds no such descriptor.
inline std::optional<uint64_t> position_in(pid_t pid, const fs::path& file) {
  const fs::path process = fs::path("/proc") / std::to_string(pid);
  std::error_code error;
  const fs::path wanted = fs::canonical(file, error);
  for (const auto& entry : fs::directory_iterator(process / "fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) != wanted) continue;
    std::ifstream info(process / "fdinfo" / entry.path().filename());
    std::string key;
    uint64_t position = 0;
    if (info >> key >> position && key == "pos:") return position;
  }
  return std::nullopt;
}

}  // namespace strux::proof

#endif  // STRUX_TESTS_PROOF_PROCESS_SUPPORT_H_
