#include "platform/posix/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if STRUX_HAVE_ACL
#include <acl/libacl.h>
#include <attr/libattr.h>
#include <errno.h>
#include <sys/xattr.h>
#endif

#include "platform/posix/system_calls.h"

namespace strux::platform::posix {
namespace {

#if STRUX_HAVE_ACL
// The extended attribute that holds a file's access control list.
constexpr char kAccessList[] = "system.posix_acl_access";
#endif

// A file that replaces another through a rename takes its permission bits,
// and its owner and group where the process may give them (root may; an
// owner may give a group it belongs to), so a replaced table stays as
// private, and as owned, as it was.
void take_mode_and_owner(int fd, const struct stat* known,
                         const struct stat& replaced) {
  struct stat own;
  if (known != nullptr) {
    own = *known;
  } else if (::fstat(fd, &own) != 0) {
    return;
  }
  if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
      ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
      own.st_gid != replaced.st_gid) {
    (void)::fchown(fd, uid_t(-1), replaced.st_gid);
  }
  if ((own.st_mode & 0777) != (replaced.st_mode & 0777)) {
    (void)::fchmod(fd, replaced.st_mode & 0777);
  }
}

}  // namespace

void take_attributes(int fd, const struct stat* own, const std::string& path,
                     int replaced_fd, const std::string& replaced_path,
                     const struct stat& replaced) {
  take_mode_and_owner(fd, own, replaced);
#if STRUX_HAVE_ACL
  // Extended attributes first (those that stand for permissions are left to
  // the permission copy), then the mode and access control list as one. A
  // file without extended attributes (most) has none to copy.
  if (::flistxattr(replaced_fd, nullptr, 0) != 0) {
    (void)::attr_copy_fd(replaced_path.c_str(), replaced_fd, path.c_str(), fd,
                         nullptr, nullptr);
  }
  // A file without an access list (most) has its permissions in its mode
  // alone, which the new file has just taken: of the copy only this is left,
  // that the new file keeps no list of its own (one its directory's default
  // list gave it).
  if (::fgetxattr(replaced_fd, kAccessList, nullptr, 0) < 0 &&
      errno == ENODATA) {
    (void)::fremovexattr(fd, kAccessList);
  } else {
    (void)::perm_copy_fd(replaced_path.c_str(), replaced_fd, path.c_str(), fd,
                         nullptr);
  }
#else
  (void)path;
  (void)replaced_fd;
  (void)replaced_path;
#endif
}

int open_replaced(const std::string& path, const struct stat& moved,
                  struct stat* replaced) {
  const int fd = retry_on_eintr([&] {
    return ::open(path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0) return -1;
  if (::fstat(fd, replaced) != 0 || !S_ISREG(replaced->st_mode) ||
      (replaced->st_dev == moved.st_dev && replaced->st_ino == moved.st_ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace strux::platform::posix
