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
// - A file made by create new is this platform's claim: its directory, its
//   name and its device and inode are kept. The exclusive create alone
//   decides whether the name is free (a name that differs only in case is
//   then looked for, and counts as taken). Until the claim ends (a rename
//   or a delete of the name), an open, create or rename of that name (in any
//   case) reaches only that very file: it is opened without following a
//   symbolic link and without waiting on a FIFO, and anything else found
//   under the name, or nothing, is refused with 5. So nobody who may write
//   the directory can make a run write through a name it made.
// - A rename that replaces a file gives the file moved the permission bits
//   of the one replaced, and its owner and group where the process may
//   (as root).
// - Opens never wait on a FIFO: one with no reader is refused with 5, and a
//   FIFO or device in the way of a create or of a rename's target is
//   refused with 5 (dos_names.h).
// - A name is looked up by its exact spelling first. Only when that is not
//   there are the spellings that differ in case looked for: in a small
//   directory by reading it, in a large one by trying each spelling of a
//   short name, so that a run in a directory of many thousand files does
//   not read it at all. A reading matches the names in each batch of
//   entries as it comes, in one buffer of the process, and keeps only the
//   matches. It goes on to a batch that comes back empty, except in the
//   working directory on a file system that fills every batch (ext2, ext3,
//   ext4, tmpfs, XFS, Btrfs; asked once a process): there a batch with room
//   left for another entry is the last.
// - A long run of writes through one handle at the end of its file, each
//   continuing the one before, is gathered and stored as one write before
//   any other request (a seek through that handle aside) is served. Room
//   for the gathered bytes is made first, by zeros written ahead of the
//   file's end and cut off again when the bytes are stored, so a write is
//   gathered only where its answer is sure, and a full disk (or the file
//   size limit) is still met by the write that finds no room, which goes to
//   the disk directly after what was gathered. Until the gathered bytes are
//   stored, the file holds zeros in their place.
// - A read on a regular file can be served in place (read_in_place): the
//   bytes are looked at in the handle's buffer instead of being copied.
// - A failed call's errno becomes its DOS code in map_errno alone, and that
//   code is what extended_error() reports until the next failure.
// - A system call that a signal interrupts is tried again, unless a signal
//   that ends the run has been noted (note_ending_signal): then it fails with
//   31, so that a call that would block for ever gives way.
// - Every file made by create new is on the record of claimed files (by its
//   path, in fixed slots) until it is removed or renamed through the
//   platform; remove_claimed_files() deletes what is on it, from a signal
//   handler too.
#ifndef STRUX_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define STRUX_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/claims.h"
#include "platform/dos_state.h"
#include "platform/platform.h"

namespace strux::platform {

// The DOS code for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG and ELOOP
// 3; EMFILE and ENFILE 4; EACCES, ENXIO (a FIFO nobody reads), EPERM, EROFS,
// EISDIR, ETXTBSY and ENOTEMPTY 5; EBADF 6; ENOMEM 8; EXDEV 17; EBUSY 32;
// ENOSPC, EDQUOT and EFBIG 39; EEXIST 80; EINVAL and ESPIPE 1; anything else 31
// (general failure).
uint16_t map_errno(int error);

// How many times the process has read the entries of a directory (each
// listing, for tests and benchmarks of name lookups).
uint64_t directory_listings();

class PosixPlatform : public DosState, private ClaimSystem {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  uint16_t open(const std::string& name, uint8_t mode, Handle* handle) override;
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override;
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override;
  uint16_t close(Handle handle) override;
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override;
  // Served in place for a handle on a regular file, from its read buffer.
  bool read_in_place(Handle handle, uint16_t count, const char** bytes,
                     uint16_t* done, uint16_t* code) override;
  uint16_t write(Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override;
  uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override;
  uint16_t remove(const std::string& name) override;
  uint16_t rename(const std::string& from, const std::string& to) override;
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override;
  uint16_t release(const std::string& name) override;
  uint16_t flush(const std::string& name) override;
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override;
  DosDate date() override;  // the local clock
  DosTime time() override;

 private:
  // What the claims stand on (platform/claims.h), in Linux's calls.
  bool locate(const std::string& name, ClaimName* where) override;
  bool same_name(const Claim& claim, const ClaimName& where) override;
  bool holds(const char* path, const FileIdentity& made) override;
  uint16_t remove_entry(const char* path) override;
  void close_pin(Pin pin) override;

  uint16_t fail_errno();
  // The seek from the end (which may have to learn the size) and the seek
  // of a handle with no kept state (one lseek), apart from the seeks from
  // the start and from the position, most seeks, which need neither.
  uint16_t seek_from_end(Handle handle, int32_t offset, uint32_t* position);
  uint16_t seek_descriptor(Handle handle, int32_t offset, uint8_t origin,
                           uint32_t* position);
  uint16_t read_kept(Handle handle, uint16_t count, const char** bytes,
                     uint16_t* done);
  // Opens `path` as a handle; `*opened` is then the fstat of it, where
  // `*known` says that one could be taken.
  uint16_t open_resolved(const std::string& path, int flags,
                         unsigned permissions, Handle* handle,
                         struct stat* opened, bool* known);
  // Makes `fd`, open with `access` (O_RDONLY, O_WRONLY or O_RDWR), a handle.
  // `*opened` is the fstat of `fd`: the caller's where `*known`, else taken
  // here once the descriptor is found to fit a handle (`*known` then says
  // whether it could be).
  uint16_t adopt(int fd, int access, struct stat* opened, bool* known,
                 Handle* handle);
  uint16_t empty_created(Handle* handle);
  // The three ways of a write that is not gathered: the cut of a kept file
  // at its position, the cut of another handle, and the bytes handed to the
  // system (a short write when the disk fills).
  uint16_t cut_kept(Handle handle);
  uint16_t cut_unkept(Handle handle);
  uint16_t write_through(Handle handle, const void* buffer, uint16_t count,
                         uint16_t* done);
  uint16_t open_claimed_handle(const Claim& claim, const std::string& path,
                               int access, Handle* handle);

  // The directory `path` as a stat made for a claim just gave it. Of the
  // working directory, "." (the one directory that never changes under its
  // name: the process never changes it), the identity is kept, so that
  // looking for a claim there asks the system nothing.
  void note_directory(const std::string& path, const struct stat& st);
  bool working_directory_known_ = false;
  FileIdentity working_directory_;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_POSIX_POSIX_PLATFORM_H_
