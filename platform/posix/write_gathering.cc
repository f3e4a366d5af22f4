#include "platform/posix/write_gathering.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"

namespace strux::platform::posix {
namespace {

// Writes that continue one another through one handle are gathered and
// handed to the system as one write. The room they need is reserved first
// (fallocate keeping the size, as much again as the file holds, at most one
// gathering's worth), so that storing them cannot meet a full disk: a write
// is taken here only once its room is sure; without room it goes to the
// disk directly, after what was gathered, and meets the full disk itself.
// Every other request of the process (bar a seek, which sees only the kept
// size) stores what is gathered first, so nothing of the process ever sees
// the file without it.
//
// Reserved room is real blocks, where a written file that is erased before
// it reaches the disk never had any; freeing them costs the erase about as
// much as 100-200 small writes. So only a long run of writes is gathered:
// from the 64th write in a row on. The room stays with the file until it is
// cut or erased.
struct Gathered {
  Handle handle = kNoHandle;
  int64_t start = 0;
  std::size_t length = 0;
  std::unique_ptr<char[]> bytes;
};
Gathered gathered;
constexpr std::size_t kGatherSize = 64 * 1024;
constexpr int64_t kReserveUnit = 4096;
constexpr int64_t kReserveAheadMost = int64_t(kGatherSize);
constexpr uint32_t kWritesBeforeGathering = 64;

// Hands the gathered bytes to the system. Returns 0, or the DOS code of the
// write that did not store them all; the code is then also kept for the
// handle's next write or close when `handle` is another one.
}  // namespace

uint16_t store_gathered(Handle handle) {
  if (gathered.handle == kNoHandle) return dos::kOk;
  const Handle owner = gathered.handle;
  gathered.handle = kNoHandle;
  std::size_t stored = 0;
  ssize_t n = 0;
  while (stored < gathered.length) {
    n = retry_on_eintr([&] {
      return ::pwrite(owner, gathered.bytes.get() + stored,
                      gathered.length - stored,
                      off_t(gathered.start + int64_t(stored)));
    });
    if (n <= 0) break;
    stored += std::size_t(n);
  }
  if (stored == gathered.length) return dos::kOk;
  const uint16_t code = n < 0 ? map_errno(errno) : dos::kHandleDiskFull;
  if (KeptFile* file = kept_file(owner)) {
    file->size_known = false;
    file->write_end = -1;
    if (owner != handle) file->gather_failure = code;
  }
  return code;
}

// Whether `count` bytes at the position of `file` may be gathered: they
// continue the previous write through it and their room is reserved (asked
// for now when need be).
namespace {

bool room_reserved(Handle handle, KeptFile& file, uint16_t count) {
  const int64_t at = file.position;
  if (file.reserve_refused || at != file.write_end ||
      file.writes_in_a_row < kWritesBeforeGathering) {
    return false;
  }
  const int64_t end = at + count;
  if (end <= file.reserved_end) return true;
  // Room is reserved whatever the file size limit, which only a write meets:
  // bytes past the limit go to the disk directly and fail there.
  struct rlimit limit {};
  int64_t most = INT64_MAX;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    most = int64_t(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
  }
  if (end > most) return false;
  const int64_t from = std::max(file.reserved_end, at);
  const int64_t ahead =
      std::clamp<int64_t>(end, kReserveUnit, kReserveAheadMost);
  int64_t until = std::min(
      most, (end + ahead + kReserveUnit - 1) / kReserveUnit * kReserveUnit);
  auto reserve = [&](int64_t to) {
    return retry_on_eintr([&] {
      return ::fallocate(handle, FALLOC_FL_KEEP_SIZE, off_t(from),
                         off_t(to - from));
    });
  };
  if (reserve(until) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      file.reserve_refused = true;
      return false;
    }
    // No room ahead: room for these bytes alone, or the write goes to the
    // disk directly.
    if (reserve(end) != 0) return false;
    until = end;
  }
  file.reserved_end = until;
  return true;
}

}  // namespace

bool gather(Handle handle, KeptFile& file, const void* buffer, uint16_t count,
            uint16_t* code) {
  *code = dos::kOk;
  file.writes_in_a_row =
      file.position == file.write_end ? file.writes_in_a_row + 1 : 0;
  if (gathered.handle != handle) store_gathered(handle);
  if (!room_reserved(handle, file, count)) return false;
  if (gathered.handle == handle && gathered.length + count > kGatherSize) {
    if (*code = store_gathered(handle); *code != dos::kOk) return true;
  }
  if (gathered.handle != handle) {
    if (!gathered.bytes) {
      gathered.bytes = std::make_unique_for_overwrite<char[]>(kGatherSize);
    }
    gathered.handle = handle;
    gathered.start = file.position;
    gathered.length = 0;
  }
  std::memcpy(gathered.bytes.get() + gathered.length, buffer, count);
  gathered.length += count;
  file.position += count;
  file.size = std::max(file.size, file.position);
  file.write_end = file.position;
  return true;
}

void note_cut(KeptFile& file) {
  if (!file.size_known || file.position <= file.size) {
    file.reserved_end = std::min(file.reserved_end, file.position);
  }
}

}  // namespace strux::platform::posix
