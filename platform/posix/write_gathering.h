// Writes that continue one another through one handle, gathered and handed
// to the system as one write, into room made for them first.
#ifndef STRUX_PLATFORM_POSIX_WRITE_GATHERING_H_
#define STRUX_PLATFORM_POSIX_WRITE_GATHERING_H_

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/kept_files.h"

namespace strux::platform::posix {

// Hands the gathered bytes to the system. Returns 0, or the DOS code of the
// write that did not store them all; the code is then also kept for the
// handle's next write or close when `handle` is another one.
uint16_t store_gathered(Handle handle = kNoHandle);
// Takes the `count` bytes at `buffer`, written at the position of `file`
// (the kept state of `handle`), into the gathering when they continue a
// long run of writes at the file's end and their room is sure. True when it
// took them (with `*code` 0, or the code of storing what was gathered
// before); false when the write is to go to the system directly, after what
// was gathered.
bool gather(Handle handle, KeptFile& file, const void* buffer, uint16_t count,
            uint16_t* code);

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_WRITE_GATHERING_H_
