// The DOS services STRUX stands on: file handles, find first and the disk
// transfer area, version and extended error, date and time. One abstract seam,
// so the library and the table store can run over the real files of this
// machine (PosixPlatform) or over a platform a test controls (FaultPlatform,
// MemoryPlatform).
//
// Every file service returns a DOS error code: 0 on success, otherwise the
// code DOS would give (2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 6 invalid handle, 12 invalid access code, 18 no more
// files, 80 file exists, ...). The code of the most recent failing call is
// what extended_error() answers afterwards.
#ifndef STRUX_PLATFORM_PLATFORM_H_
#define STRUX_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <string>

namespace strux::platform {

// A DOS file handle. -1 means "no handle".
using Handle = int16_t;
inline constexpr Handle kNoHandle = -1;

// DOS error codes used by name somewhere in the system.
namespace dos {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInsufficientMemory = 8;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidData = 13;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteProtect = 19;
inline constexpr uint16_t kReadFault = 30;
inline constexpr uint16_t kGeneralFailure = 31;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kHandleDiskFull = 39;
inline constexpr uint16_t kFileExists = 80;
inline constexpr uint16_t kNegativeSeek = 131;
}  // namespace dos

// Seek origins of the DOS seek service.
enum : uint8_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// File attribute bits as DOS has them (create and find first).
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// The entry find first writes into the disk transfer area, 43 bytes as DOS
// lays it out: 21 reserved bytes, attribute, time, date, size, and the name.
inline constexpr int kFindEntrySize = 43;

struct DosDate {
  uint16_t year;  // e.g. 2026
  uint8_t month;  // 1-12
  uint8_t day;    // 1-31
};

struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;  // 0-99
};

class Platform {
 public:
  Platform() = default;
  // A platform holds state that points into itself (the disk transfer area
  // in force, the handles it gave out): it is used where it was made.
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // Every call below that can fail returns 0 or the DOS code, and then leaves
  // its outputs as stated: a failed call never hands out a handle or moves a
  // byte.

  // 3Dh open. `mode` is the DOS access byte: bits 0-2 access (0 read, 1 write,
  // 2 read and write), bits 4-6 sharing, bit 7 no inheritance. Another access
  // value gives 12. A file without write permission opened for writing gives 5.
  // On failure `*handle` is kNoHandle.
  virtual uint16_t open(const std::string& name, uint8_t mode,
                        Handle* handle) = 0;
  // 3Ch create: makes the file, or empties an existing one (found by DOS name
  // rules, so one that differs only in case is the one replaced), open for
  // reading and writing. On failure `*handle` is kNoHandle and an existing
  // file is as it was.
  virtual uint16_t create(const std::string& name, uint8_t attributes,
                          Handle* handle) = 0;
  // 5Bh create new: as create, but fails with 80 when a file of that name
  // (in any case) already exists. The exclusive create of the system: the
  // run claims its temporary names with it, and a platform may hold later
  // opens, creates and renames of a claimed name to the very file made;
  // one that finds another file (or a symbolic link, or nothing) there is
  // refused with 5. On failure `*handle` is kNoHandle and no file is made.
  virtual uint16_t create_new(const std::string& name, uint8_t attributes,
                              Handle* handle) = 0;
  // 3Eh close. The handle is released whatever the result, as a close that
  // fails on POSIX releases it.
  virtual uint16_t close(Handle handle) = 0;
  // 3Fh read: up to `count` bytes at the file position; `*done` is how many
  // came (0 at the end of the file). A short read is not an error. On failure
  // `*done` is 0 and the position is unchanged.
  virtual uint16_t read(Handle handle, void* buffer, uint16_t count,
                        uint16_t* done) = 0;
  // 3Fh read without the copy, for a caller that only looks at the bytes:
  // as read, with the same result in `*code`, but the bytes stay where the
  // platform holds them and `*bytes` points at the `*done` of them, valid
  // until the next call of the platform. Answers false, having done nothing
  // at all, when the platform holds no bytes of the file for it (the
  // default); read is then the way.
  virtual bool read_in_place(Handle /*handle*/, uint16_t /*count*/,
                             const char** /*bytes*/, uint16_t* /*done*/,
                             uint16_t* /*code*/) {
    return false;
  }
  // 40h write: `*done` is how many bytes were stored; fewer than `count`
  // without an error code means the disk is full. A count of 0 cuts the file
  // at the file position. On failure `*done` is 0.
  virtual uint16_t write(Handle handle, const void* buffer, uint16_t count,
                         uint16_t* done) = 0;
  // 42h seek with origin kSeekSet, kSeekCur or kSeekEnd; `*position` is the
  // new position from the start of the file. A negative result position is
  // refused with 131 (as DOS does not, but no caller relies on that), an
  // origin above 2 with 1. On failure `*position` and the file position are
  // unchanged.
  virtual uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                        uint32_t* position) = 0;
  // 41h delete. On failure no file is removed.
  virtual uint16_t remove(const std::string& name) = 0;
  // 56h rename. Unlike DOS, an existing target is replaced in one step; when
  // the target matches an existing file in another case, that file's own
  // name is the one replaced, and where files have modes and owners the
  // file moved takes those of the file it replaces. On failure both names
  // keep their files.
  virtual uint16_t rename(const std::string& from, const std::string& to) = 0;
  // Puts the file `from`, a name this run claimed (create new), under the
  // name `to` in one step. When `to` holds a file, the two names change
  // places: the file that was under `to` is under `from` afterwards, still
  // this run's claim, and `*kept` is true, so that a second exchange puts
  // both back and a remove of `from` drops the old file. When `to` holds
  // nothing, the file moves and `*kept` is false; a file put under `to`
  // meanwhile is kept as well, never replaced. Either way the file placed
  // stays this run's claim under `to` until release(to), so that the run
  // can still take it back. Where files have modes, owners, access lists
  // and extended attributes, the file placed takes those of the file it
  // replaces. A directory, a read-only file or a special entry under `to`
  // gives 5. A file system that cannot exchange two names replaces `to`
  // instead, and `*kept` is then false. On failure both names keep their
  // files and `*kept` is false.
  virtual uint16_t exchange(const std::string& from, const std::string& to,
                            bool* kept) = 0;
  // Ends this run's claim of `name`, if it holds one, and leaves the file
  // where it is: a table placed is the user's from then on.
  virtual uint16_t release(const std::string& name) = 0;
  // Makes sure the bytes written to the claimed file `name` have reached
  // the disk, so that a crash cannot leave it empty once a later rename
  // has reached the disk. A platform without a disk of its own does
  // nothing.
  virtual uint16_t flush(const std::string& name) = 0;
  // 4Eh find first with an attribute mask. Mask 0 matches ordinary files only
  // (read-only and archive included; directories, hidden and system files
  // never). `*` and `?` match within the last path component, without regard
  // to case. The 43-byte entry goes to the disk transfer area in force; no
  // match gives 18 (or 2/3 for a missing directory), and the area is then
  // left as it was.
  virtual uint16_t find_first(const std::string& pattern,
                              uint16_t attribute_mask) = 0;
  // 2Fh get DTA / 1Ah set DTA. The address is where find first writes its
  // entry; the platform starts with an area of its own in force. Never fail.
  virtual uint8_t* get_dta() = 0;
  virtual void set_dta(uint8_t* area) = 0;
  // 30h get version. Never fails.
  virtual void version(uint8_t* major, uint8_t* minor) = 0;
  // 59h get extended error: the code of the most recent failing service.
  virtual uint16_t extended_error() = 0;
  // 2Ah get date, 2Ch get time. Never fail.
  virtual DosDate date() = 0;
  virtual DosTime time() = 0;
};

// The platform the whole process uses. Starts as the platform of the system
// built for (PosixPlatform on Linux, WindowsPlatform on Windows); tests put
// their own in place for the length of a test, and nullptr puts the system's
// back.
void set_current(Platform* platform);

namespace detail {
// The platform in force once a call has asked for it: nullptr until then,
// and after set_current(nullptr).
inline Platform* current_platform = nullptr;
// The system's platform, put in force.
Platform& native_in_force();
}  // namespace detail

// The platform in force (above). Inline: every file service of the library
// and the store asks for it.
inline Platform& current() {
  Platform* const platform = detail::current_platform;
  return platform != nullptr ? *platform : detail::native_in_force();
}

// 64 bits of the system's randomness, fresh at each call: the seed of names
// that neither another run nor a file planted beside them may foresee (the
// table store's temporaries). One call into the system where it has one.
uint64_t system_random_bits();

// A signal that asks the run to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT). The
// console's handler notes the first one; from then on a system call it
// interrupts is not tried again, so a call that blocks (a write to a full
// pipe, a read of an empty one) gives way with a failure and the run goes on to
// its end. ending_signal() is 0 while none has come. All three are safe in a
// signal handler.
void note_ending_signal(int signal_number);
int ending_signal();
void forget_ending_signal();

// The files this run has claimed (create new, or placed by exchange) and
// not yet removed, renamed away or released, on every platform of the
// process, kept in fixed-size slots that a signal handler can reach
// (platform/claims.h). remove_claimed_files() deletes them
// all and is safe in a signal handler: an end at once still leaves no
// temporary behind. forget_claimed_files() drops the record and leaves the
// files (a structure table kept after a report).
void remove_claimed_files();
void forget_claimed_files();

// Holds back the ending signals (and, on Windows, the console's control
// events) while a run changes which names hold its files, so that a second
// signal, which ends the process from its handler, finds the record of
// claimed files and the names on disk in agreement: never between the
// placing of a table and of its memo file, never between a create and its
// record. Nests; the signals held are delivered when the outermost hold
// ends. Cheap enough for every claim and placement.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_PLATFORM_H_
