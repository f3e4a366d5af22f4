#include "platform/windows/replace.h"

#include <windows.h>

namespace strux::platform::win {

// A file that some process holds open cannot be replaced on Windows, where
// Linux replaces it: another run that looks at a table for a moment (the
// store opens an existing memo file to see that it may replace it) would
// make this run's rename fail. So a replace refused so is tried again for a
// while, as long as such a look lasts; a file held open for longer is
// still refused.

bool replace_file(const std::wstring& from, const std::wstring& to,
                  bool replacing) {
  for (int tried = 1;; ++tried) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (!replacing || tried == kReplaceTries ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      SetLastError(error);
      return false;
    }
    Sleep(kReplacePauseMilliseconds);
  }
}

}  // namespace strux::platform::win
