// Reads, writes, cuts and seeks through the POSIX platform's handles: kept
// files served from their window and their kept position and size, the
// rest through the system's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/posix/kept_files.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/write_gathering.h"
#include "platform/read_window.h"
#include "platform/system_io.h"

namespace strux::platform {

using namespace posix;  // NOLINT(google-build-using-namespace)

namespace {

// One positioned read of `asked` bytes at `at` into the window of `file`.
ssize_t fill_window(Handle handle, KeptFile& file, int64_t at,
                    std::size_t asked) {
  char* area = file.window.fill_area(asked);
  return retry_on_eintr(
      [&] { return ::pread(handle, area, asked, off_t(at)); });
}

}  // namespace

// The read of a kept handle, served from its buffer: `*bytes` points at the
// `*done` bytes read, inside the buffer.
uint16_t PosixPlatform::read_kept(Handle handle, uint16_t count,
                                  const char** bytes, uint16_t* done) {
  *done = 0;
  KeptFile* file = kept_file(handle);
  if (!file->readable) return fail(dos::kAccessDenied);
  bring_up_to_date(*file);
  const int64_t at = file->position;
  if (!file->window.serves(at, count)) {
    std::size_t asked = file->size_known ? ReadWindow::fill_size(at, file->size)
                                         : ReadWindow::kSize;
    ssize_t n = fill_window(handle, *file, at, asked);
    // A file grown since its size was learnt is read again in full.
    if (n >= 0 && ReadWindow::refill(asked, std::size_t(n), count)) {
      asked = ReadWindow::kSize;
      n = fill_window(handle, *file, at, asked);
    }
    if (n < 0) return fail_errno();
    file->window.filled(at, std::size_t(n), asked);
  }
  uint16_t n = count;
  *bytes = file->window.bytes_at(at, &n);
  file->position += n;
  *done = n;
  return dos::kOk;
}

uint16_t PosixPlatform::read(Handle handle, void* buffer, uint16_t count,
                             uint16_t* done) {
  *done = 0;
  if (uint16_t code = store_gathered(handle); code != dos::kOk) {
    return fail(code);
  }
  if (kept_file(handle) != nullptr) {
    const char* bytes = nullptr;
    const uint16_t code = read_kept(handle, count, &bytes, done);
    if (*done > 0) std::memcpy(buffer, bytes, *done);
    return code;
  }
  ssize_t n = retry_on_eintr([&] { return ::read(handle, buffer, count); });
  if (n < 0) {
    // A handle that is open, but not for reading, is refused as DOS does.
    if (errno == EBADF && handle >= 0 && is_open(handle)) {
      return fail(dos::kAccessDenied);
    }
    return fail_errno();
  }
  *done = uint16_t(n);
  return dos::kOk;
}

bool PosixPlatform::read_in_place(Handle handle, uint16_t count,
                                  const char** bytes, uint16_t* done,
                                  uint16_t* code) {
  if (kept_file(handle) == nullptr) return false;
  *done = 0;
  *code = store_gathered(handle);
  if (*code != dos::kOk) {
    fail(*code);
    return true;
  }
  *code = read_kept(handle, count, bytes, done);
  return true;
}

uint16_t PosixPlatform::write(Handle handle, const void* buffer, uint16_t count,
                              uint16_t* done) {
  *done = 0;
  KeptFile* file = kept_file(handle);
  if (file != nullptr && !file->writable) return fail(dos::kAccessDenied);
  if (file != nullptr && file->gather_failure != dos::kOk) {
    const uint16_t code = file->gather_failure;
    file->gather_failure = dos::kOk;
    return fail(code);
  }
  if (file != nullptr) note_write(*file);
  if (file != nullptr && count > 0) {
    uint16_t code = dos::kOk;
    if (gather(handle, *file, buffer, count, &code)) {
      if (code != dos::kOk) return fail(code);
      *done = count;
      return dos::kOk;
    }
  }
  // Anything gathered goes first: this write may overlap it.
  if (uint16_t code = store_gathered(handle); code != dos::kOk) {
    return fail(code);
  }
  if (count == 0)
    return file != nullptr ? cut_kept(handle) : cut_unkept(handle);
  return write_through(handle, buffer, count, done);
}

uint16_t PosixPlatform::cut_kept(Handle handle) {
  KeptFile* file = kept_file(handle);
  file->write_end = -1;
  if (retry_on_eintr(
          [&] { return ::ftruncate(handle, off_t(file->position)); }) != 0) {
    file->size_known = false;
    return fail_errno();
  }
  file->size = file->position;
  file->size_known = true;
  return dos::kOk;
}

uint16_t PosixPlatform::cut_unkept(Handle handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return fail_errno();
  // Only a file can be cut; a zero-length write to a device does nothing.
  if (!S_ISREG(st.st_mode)) return dos::kOk;
  int mode = ::fcntl(handle, F_GETFL);
  if (mode == -1) return fail_errno();
  if ((mode & O_ACCMODE) == O_RDONLY) return fail(dos::kAccessDenied);
  off_t position = ::lseek(handle, 0, SEEK_CUR);
  if (position < 0) return fail_errno();
  if (retry_on_eintr([&] { return ::ftruncate(handle, position); }) != 0) {
    return fail_errno();
  }
  return dos::kOk;
}

uint16_t PosixPlatform::write_through(Handle handle, const void* buffer,
                                      uint16_t count, uint16_t* done) {
  KeptFile* file = kept_file(handle);
  uint16_t total = 0;
  const uint16_t code = write_all(
      static_cast<const char*>(buffer), count, &total,
      [&](const char* bytes, uint16_t left, uint16_t* n) -> uint16_t {
        const int64_t at =
            file != nullptr ? file->position + (count - left) : 0;
        const ssize_t stored = retry_on_eintr([&] {
          return file != nullptr ? ::pwrite(handle, bytes, left, off_t(at))
                                 : ::write(handle, bytes, left);
        });
        if (stored >= 0) {
          *n = uint16_t(stored);
          return dos::kOk;
        }
        // A handle that is open, but not for writing, is refused as DOS
        // does.
        if (errno == EBADF && handle >= 0 && is_open(handle)) {
          return dos::kAccessDenied;
        }
        return map_errno(errno);
      });
  if (code != dos::kOk) {
    if (file != nullptr) file->size_known = false;
    return fail(code);
  }
  if (file != nullptr) {
    file->position += total;
    file->size = std::max(file->size, file->position);
    file->write_end = total == count ? file->position : -1;
  }
  *done = total;
  return dos::kOk;
}

uint16_t PosixPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                             uint32_t* position) {
  if (origin == kSeekEnd) return seek_from_end(handle, offset, position);
  KeptFile* file = kept_file(handle);
  if (file == nullptr) return seek_descriptor(handle, offset, origin, position);
  uint32_t target = 0;
  if (uint16_t code = seek_position(file->position, 0, offset, origin, &target);
      code != dos::kOk) {
    return fail(code);
  }
  file->position = target;
  *position = target;
  return dos::kOk;
}

uint16_t PosixPlatform::seek_from_end(Handle handle, int32_t offset,
                                      uint32_t* position) {
  KeptFile* file = kept_file(handle);
  if (file == nullptr) {
    return seek_descriptor(handle, offset, kSeekEnd, position);
  }
  bring_up_to_date(*file);
  if (!file->size_known) {
    // The size is asked of the system once every gathered byte is stored:
    // the writes of another handle changed it. A failure to store them is
    // the writing handle's to report.
    store_gathered(handle);
    struct stat st;
    if (::fstat(handle, &st) != 0) return fail_errno();
    file->size = st.st_size;
    file->size_known = true;
  }
  uint32_t target = 0;
  if (uint16_t code =
          seek_position(file->position, file->size, offset, kSeekEnd, &target);
      code != dos::kOk) {
    return fail(code);
  }
  file->position = target;
  *position = target;
  return dos::kOk;
}

uint16_t PosixPlatform::seek_descriptor(Handle handle, int32_t offset,
                                        uint8_t origin, uint32_t* position) {
  // One lseek per seek: the kernel refuses a negative result itself.
  const uint16_t code = seek_by_system(
      offset, origin, position,
      [&](int64_t by, uint8_t from, int64_t* reached) -> uint16_t {
        const int whence = from == kSeekSet   ? SEEK_SET
                           : from == kSeekCur ? SEEK_CUR
                                              : SEEK_END;
        const off_t target = ::lseek(handle, off_t(by), whence);
        if (target < 0) {
          return errno == EINVAL ? dos::kNegativeSeek : map_errno(errno);
        }
        *reached = int64_t(target);
        return dos::kOk;
      });
  return code == dos::kOk ? code : fail(code);
}

}  // namespace strux::platform
