// The calls of Linux that the claims stand on (platform/claims.h has the
// record and the protocol): the open of a claimed file that makes sure it
// is the very file made, and the identities the record keeps.
#ifndef STRUX_PLATFORM_POSIX_CLAIMS_H_
#define STRUX_PLATFORM_POSIX_CLAIMS_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/claims.h"

namespace strux::platform::posix {

inline FileIdentity identity_of(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// The name `path` of the file the record keeps, in the directory
// `directory` (as stat gave it, or its identity as kept).
ClaimName claim_name(const std::string& path, const FileIdentity& directory);
inline ClaimName claim_name(const std::string& path,
                            const struct stat& directory) {
  return claim_name(path, identity_of(directory));
}

// Opens the claimed file at `path` with `flags` (an access mode), neither
// following a symbolic link nor waiting on a FIFO, and makes sure it is the
// very file claimed. Returns 0 with `*fd` and `*st`, or the DOS code: 5 for
// anything else (or nothing) under that name, 4 or 8 when the system has no
// descriptor or memory to spare.
uint16_t open_claimed(const Claim& claim, const std::string& path, int flags,
                      int* fd, struct stat* st);

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_CLAIMS_H_
