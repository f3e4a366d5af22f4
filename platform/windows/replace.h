// A replace of one name by another that a file held open for a moment (by
// another run looking at a table) would refuse, tried again for a while.
#ifndef STRUX_PLATFORM_WINDOWS_REPLACE_H_
#define STRUX_PLATFORM_WINDOWS_REPLACE_H_

#include <windows.h>

#include <string>

namespace strux::platform::win {

inline constexpr int kReplaceTries = 50;
inline constexpr DWORD kReplacePauseMilliseconds = 10;
// MoveFileExW of `from` onto `to`, replacing it; a refusal for a file held
// open is tried again when `replacing`. False with the last error set.
bool replace_file(const std::wstring& from, const std::wstring& to,
                  bool replacing);

}  // namespace strux::platform::win

#endif  // STRUX_PLATFORM_WINDOWS_REPLACE_H_
