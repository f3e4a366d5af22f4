// What a file that replaces another takes of it: permission bits, owner and
// group where the process may give them, access control list and extended
// attributes.
#ifndef STRUX_PLATFORM_POSIX_ATTRIBUTES_H_
#define STRUX_PLATFORM_POSIX_ATTRIBUTES_H_

#include <sys/stat.h>

#include <string>

namespace strux::platform::posix {

// The file that replaces another through a rename or an exchange takes its
// permission bits, its owner and group where the process may give them
// (root may; an owner may give a group it belongs to), its access control
// list and its extended attributes, so a replaced table stays as private,
// as shared and as owned as it was. `replaced_fd` is open on the file
// replaced. `own` is the fstat of `fd` where the caller has one that nothing
// has changed since; nullptr has it taken here.
void take_attributes(int fd, const struct stat* own, const std::string& path,
                     int replaced_fd, const std::string& replaced_path,
                     const struct stat& replaced);
// Opens the entry at `path` to read its attributes, when it is a regular
// file other than `moved`: without following a link or waiting on a FIFO.
// -1 otherwise.
int open_replaced(const std::string& path, const struct stat& moved,
                  struct stat* replaced);

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_ATTRIBUTES_H_
