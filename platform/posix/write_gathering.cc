#include "platform/posix/write_gathering.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"

namespace strux::platform::posix {
namespace {

// Writes that continue one another through one handle, at the end of its
// file, are gathered and handed to the system as one write. A write is
// answered before its bytes are stored, so its answer must be sure: it is
// taken here only into room the file already holds, room this gathering
// made by writing zeros ahead of the file's end. A zero write that stores
// less than it was given says where the disk is full (or the file size
// limit is met), so a write that does not fit in the room goes to the disk
// directly, after what was gathered, and finds the full disk itself: the
// writes before it succeeded, and it stores what fits and says so.
//
// The zeros beyond the file's end are cut off when the gathered bytes are
// stored, which every other request of the process (bar a seek through the
// writing handle, which sees only the kept size) does first, so nothing of
// the process ever sees the file without the gathered bytes or with the
// zeros. Zeros written are pages the file's next bytes take over, not
// blocks given to it: a file erased before it reaches the disk never had
// any, so the erase costs nothing more.
//
// The zero write and the cut cost about as much as 20-30 small writes, so
// only a long run of writes is gathered: from the 32nd write in a row on.
struct Gathered {
  Handle handle = kNoHandle;
  int64_t start = 0;
  std::size_t length = 0;
  std::unique_ptr<char[]> bytes;
};
Gathered gathered;
constexpr std::size_t kGatherSize = 64 * 1024;
constexpr uint32_t kWritesBeforeGathering = 32;
// The room is made in whole pages, up to this much beyond the write that
// needs it.
constexpr int64_t kPage = 4096;
constexpr int64_t kRoomAhead = 8 * 1024;
constexpr std::size_t kZeroPieces = (kRoomAhead + kGatherSize) / kPage + 2;
constexpr char kZeros[kPage] = {};

// Hands the `length` bytes at `bytes` to the system at `at`. Returns how
// many it stored, with `*error` the errno of the write that stored nothing
// (0 when a write merely came up short).
std::size_t store_at(Handle handle, const char* bytes, std::size_t length,
                     int64_t at, int* error) {
  std::size_t stored = 0;
  *error = 0;
  while (stored < length) {
    const ssize_t n = retry_on_eintr([&] {
      return ::pwrite(handle, bytes + stored, length - stored,
                      off_t(at + int64_t(stored)));
    });
    if (n <= 0) {
      *error = n < 0 ? errno : 0;
      break;
    }
    stored += std::size_t(n);
  }
  return stored;
}

// Writes up to `length` zeros at `at` (at most kZeroPieces pages), in one
// write where it can. Returns how many it stored.
int64_t write_zeros(Handle handle, int64_t at, int64_t length) {
  int64_t stored = 0;
  while (stored < length) {
    iovec pieces[kZeroPieces];
    int count = 0;
    for (int64_t left = length - stored;
         left > 0 && std::size_t(count) < kZeroPieces; ++count) {
      const int64_t piece = std::min(left, kPage);
      pieces[count] = {const_cast<char*>(kZeros), std::size_t(piece)};
      left -= piece;
    }
    const ssize_t n = retry_on_eintr(
        [&] { return ::pwritev(handle, pieces, count, off_t(at + stored)); });
    if (n <= 0) break;
    stored += n;
  }
  return stored;
}

// Stores the gathered bytes and keeps the gathering open after them, with
// its room. Returns 0, or the DOS code of the write that did not store
// them all (the file's size is then no longer known).
uint16_t store_bytes(KeptFile* file) {
  int error = 0;
  const std::size_t stored = store_at(gathered.handle, gathered.bytes.get(),
                                      gathered.length, gathered.start, &error);
  const bool whole = stored == gathered.length;
  gathered.start += int64_t(gathered.length);
  gathered.length = 0;
  if (whole) return dos::kOk;
  if (file != nullptr) {
    file->size_known = false;
    file->write_end = -1;
  }
  return error != 0 ? map_errno(error) : dos::kHandleDiskFull;
}

}  // namespace

uint16_t store_gathered(Handle handle) {
  if (gathered.handle == kNoHandle) return dos::kOk;
  const Handle owner = gathered.handle;
  KeptFile* file = kept_file(owner);
  uint16_t code = store_bytes(file);
  gathered.handle = kNoHandle;
  if (file == nullptr) return code;
  // The zeros beyond the file's end go, whatever became of the bytes.
  if (file->room_end > file->size) {
    const int cut =
        retry_on_eintr([&] { return ::ftruncate(owner, off_t(file->size)); });
    if (cut != 0) {
      if (code == dos::kOk) code = map_errno(errno);
      file->size_known = false;
      file->write_end = -1;
    }
  }
  file->room_end = 0;
  if (code != dos::kOk && owner != handle) file->gather_failure = code;
  return code;
}

namespace {

// Whether `count` bytes at the position of `file` fit in the room of its
// gathering, made now (by zeros written ahead) when need be. The gathering
// is then open for `handle`, also when the room made is not enough for
// these bytes, so that its zeros are cut off when it is stored.
bool room_made(Handle handle, KeptFile& file, uint16_t count) {
  const int64_t at = file.position;
  const int64_t end = at + count;
  if (gathered.handle == handle && end <= file.room_end) return true;
  int64_t from = file.room_end;
  if (gathered.handle != handle) {
    // A gathering starts only at the end of the file, so that zeros never
    // take the place of the file's own bytes.
    if (!file.size_known || at != file.size) return false;
    from = at;
  }
  const int64_t until = (end + kRoomAhead + kPage - 1) / kPage * kPage;
  const int64_t made = write_zeros(handle, from, until - from);
  if (made == 0) return false;
  if (gathered.handle != handle) {
    if (!gathered.bytes) {
      gathered.bytes = std::make_unique_for_overwrite<char[]>(kGatherSize);
    }
    gathered.handle = handle;
    gathered.start = at;
    gathered.length = 0;
  }
  file.room_end = from + made;
  return end <= file.room_end;
}

}  // namespace

bool gather(Handle handle, KeptFile& file, const void* buffer, uint16_t count,
            uint16_t* code) {
  *code = dos::kOk;
  file.writes_in_a_row =
      file.position == file.write_end ? file.writes_in_a_row + 1 : 0;
  if (gathered.handle != handle) store_gathered(handle);
  if (file.position != file.write_end ||
      file.writes_in_a_row < kWritesBeforeGathering) {
    return false;
  }
  if (gathered.handle == handle && gathered.length + count > kGatherSize) {
    if (*code = store_bytes(&file); *code != dos::kOk) return true;
  }
  if (!room_made(handle, file, count)) return false;
  std::memcpy(gathered.bytes.get() + gathered.length, buffer, count);
  gathered.length += count;
  file.position += count;
  file.size = std::max(file.size, file.position);
  file.write_end = file.position;
  return true;
}

}  // namespace strux::platform::posix
