// The process's one record of claims on Windows: slots the console's
// control handler reads from a thread of its own (the full name and a
// handle that pins the file), beside the identities the services check;
// and the lock a run holds while its names change, which the handler takes
// before it stops the run.
#ifndef STRUX_PLATFORM_WINDOWS_CLAIMS_H_
#define STRUX_PLATFORM_WINDOWS_CLAIMS_H_

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/windows_platform.h"

namespace strux::platform::win {

// Two names of the same file, compared as Windows compares them.
bool same_name(const std::wstring& a, const wchar_t* b);
void close_pin(HANDLE pin);
// Notes the claim of `path`, held by `pin` (which the record then owns).
void note_claim(const std::wstring& path, HANDLE pin);
// Forgets the claim of `path`; true when there was one, with its handle in
// `*pin` for the caller to close or hand back.
bool forget_claim(const std::wstring& path, HANDLE* pin);
void forget_claim(const std::wstring& path);
// The claims of every platform of the process, with their identities.
std::vector<WindowsPlatform::Claim>& claim_list();
// Held while a run changes which names hold its files.
std::recursive_mutex& placing();
// Deletes the file at `path`, a read-only one too: a claimed file is the
// run's own.
bool delete_own_file(const wchar_t* path);

}  // namespace strux::platform::win

#endif  // STRUX_PLATFORM_WINDOWS_CLAIMS_H_
