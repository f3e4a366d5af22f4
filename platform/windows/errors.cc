// Win32 errors as DOS codes: the codes DOS knows come through as they are,
// the rest by one table.
#include <windows.h>

#include "platform/windows/windows_platform.h"

namespace strux::platform {

uint16_t map_win32_error(unsigned long error) {
  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
  constexpr DWORD kDiskQuotaExceeded = 1295;
  if ((error >= 1 && error <= 88) || error == ERROR_NEGATIVE_SEEK) {
    return uint16_t(error);
  }
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case kDiskQuotaExceeded:
      return dos::kHandleDiskFull;
    case ERROR_ALREADY_EXISTS:
      return dos::kFileExists;
    case ERROR_INVALID_NAME:
      return dos::kFileNotFound;
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return dos::kPathNotFound;
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return dos::kAccessDenied;
    case ERROR_BUSY:
      return dos::kSharingViolation;
    case ERROR_NOT_ENOUGH_QUOTA:
      return dos::kInsufficientMemory;
    default:
      return dos::kGeneralFailure;
  }
}

}  // namespace strux::platform
