// What both systems' platforms do alike around the system's own calls, for
// a handle whose position the system keeps (a device, a pipe) and for the
// bytes a write hands to the system: written once, each backend giving
// only its one call.
#ifndef STRUX_PLATFORM_SYSTEM_IO_H_
#define STRUX_PLATFORM_SYSTEM_IO_H_

#include <cstdint>

#include "platform/platform.h"

namespace strux::platform {

// The seek of a handle whose position the system keeps: one move by the
// system, `move(offset, origin, &reached)` giving 0 or the DOS code, and
// refused as DOS refuses it: an origin above 2 with 1, a target before the
// start or beyond 32 bits with 131, a relative move then put back. Returns
// 0 with `*position`, or the DOS code.
template <typename Move>
uint16_t seek_by_system(int32_t offset, uint8_t origin, uint32_t* position,
                        Move move) {
  if (origin > kSeekEnd) return dos::kInvalidFunction;
  if (origin == kSeekSet && offset < 0) return dos::kNegativeSeek;
  int64_t reached = 0;
  if (uint16_t code = move(int64_t(offset), origin, &reached);
      code != dos::kOk) {
    return code;
  }
  if (reached < 0 || reached > int64_t(UINT32_MAX)) {
    if (origin == kSeekCur) {
      int64_t back = 0;
      move(-int64_t(offset), kSeekCur, &back);
    }
    return dos::kNegativeSeek;
  }
  *position = uint32_t(reached);
  return dos::kOk;
}

// Hands the `count` bytes at `bytes` to the system until all are stored:
// `write_some(bytes, count, &n)` stores up to `count` bytes and gives 0 or
// the DOS code. Bytes stored and then a failure make a short write (0, with
// `*done` the bytes stored), as a full disk does; a failure before any byte
// gives its code; a call that stores nothing ends the write there.
template <typename WriteSome>
uint16_t write_all(const char* bytes, uint16_t count, uint16_t* done,
                   WriteSome write_some) {
  uint16_t total = 0;
  while (total < count) {
    uint16_t n = 0;
    if (uint16_t code = write_some(bytes + total, uint16_t(count - total), &n);
        code != dos::kOk) {
      if (total > 0) break;
      *done = 0;
      return code;
    }
    if (n == 0) break;
    total = uint16_t(total + n);
  }
  *done = total;
  return dos::kOk;
}

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_SYSTEM_IO_H_
