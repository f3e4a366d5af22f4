// The DOS services over the Win32 file API: the platform the tool runs on
// in Windows.
//
// How DOS behaviour is kept on Windows:
// - Names are the system's bytes in the PC character set (code page 437),
//   turned into UTF-16 for every call, and the names find first reports are
//   turned back (an entry whose name code page 437 cannot spell is passed
//   over, as no DOS request could name it). `\` and `/`, a drive prefix
//   ("C:"), the working directory and the lookup without regard to case are
//   Windows' own (WindowsNames resolves a name so). The checks of
//   dos_names.h that every platform makes (prepare_open, prepare_create,
//   ...) still decide what a request may be: an empty name gives 2, a name
//   longer than 4095 bytes or a component longer than 255 gives 3, a
//   missing file 2, a directory or a read-only file in the way 5, and so
//   on; a colon anywhere but after a drive letter, which DOS never allows in
//   a name, gives 3 as well (on NTFS it would name another stream of the
//   file).
// - A name Windows takes as a device (NUL, CON, AUX, COM1, ..., in any case,
//   with any extension: is_windows_device_name) names no file, in whatever
//   directory, and is never opened, as a device may wait (AUX, COM1) or read
//   the keyboard (CON): open, remove and a rename from it give 2, find
//   first finds nothing (18) and passes over a directory's entry of such a
//   name, create and a rename or exchange onto it give 5 (a device in the
//   way), create new 80 (the name is taken). A device that create or create
//   new reaches by a name of another form is refused so as well.
// - Handles are small numbers, as DOS gives them: 0, 1 and 2 are the
//   process's standard handles (a close leaves them in place, so no file
//   opened later takes one of their numbers), 3 and 4 are never given (the
//   numbers of DOS's auxiliary and printer devices), and files take the
//   lowest free number from 5 on. A handle beyond the 16-bit range is
//   refused with 4. The table of handles belongs to the process, as the
//   handles of DOS do, for every WindowsPlatform of it.
// - The read-only attribute is the file's own FILE_ATTRIBUTE_READONLY. The
//   platform itself refuses to open it for writing, to create over it, to
//   delete it or to rename onto it (5), as DOS does, whatever the account
//   may do. Create with kAttrReadOnly makes the new file read-only (the
//   handle still writes); the other attribute bits are not kept.
// - Find first reports the entry's own attributes (read-only, hidden,
//   system, directory, archive), so a hidden or system file is matched
//   only when asked for. A name without wildcards is found by Windows'
//   lookup; with wildcards the directory is read and the DOS rules pick the
//   entry (dos_wildcard_match, the byte-wise first match).
// - Files are opened with the sharing the DOS mode asks for: compatibility
//   (0) and deny-none (4) share reading, writing and deleting, so that two
//   runs in one directory, or a table erased or replaced while another
//   handle reads it, behave as on Linux; deny-all (1), deny-write (2) and
//   deny-read (3) share nothing, reading, and writing, and another open
//   they forbid fails with 32. Other sharing values count as compatibility.
// - The position of a handle on a disk file is kept by the platform: reads
//   and writes go to it (ReadFile and WriteFile at an offset), seeks from
//   the start and the position make no system call, and a seek from the
//   end asks the file's size as it is now. A zero-length write cuts the
//   file at the position (SetEndOfFile), and lengthens it when the position
//   is beyond the end. Devices and pipes use the system's position.
// - A file made by create new is this platform's claim: its full name and
//   its identity (volume serial number and file index) are kept. CREATE_NEW
//   alone decides whether the name is free. Until the claim ends (a rename
//   or a delete of the name), an open, create or rename of that name
//   reaches only that very file: it is opened without following a reparse
//   point (a symbolic link or junction), and anything else found under the
//   name, or nothing, is refused with 5. A handle of the claimed file is
//   held meanwhile, so that no other file can take its identity.
// - A rename that replaces a file is one MoveFileExW with
//   MOVEFILE_REPLACE_EXISTING: the file replaced is untouched or wholly
//   replaced. A file that some process holds open cannot be replaced on
//   Windows: the move is tried again for half a second (another run's look
//   at a table passes), and then the rename fails (5 or 32) where Linux
//   would have replaced the file. A rename to another case of the same name
//   goes through a free name beside it where a single move would keep the
//   old case.
// - A failed call's Win32 error becomes its DOS code in map_win32_error
//   alone, and that code is what extended_error() reports until the next
//   failure.
// - Every file made by create new is on the record of claimed files (by its
//   full name, in fixed slots) until it is removed or renamed through the
//   platform; remove_claimed_files() deletes what is on it, from the
//   console's control handler (another thread) too.
#ifndef STRUX_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_
#define STRUX_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/claims.h"
#include "platform/dos_state.h"
#include "platform/platform.h"

namespace strux::platform {

// The DOS code for a Win32 error (GetLastError()). The errors 1 to 88 are
// DOS's own codes under the same numbers and pass through unchanged, and so
// does 131 (negative seek); the rest map in one table: 112 (disk full), 223
// (file too large) and 1295 (quota) 39; 183 (already exists) 80; 123
// (invalid name) 2; 161 (bad path name), 206 (name too long), 267 (not a
// directory) and 1921 (links that do not end) 3; 145 (directory not empty),
// 303 (delete pending), 1314 (privilege not held) and 1920 (file not
// reachable) 5; 170 (busy) 32; 1816 (quota of memory) 8; 0 and anything else
// 31 (general failure).
uint16_t map_win32_error(unsigned long error);

// The UTF-16 form of a name in code page 437, cut at its first NUL byte as
// the system call would take it; and back, false when `wide` holds a
// character that code page 437 has not.
std::wstring dos_name_to_wide(const std::string& name);
bool wide_to_dos_name(const std::wstring& wide, std::string* name);
// A word of the command line in code page 437, as every name is. A
// character the code page lacks becomes '|', which no Windows file name
// holds: a name with one is never found, where a best fit or a '?' could
// find another file.
std::string command_word_to_dos(const std::wstring& word);

class WindowsPlatform : public DosState, private ClaimSystem {
 public:
  WindowsPlatform() = default;
  // Its claims end with it (the files stay).
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  uint16_t open(const std::string& name, uint8_t mode, Handle* handle) override;
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override;
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override;
  uint16_t close(Handle handle) override;
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override;
  // Served in place for a handle on a disk file, from its window.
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
  DosDate date() override;  // the local clock (GetLocalTime)
  DosTime time() override;

 private:
  uint16_t fail_win32();
  // What the claims stand on (platform/claims.h), in Windows' calls.
  bool locate(const std::string& name, ClaimName* where) override;
  bool same_name(const Claim& claim, const ClaimName& where) override;
  bool holds(const wchar_t* path, const FileIdentity& made) override;
  uint16_t remove_entry(const wchar_t* path) override;
  void close_pin(Pin pin) override;
  // The claim the name `wide` falls under (without regard to case), or
  // nullptr.
  Claim* claim_of(const std::wstring& wide);
  // Opens the claimed file with `access` (0 read, 1 write, 2 both) as a
  // handle, making sure it is the very file claimed; 5 otherwise.
  uint16_t open_claimed(const Claim& claim, int access, Handle* handle);
  uint16_t rename_to_another_case(const std::wstring& from,
                                  const std::wstring& to);
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_WINDOWS_WINDOWS_PLATFORM_H_
