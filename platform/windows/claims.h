// The calls of Windows that the claims stand on (platform/claims.h has the
// record and the protocol): the pin that holds a claimed file, the names
// the record keeps, and the lock a run holds while its names change, which
// the console's control handler takes before it stops the run.
#ifndef STRUX_PLATFORM_WINDOWS_CLAIMS_H_
#define STRUX_PLATFORM_WINDOWS_CLAIMS_H_

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/claims.h"
#include "platform/windows/names.h"

namespace strux::platform::win {

inline FileIdentity file_identity(const Identity& identity) {
  return {identity.volume, identity.index};
}
// The claim name of the full name `full`: on Windows the whole name, compared
// as Windows compares names, says which claim it falls under.
ClaimName claim_name(const std::wstring& full);
// A pin of the file at `path`: an open of its own that reads attributes
// only and shares everything, not following a reparse point; kNoPin when
// there is none to open. It allocates nothing.
Pin pin_file(const wchar_t* path);
inline HANDLE pinned_handle(Pin pin) { return reinterpret_cast<HANDLE>(pin); }
// The code of an open of a claimed file that failed with `error`: 4 or 8
// when the system has no handle or memory to spare, else 5 (anything else,
// or nothing, is under the name).
uint16_t claimed_open_refusal(DWORD error);
// Held while a run changes which names hold its files.
std::recursive_mutex& placing();
// Deletes the file at `path`, a read-only one too: a claimed file is the
// run's own.
bool delete_own_file(const wchar_t* path);

}  // namespace strux::platform::win

#endif  // STRUX_PLATFORM_WINDOWS_CLAIMS_H_
