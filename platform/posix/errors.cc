// errno as DOS codes: the one place where a failed call's errno becomes
// the code the run sees.
#include <cerrno>

#include "platform/posix/posix_platform.h"

namespace strux::platform {

uint16_t map_errno(int error) {
  switch (error) {
    case 0:
      // Callers come here after a call has failed, so an errno of 0 must still give a failure
      // code; kOk would report success.
      return dos::kGeneralFailure;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case ENXIO:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kInsufficientMemory;
    case EXDEV:
      return dos::kNotSameDevice;
    case EBUSY:
      return dos::kSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kHandleDiskFull;
    case EEXIST:
      return dos::kFileExists;
    // An lseek that fails with EINVAL does not get this far: seek_descriptor turns it into
    // kNegativeSeek first. EINVAL from other calls ends here as an invalid function.
    case EINVAL:
    case ESPIPE:
      return dos::kInvalidFunction;
    default:
      return dos::kGeneralFailure;
  }
}

}  // namespace strux::platform
