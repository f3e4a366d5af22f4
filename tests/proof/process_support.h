// For the end-to-end proofs: what a run of the built strux left, and ways to
// watch a run from outside while it works.
#ifndef STRUX_TESTS_PROOF_PROCESS_SUPPORT_H_
#define STRUX_TESTS_PROOF_PROCESS_SUPPORT_H_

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
