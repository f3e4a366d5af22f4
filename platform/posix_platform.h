// The DOS services over POSIX: the platform the tool runs on.
//
// How DOS behaviour is kept on Linux:
// - Names follow the DOS rules of dos_names.h: `\` and `/` separate
//   directories, each component is found without regard to case (an exact
//   match first); relative names start at the working directory, a leading
//   separator at the root. A drive prefix ("C:") is part of the name. Names
//   are used whole up to 4095 bytes (255 per component); a longer one gives 3.
// - Handles are the file descriptors. Fds 0, 1 and 2 are kept open (on
//   /dev/null if need be) from construction on, and closing one of them puts
//   /dev/null in its place, so no opened file ever gets one of them. A
//   descriptor beyond the 16-bit handle range is refused with 4. Every
//   descriptor is close-on-exec; the sharing bits of the mode are not
//   enforced.
// - The read-only attribute is a file without any write permission bit. The
//   platform itself refuses to open it for writing, to create over it, to
//   delete it or to rename onto it (5), as DOS does, also for root. Create
//   with kAttrReadOnly makes a new file without write bits (the handle still
//   writes); the other attribute bits are not kept.
// - Find first reports regular files (links followed) with the archive bit,
//   directories with kAttrDirectory, and anything else (FIFOs, devices) as a
//   system file, which mask 0 never matches.
// - A write that stores some bytes and then fails is a short write (success,
//   fewer bytes); one that fails outright gives its code (39 on a full disk,
//   and beyond the file size limit: SIGXFSZ is ignored from construction on).
//   A zero-length write cuts a regular file at the position and does nothing
//   to a device.
// - The position of a handle on a regular file is kept by the platform: set
//   at open and create, moved by reads, writes and seeks, and reads and
//   writes go to that position. So is the file's size, taken once at open
//   and create and kept current by the writes and cuts made through the
//   handle, so a seek from the start, the position or the end makes no system
//   call. Reads are served from a buffer of the handle, filled by one read
//   of up to 64 KiB at the position when a read falls outside it. A write or
//   cut through any handle of the process makes every other handle's kept
//   size and buffer stale, to be taken afresh (one fstat, one pread) when
//   next needed, so all handles of the process agree on the file. Changes
//   made by other processes are not seen while the handle stays open, as a
//   DOS handle keeps the file size of its own open. Devices and pipes (the
//   standard handles among them) use the system's own position. The kept
//   state belongs to the descriptor number, for every PosixPlatform of the
//   process: a close forgets it, and a later open of that number starts
//   afresh.
// - A failed call's errno becomes its DOS code in map_errno alone, and that
//   code is what extended_error() reports until the next failure.
#ifndef STRUX_PLATFORM_POSIX_PLATFORM_H_
#define STRUX_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <string>

#include "platform/dos_state.h"
#include "platform/platform.h"

namespace strux::platform {

// The DOS code for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG and ELOOP
// 3; EMFILE and ENFILE 4; EACCES, EPERM, EROFS, EISDIR, ETXTBSY and ENOTEMPTY
// 5; EBADF 6; ENOMEM 8; EXDEV 17; EBUSY 32; ENOSPC, EDQUOT and EFBIG 39;
// EEXIST 80; EINVAL and ESPIPE 1; anything else 31 (general failure).
uint16_t map_errno(int error);

class PosixPlatform : public DosState {
 public:
  PosixPlatform();

  uint16_t open(const std::string& name, uint8_t mode, Handle* handle) override;
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override;
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override;
  uint16_t close(Handle handle) override;
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override;
  uint16_t write(Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override;
  uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override;
  uint16_t remove(const std::string& name) override;
  uint16_t rename(const std::string& from, const std::string& to) override;
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override;
  DosDate date() override;  // the local clock
  DosTime time() override;

 private:
  uint16_t fail_errno();
  uint16_t create_file(const std::string& name, uint8_t attributes,
                       bool exclusive, Handle* handle);
  uint16_t open_resolved(const std::string& path, int flags,
                         unsigned permissions, Handle* handle);
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_POSIX_PLATFORM_H_
