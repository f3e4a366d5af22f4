// Reads, writes and seeks through the Windows platform's handles: disk files
// at the position the platform keeps, read through their window; devices
// and pipes through the system's own position.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_names.h"
#include "platform/dos_names.h"
#include "platform/native_platform.h"
#include "platform/read_window.h"
#include "platform/system_io.h"
#include "platform/windows/claims.h"
#include "platform/windows/handles.h"
#include "platform/windows/names.h"
#include "platform/windows/replace.h"
#include "platform/windows/windows_platform.h"

namespace strux::platform {

using namespace win;  // NOLINT(google-build-using-namespace)

namespace {
// The read of a disk file, served from its window: `*bytes` points at the
// `*done` bytes read, inside the window. Returns 0 or the DOS code.
uint16_t read_disk(OpenFile* file, uint16_t count, const char** bytes,
                   uint16_t* done) {
  *done = 0;
  // read_in_place comes here without a check of its own, so the access is tested here as well as
  // in read.
  if (!file->readable) return dos::kAccessDenied;
  const uint64_t now = write_generation.load();
  // The window may hold bytes from before a write through another handle. A changed counter drops
  // it, and the new value is noted at once, so that the fill below belongs to it and serves later
  // reads until the next write.
  if (file->generation != now) {
    file->window.drop();
    file->generation = now;
  }
  // A fill asks for 65,536 bytes at the position however small the read is. A read of 10 bytes at
  // 100 fills from 100 on, and the next one at 110 then needs no system call.
  if (!file->window.serves(file->position, count)) {
    DWORD n = 0;
    // The offset travels with the call, so the read does not depend on where the system's own file
    // pointer stands.
    OVERLAPPED overlapped = at_offset(file->position);
    if (!ReadFile(file->handle, file->window.fill_area(),
                  DWORD(ReadWindow::kSize), &n, &overlapped)) {
      const DWORD error = GetLastError();
      // Past the end of the file: no bytes.
      if (error != ERROR_HANDLE_EOF) return map_win32_error(error);
      // Zero bytes still go on to filled(), which then marks the end of the file: reads at or past
      // this position get nothing from the window, without another call, until a write changes the
      // generation.
      n = 0;
    }
    file->window.filled(file->position, std::size_t(n));
  }
  // bytes_at cuts n to what the window holds. In a file of 100 bytes, a read of 20 at 90 whose
  // fill starts there gets 10 and leaves the position at 100; the next read gets 0.
  uint16_t n = count;
  *bytes = file->window.bytes_at(file->position, &n);
  file->position += n;
  *done = n;
  return dos::kOk;
}
}  // namespace

uint16_t WindowsPlatform::read(Handle handle, void* buffer, uint16_t count,
                               uint16_t* done) {
  *done = 0;
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  if (target.system == nullptr) return dos::kOk;
  OpenFile* file = target.file;
  if (file != nullptr && !file->readable) return fail(dos::kAccessDenied);
  if (file != nullptr && file->disk) {
    const char* bytes = nullptr;
    if (uint16_t code = read_disk(file, count, &bytes, done);
        code != dos::kOk) {
      return fail(code);
    }
    // With nothing read, the caller's buffer is not touched.
    if (*done > 0) std::memcpy(buffer, bytes, *done);
    return dos::kOk;
  }
  DWORD n = 0;
  // Without an OVERLAPPED the system reads at its own position and moves it, which is what a
  // device or a pipe needs.
  if (!ReadFile(target.system, buffer, count, &n, nullptr)) {
    const DWORD error = GetLastError();
    // The end of a pipe whose writer is gone: no bytes.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
      return dos::kOk;
    }
    return fail(map_win32_error(error));
  }
  *done = uint16_t(n);
  return dos::kOk;
}

// False means that the handle is not an open disk file and nothing was done, so the caller has to
// use read; true means that the request was answered, perhaps with an error in `*code`. `*bytes`
// points into the handle's window, so it holds only until a later read refills that window or the
// number is released.
bool WindowsPlatform::read_in_place(Handle handle, uint16_t count,
                                    const char** bytes, uint16_t* done,
                                    uint16_t* code) {
  OpenFile* file = open_file(handle);
  if (file == nullptr || !file->disk) return false;
  *code = read_disk(file, count, bytes, done);
  if (*code != dos::kOk) fail(*code);
  return true;
}

uint16_t WindowsPlatform::write(Handle handle, const void* buffer,
                                uint16_t count, uint16_t* done) {
  *done = 0;
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  OpenFile* file = target.file;
  if (file != nullptr && !file->writable) return fail(dos::kAccessDenied);
  if (target.system == nullptr) {
    *done = count;
    return dos::kOk;
  }
  if (file != nullptr && file->disk) {
    // Counted before the system is called, so a write that fails or stores only a part also makes
    // every handle drop its window at its next read.
    ++write_generation;
    if (count == 0) {
      // The cut at the position, which lengthens a file it lies beyond.
      LARGE_INTEGER at;
      // SetEndOfFile cuts at the system's pointer, which the positioned reads and writes here do
      // not rely on, so it is moved first. At position 10, a file of 100 bytes becomes 10 bytes
      // long.
      at.QuadPart = file->position;
      if (!SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN) ||
          !SetEndOfFile(file->handle)) {
        return fail_win32();
      }
      return dos::kOk;
    }
    DWORD n = 0;
    OVERLAPPED overlapped = at_offset(file->position);
    if (!WriteFile(file->handle, buffer, count, &n, &overlapped)) {
      // Some bytes stored, then the disk filled: a short write.
      if (n == 0) return fail_win32();
    }
    file->position += n;
    *done = uint16_t(n);
    return dos::kOk;
  }
  // A zero-length write to a device does nothing.
  const uint16_t code = write_all(
      static_cast<const char*>(buffer), count, done,
      [&](const char* bytes, uint16_t left, uint16_t* n) -> uint16_t {
        DWORD stored = 0;
        // One call may store fewer bytes than asked; write_all calls again with the rest and turns
        // a failure after some bytes into a short write.
        if (!WriteFile(target.system, bytes, DWORD(left), &stored, nullptr)) {
          return map_win32_error(GetLastError());
        }
        *n = uint16_t(stored);
        return dos::kOk;
      });
  return code == dos::kOk ? code : fail(code);
}

uint16_t WindowsPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                               uint32_t* position) {
  Target target;
  if (!target_of(handle, &target)) return fail(dos::kInvalidHandle);
  OpenFile* file = target.file;
  if (file != nullptr && file->disk) {
    LARGE_INTEGER size{};
    // The size is asked for only when the seek counts from the end; for the other origins it stays
    // 0.
    if (origin == kSeekEnd && !GetFileSizeEx(file->handle, &size)) {
      return fail_win32();
    }
    uint32_t moved = 0;
    if (uint16_t code = seek_position(file->position, size.QuadPart, offset,
                                      origin, &moved);
        code != dos::kOk) {
      return fail(code);
    }
    // Only an accepted seek gets here, so a refused one leaves the position as it was. The
    // system's pointer is not moved, and the window stays, since serves() compares positions at
    // the next read.
    file->position = moved;
    *position = moved;
    return dos::kOk;
  }
  // Tested before the missing system handle, so that a bad origin is refused there too.
  if (origin > kSeekEnd) return fail(dos::kInvalidFunction);
  if (target.system == nullptr) {
    *position = 0;
    return dos::kOk;
  }
  const uint16_t code = seek_by_system(
      offset, origin, position,
      [&](int64_t by, uint8_t from, int64_t* reached) -> uint16_t {
        // Indexed by the DOS origin; seek_by_system has refused anything above 2 before it calls
        // this.
        static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
        LARGE_INTEGER distance;
        distance.QuadPart = by;
        LARGE_INTEGER moved{};
        if (!SetFilePointerEx(target.system, distance, &moved, kMethod[from])) {
          return map_win32_error(GetLastError());
        }
        *reached = moved.QuadPart;
        return dos::kOk;
      });
  return code == dos::kOk ? code : fail(code);
}

}  // namespace strux::platform
