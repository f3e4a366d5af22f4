// The handles of the Windows platform: DOS handle numbers for the system's
// handles, with the access and, for a disk file, the position and read
// window kept behind each; the standard handles; the sharing and access of
// a DOS open mode.
#ifndef STRUX_PLATFORM_WINDOWS_HANDLES_H_
#define STRUX_PLATFORM_WINDOWS_HANDLES_H_

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "platform/read_window.h"

namespace strux::platform::win {

inline constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the DOS sharing mode (bits 4-6) lets other opens do.
DWORD share_of(uint8_t mode);
// The access of the three DOS access values.
inline constexpr DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE,
                                    GENERIC_READ | GENERIC_WRITE};

struct OpenFile {
  HANDLE handle = nullptr;  // none: the number is free
  bool readable = false;
  bool writable = false;
  // A disk file, whose position the platform keeps; a device or a pipe
  // uses the system's.
  bool disk = false;
  int64_t position = 0;
  // Bytes of a disk file as of `generation`, for the reads at its position.
  ReadWindow window;
  uint64_t generation = 0;
};

// Bumped by every write and cut through any handle of the process: a
// handle's window is trusted only while the generation it was filled in is
// this one, so all handles of the process agree on the file.
extern std::atomic<uint64_t> write_generation;
// A standard handle closed through the platform reads as empty and takes
// every write, as the null device would.
extern bool standard_closed[3];

OpenFile* open_file(Handle handle);
bool is_standard(Handle handle);
// The system's handle behind standard handle 0, 1 or 2; nullptr when the
// process has none or the platform closed it.
HANDLE standard_handle(Handle handle);
// Makes `system` a handle of the process. Returns 0, or 4 when every
// number of the 16-bit range is taken (the system handle is then closed).
uint16_t adopt(HANDLE system, int access, Handle* handle);
// Gives the number of `file` back.
void release_number(OpenFile* file);
// The system's handle and access behind `handle`, standard ones included.
struct Target {
  HANDLE system = nullptr;
  OpenFile* file = nullptr;  // null for a standard handle
};
bool target_of(Handle handle, Target* target);
OVERLAPPED at_offset(int64_t position);

}  // namespace strux::platform::win

#endif  // STRUX_PLATFORM_WINDOWS_HANDLES_H_
