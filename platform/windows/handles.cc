#include "platform/windows/handles.h"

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

namespace strux::platform::win {

DWORD share_of(uint8_t mode) {
  switch ((mode >> 4) & 0x07) {
    case 1:  // deny all
      return 0;
    case 2:  // deny write
      return FILE_SHARE_READ;
    case 3:  // deny read
      return FILE_SHARE_WRITE;
    default:  // compatibility, deny none
      return kShareAll;
  }
}

namespace {

// The handles of the process. 0-2 are the standard handles, 3 and 4 are
// never given, files take the lowest free number from 5 on.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kHandleNumbers =
    std::size_t(std::numeric_limits<Handle>::max()) + 1;

// Every number's entry, made before the program runs (all zero bytes, so
// they cost no room in the program file). Numbers are given and taken back
// under the lock, so platforms of several threads never share one; the
// entry of a number given out is its holder's alone.
OpenFile open_file_table[kHandleNumbers];
std::mutex handle_numbers;

}  // namespace

std::atomic<uint64_t> write_generation{0};
bool standard_closed[3] = {};

OpenFile* open_file(Handle handle) {
  if (handle < kFirstFileHandle) return nullptr;
  OpenFile& file = open_file_table[std::size_t(handle)];
  return file.handle != nullptr ? &file : nullptr;
}

bool is_standard(Handle handle) { return handle >= 0 && handle <= 2; }

HANDLE standard_handle(Handle handle) {
  if (standard_closed[handle]) return nullptr;
  static constexpr DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                     STD_ERROR_HANDLE};
  HANDLE system = GetStdHandle(kWhich[handle]);
  return system == INVALID_HANDLE_VALUE ? nullptr : system;
}

uint16_t adopt(HANDLE system, int access, Handle* handle) {
  const bool disk = GetFileType(system) == FILE_TYPE_DISK;
  std::lock_guard<std::mutex> lock(handle_numbers);
  std::size_t number = kFirstFileHandle;
  while (number < kHandleNumbers && open_file_table[number].handle != nullptr) {
    ++number;
  }
  if (number == kHandleNumbers) {
    CloseHandle(system);
    return dos::kTooManyOpenFiles;
  }
  OpenFile& file = open_file_table[number];
  file.handle = system;
  file.readable = access != 1;
  file.writable = access != 0;
  file.disk = disk;
  file.position = 0;
  *handle = Handle(number);
  return dos::kOk;
}

void release_number(OpenFile* file) {
  std::lock_guard<std::mutex> lock(handle_numbers);
  *file = OpenFile();
}

bool target_of(Handle handle, Target* target) {
  if (is_standard(handle)) {
    target->system = standard_handle(handle);
    target->file = nullptr;
    return true;
  }
  target->file = open_file(handle);
  if (target->file == nullptr) return false;
  target->system = target->file->handle;
  return true;
}

OVERLAPPED at_offset(int64_t position) {
  OVERLAPPED overlapped{};
  overlapped.Offset = DWORD(uint64_t(position));
  overlapped.OffsetHigh = DWORD(uint64_t(position) >> 32);
  return overlapped;
}

}  // namespace strux::platform::win
