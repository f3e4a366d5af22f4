#include "platform/posix/kept_files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/system_calls.h"

namespace strux::platform::posix {

namespace {

// Bumped by every write and cut through any kept handle of the process. A
// handle trusts its kept size and buffer only while the generation it
// recorded is this one, so a write through one handle reaches every other
// handle on the same file without a system call on the common path.
uint64_t write_generation = 0;

}  // namespace

// Drops what a write or cut through another handle may have changed.
void bring_up_to_date(KeptFile& file) {
  if (file.generation == write_generation) return;
  file.generation = write_generation;
  file.size_known = false;
  file.window.drop();
}

// Called before a write or cut through `file`: every other handle's kept
// state goes stale, and so does this handle's buffer.
void note_write(KeptFile& file) {
  bring_up_to_date(file);
  file.generation = ++write_generation;
  file.window.drop();
}

// Initialised as a constant, before anything runs, so that reaching it costs
// no check; destroyed after every object made at run time.
constinit std::vector<KeptFile> kept_file_table;

void forget_file(Handle handle) {
  if (KeptFile* file = kept_file(handle)) *file = KeptFile();
}

// A newly opened descriptor starts at position 0. Whatever was kept under its
// number before belonged to a descriptor since closed.
void keep_file(Handle handle, int access, const struct stat* opened) {
  forget_file(handle);
  if (opened == nullptr || !S_ISREG(opened->st_mode)) return;
  std::vector<KeptFile>& files = kept_file_table;
  if (std::size_t(handle) >= files.size()) {
    files.resize(std::size_t(handle) + 1);
  }
  KeptFile& file = files[std::size_t(handle)];
  file = KeptFile();
  file.kept = true;
  file.readable = access != O_WRONLY;
  file.writable = access != O_RDONLY;
  file.size_known = true;
  file.size = opened->st_size;
  file.generation = write_generation;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

namespace {

// Whether the process has found fds 0, 1 and 2 open, or put /dev/null in
// their place: they stay open, as a close of one through the platform puts
// /dev/null there again. A child of fork, which may close them before it
// starts a platform of its own, looks again.
bool standard_handles_kept = false;

}  // namespace

// A standard handle that is closed at start would be the handle of the first
// file the tool opens; /dev/null keeps its place.
void keep_standard_handles_open() {
  if (standard_handles_kept) return;
  [[maybe_unused]] static const int forgotten_in_children =
      ::pthread_atfork(nullptr, nullptr, [] { standard_handles_kept = false; });
  standard_handles_kept = true;
  // One look at the three: poll marks a descriptor that is not open.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool polled = ::poll(standard, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (polled ? (standard[fd].revents & POLLNVAL) == 0
               : is_open(fd) || errno != EBADF) {
      continue;
    }
    int null = retry_on_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace strux::platform::posix
