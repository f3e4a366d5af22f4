// What the POSIX platform keeps of a handle open on a regular file: its
// position, its size, its read window, and how its writes run, by
// descriptor number for every platform of the process.
#ifndef STRUX_PLATFORM_POSIX_KEPT_FILES_H_
#define STRUX_PLATFORM_POSIX_KEPT_FILES_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/read_window.h"

namespace strux::platform::posix {

// What is known of a handle open on a regular file. A file stays regular and
// its access mode stays as opened for as long as the descriptor is open, so
// both are taken once.
struct KeptFile {
  bool kept = false;
  bool readable = false;
  bool writable = false;
  int64_t position = 0;
  // The size as of `generation`; when not known, one fstat learns it.
  bool size_known = false;
  int64_t size = 0;
  uint64_t generation = 0;
  // Bytes of the file as of `generation`.
  ReadWindow window;
  // Where the previous write through this handle ended (-1: none yet), how
  // many writes in a row continued the one before, and, while its writes
  // are gathered, where the zeros written ahead of the file's end end (see
  // Gathered). A failure to store gathered bytes that another request met
  // waits here for this handle's next write or close.
  int64_t write_end = -1;
  uint32_t writes_in_a_row = 0;
  int64_t room_end = 0;
  uint16_t gather_failure = 0;
};

// Drops what a write or cut through another handle may have changed.
void bring_up_to_date(KeptFile& file);
// Called before a write or cut through `file`: every other handle's kept
// state goes stale, and so does this handle's window.
void note_write(KeptFile& file);
// Indexed by descriptor number, shared by every platform of the process as
// the descriptors themselves are (kept_files.cc).
extern std::vector<KeptFile> kept_file_table;

// The kept state of `handle`, or nullptr when it has none (a device, a pipe,
// a handle never opened or already closed). Inline: every read and seek of a
// kept file asks for it.
inline KeptFile* kept_file(Handle handle) {
  if (handle < 0 || std::size_t(handle) >= kept_file_table.size()) {
    return nullptr;
  }
  KeptFile& file = kept_file_table[std::size_t(handle)];
  return file.kept ? &file : nullptr;
}
void forget_file(Handle handle);
// A newly opened descriptor starts at position 0: its state is taken afresh
// when it is a regular file (`access` is its O_ACCMODE), from `opened`, the
// fstat of the descriptor its opener took (nullptr when that failed).
void keep_file(Handle handle, int access, const struct stat* opened);
// Whether the descriptor is open.
bool is_open(int fd);
// Fds 0, 1 and 2 on /dev/null where they are closed at start: looked at once
// in a process (the console's start and the platform both ask).
void keep_standard_handles_open();

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_KEPT_FILES_H_
