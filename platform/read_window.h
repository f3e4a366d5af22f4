// The bytes of a file a platform keeps for reads at positions of its own:
// one read of up to 64 KiB (no more than the file holds, where its size is
// known) fills the window when a read falls outside it,
// so the many short reads of a definition (a line end looked for, a line
// read) cost one system call per window, not one each. The same on every
// system; each backend fills it with its own positioned read and drops it
// when a write through any handle may have changed the file.
#ifndef STRUX_PLATFORM_READ_WINDOW_H_
#define STRUX_PLATFORM_READ_WINDOW_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace strux::platform {

class ReadWindow {
 public:
  // Larger than any single read (at most 65,535 bytes), so every read is
  // served from one fill. The bytes are never cleared, so only the pages a
  // fill reaches are ever touched.
  static constexpr std::size_t kSize = 64 * 1024;

  // How many bytes a fill at `at` asks for when the file is `size` bytes
  // long as far as the handle knows: one more than there are, so that a
  // fill that brings fewer shows the end of the file however the size was
  // learnt, and never more than kSize. A small file then takes a small
  // window, where every window of kSize bytes would take fresh memory, and
  // a page fault for it, at each open. When the fill brings all it asked
  // for, the file has grown meanwhile: refill(asked, ...) tells whether to
  // fill again with kSize bytes.
  static std::size_t fill_size(int64_t at, int64_t size) {
    const int64_t remaining = size > at ? size - at : 0;
    return remaining < int64_t(kSize) ? std::size_t(remaining) + 1 : kSize;
  }
  // Whether a fill that asked for `asked` bytes and brought `brought` has
  // to be made again with kSize bytes to serve a read of `count`: it
  // reached neither the end of the file nor the end of the read.
  static bool refill(std::size_t asked, std::size_t brought, uint16_t count) {
    return asked < kSize && brought == asked && brought < count;
  }

  // Whether `count` bytes at `at` come from the window as it is: all of
  // them are in it, or it reaches the end of the file.
  bool serves(int64_t at, uint16_t count) const {
    return valid_ && at >= start_ &&
           (at + count <= start_ + int64_t(length_) || at_end_);
  }
  // Where a fill of `count` bytes (at most kSize) goes: the room held
  // already when it is large enough, so the bytes of one file stay in one
  // place for all its fills.
  char* fill_area(std::size_t count = kSize) {
    if (count > room_) {
      bytes_ = std::make_unique_for_overwrite<char[]>(count);
      room_ = count;
    }
    return bytes_.get();
  }
  // A fill at `at` that asked for `asked` bytes brought `length`; fewer
  // than it asked for reached the end of the file, so nothing lies beyond
  // them either.
  void filled(int64_t at, std::size_t length, std::size_t asked = kSize) {
    start_ = at;
    length_ = length;
    at_end_ = length < asked;
    valid_ = true;
  }
  void drop() { valid_ = false; }
  // The bytes at `at` the window holds, at most `count` of them (none at or
  // past the end of the file); `*count` becomes how many. Only after
  // serves(at, count).
  const char* bytes_at(int64_t at, uint16_t* count) const {
    const int64_t available = start_ + int64_t(length_) - at;
    *count =
        available <= 0 ? 0 : uint16_t(std::min<int64_t>(*count, available));
    return bytes_.get() + (at - start_);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t room_ = 0;
  int64_t start_ = 0;
  std::size_t length_ = 0;
  bool valid_ = false;
  bool at_end_ = false;
};
}  // namespace strux::platform

#endif  // STRUX_PLATFORM_READ_WINDOW_H_
