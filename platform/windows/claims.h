// The process's one record of claims on Windows: slots the console's
// control handler reads from a thread of its own (the full name and a
// handle that pins the file), beside the identities the services check;
// and the lock a run holds while its names change, which the handler takes
// before it stops the run.
#ifndef STRUX_PLATFORM_WINDOWS_CLAIMS_H_
#define STRUX_PLATFORM_WINDOWS_CLAIMS_H_

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/windows_platform.h"

namespace strux::platform {

// A file made by create_new, or placed by exchange and not yet released, in
// a slot of the process's one record: its full name, the handle that pins
// it, its identity and the platform that claimed it. The control handler
// removes the files from another thread, so a slot is taken (busy) before
// it is written or read there or its handle closed, and only a taken slot
// is removed.
struct WindowsPlatform::Claim {
  std::atomic<int> state;
  const WindowsPlatform* owner;
  wchar_t path[4096 + 16];
  // A handle of the file held while the claim lasts, so that its identity
  // cannot be given to another file (a file system under Wine reuses the
  // numbers of files deleted); it shares everything, so it stands in no
  // one's way.
  HANDLE pin;
  unsigned long volume;
  uint64_t index;
};

namespace win {

inline constexpr int kClaimSlots = 16;
extern WindowsPlatform::Claim claims[kClaimSlots];

// Two names of the same file, compared as Windows compares them.
bool same_name(const std::wstring& a, const wchar_t* b);
void close_pin(HANDLE pin);
// A pin of the file at `path`: an open of its own that reads attributes
// only and shares everything, not following a reparse point; nullptr when
// there is none to open.
HANDLE pin_file(const std::wstring& path);
// Puts the claim of `owner` on `path` on the record: the file of identity
// (`volume`, `index`), held by `pin` (which the record then owns). False,
// with the pin closed, when the record is full or the name too long.
bool note_claim(const WindowsPlatform* owner, const std::wstring& path,
                HANDLE pin, unsigned long volume, uint64_t index);
// Ends the claim: the slot is free again and its pin closed.
void end_claim(WindowsPlatform::Claim* claim);
// Held while a run changes which names hold its files.
std::recursive_mutex& placing();
// Deletes the file at `path`, a read-only one too: a claimed file is the
// run's own.
bool delete_own_file(const wchar_t* path);

}  // namespace win
}  // namespace strux::platform

#endif  // STRUX_PLATFORM_WINDOWS_CLAIMS_H_
