// Names on Windows: a DOS name as Windows is handed it, in UTF-16 from code
// page 437 and back; where an entry is and what it is; which file it is.
#ifndef STRUX_PLATFORM_WINDOWS_NAMES_H_
#define STRUX_PLATFORM_WINDOWS_NAMES_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_names.h"

namespace strux::platform::win {

// The name as Windows is handed it: cut at its first NUL byte, `/` as `\`,
// and a run of separators as one (but the two that begin a network name).
// Returns 0, or the DOS code of a name DOS refuses: what check_dos_name
// refuses, and 3 for a colon anywhere but after a drive letter (on NTFS it
// would name another stream of the file).
uint16_t windows_name(const std::string& name, std::string* normal);
uint16_t windows_name(const std::string& name, std::wstring* wide);

// Names resolved as Windows resolves them, for the checks of each service
// that every platform shares (prepare_open, ...): the drive, the working
// directory, ".." and the lookup without regard to case are Windows' own.
// `path` is the name as Windows is handed it, in the entry's own spelling
// when the entry exists; `directory` is its directory in a form join_path
// extends; `info` holds the entry's attributes alone. A name that is a
// directory as a whole ("SUB\", "C:") names an existing directory or gives
// 3. A name Windows takes as a device resolves, unlooked at, as an existing
// special entry: a device in the way of a create or a rename.
class WindowsNames : public NameResolver {
 public:
  uint16_t resolve(std::string_view name, ResolvedName* resolved) override;
  // The directory looked up alone: 3 where it is missing or no directory,
  // 2 for a name with no last component ("SUB\", "C:").
  uint16_t resolve_parent(std::string_view name,
                          ResolvedName* resolved) override;
  // The same volume and file index.
  bool same_entry(const ResolvedName& a, const ResolvedName& b) override;
};

// The directory part of a Windows name, up to and with its last separator
// or drive colon; empty for a name in the working directory.
std::wstring directory_part(const std::wstring& wide);
// 0 and the entry's attributes, or the DOS code that says why there is
// none: 2 for a missing entry in an existing directory, 3 for a missing
// directory.
uint16_t attributes_of(const std::wstring& wide, DWORD* attributes);
std::wstring full_path(const std::wstring& wide);
// The name of the existing entry `wide` names, in the entry's own spelling
// (a name found in another case keeps the case it has); `wide` as it is
// when there is no such entry.
std::wstring own_spelling(const std::wstring& wide);

// Which file an entry is: the same volume and file index is the same file.
struct Identity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const Identity&) const = default;
};
Identity identity_of(const BY_HANDLE_FILE_INFORMATION& info);
// The identity of the entry at `wide`, found without following a reparse
// point when `follow` is false; false when there is none to open.
bool identity_at(const std::wstring& wide, bool follow, Identity* identity,
                 DWORD* attributes = nullptr);
// The entry in DOS terms.
EntryInfo entry_info(const WIN32_FIND_DATAW& found);

}  // namespace strux::platform::win

#endif  // STRUX_PLATFORM_WINDOWS_NAMES_H_
