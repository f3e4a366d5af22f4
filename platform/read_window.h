// The bytes of a file a platform keeps for reads at positions of its own:
// one read of up to 64 KiB fills the window when a read falls outside it,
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

  // Whether `count` bytes at `at` come from the window as it is: all of
  // them are in it, or it reaches the end of the file.
  bool serves(int64_t at, uint16_t count) const {
    return valid_ && at >= start_ &&
           (at + count <= start_ + int64_t(length_) || at_end_);
  }
  // Where a fill of kSize bytes at a position goes.
  char* fill_area() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(kSize);
    return bytes_.get();
  }
  // A fill at `at` brought `length` bytes; fewer than kSize reached the end
  // of the file, so nothing lies beyond them either.
  void filled(int64_t at, std::size_t length) {
    start_ = at;
    length_ = length;
    at_end_ = length < kSize;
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
  int64_t start_ = 0;
  std::size_t length_ = 0;
  bool valid_ = false;
  bool at_end_ = false;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_READ_WINDOW_H_
