// The DOS rules every platform shares: how a name is split into components,
// how a component is matched against the entries of a directory (without
// regard to case, an exact match first), how `*` and `?` match, how find first
// picks its entry and lays it out in the disk transfer area, and which
// resolved names each service refuses.
//
// The rules are pure logic over a DirectoryLookup, so the POSIX platform and
// the in-memory platform behave in exactly the same way. The checks of each
// service take a NameResolver, so that a system resolving names by its own
// lookup (Windows) refuses what the others refuse.
#ifndef STRUX_PLATFORM_DOS_NAMES_H_
#define STRUX_PLATFORM_DOS_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace strux::platform {

// The longest name accepted as a whole, and the longest single component.
// A longer name fails with 3 (path not found) instead of being cut.
inline constexpr size_t kMaxNameLength = 4095;
inline constexpr size_t kMaxComponentLength = 255;

// What a platform knows about one directory entry, in DOS terms.
struct EntryInfo {
  uint8_t attribute = 0;  // kAttrDirectory, kAttrReadOnly, kAttrArchive, ...
  uint32_t size = 0;      // bytes; a larger file reports 0xFFFFFFFF
  uint16_t dos_time = 0;  // last change, packed as pack_dos_time does
  uint16_t dos_date = 0;  // last change, packed as pack_dos_date does
  // The last change as the platform's own clock gives it, for a lookup that
  // packs the two above only for find first's entry (DirectoryLookup::stamp).
  int64_t changed = 0;

  bool is_directory() const { return (attribute & kAttrDirectory) != 0; }
  bool is_read_only() const { return (attribute & kAttrReadOnly) != 0; }
  // Neither an ordinary file nor a directory: a FIFO, a device or a socket,
  // which a platform reports without the archive bit. DOS has no such files
  // to replace, and opening one for writing may wait for ever.
  bool is_special() const {
    return (attribute & (kAttrDirectory | kAttrArchive)) == 0;
  }
};

struct ResolvedName;

// What the checks of each service (prepare_open, ...) ask of a platform: a
// name resolved, and whether two existing entries are one.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // 0 and `*resolved` filled as resolve_dos_name says, or the DOS code of the
  // failure.
  virtual uint16_t resolve(std::string_view name, ResolvedName* resolved) = 0;
  // As resolve, but the last component is not looked up, as
  // resolve_dos_parent says.
  virtual uint16_t resolve_parent(std::string_view name,
                                  ResolvedName* resolved) = 0;
  // Whether the existing entries `a` and `b` are one entry. By default the
  // same resolved path, as the DOS rules give every entry one.
  virtual bool same_entry(const ResolvedName& a, const ResolvedName& b);
};

// The view of a file system the name rules need. Paths are the platform's
// own: "/" or "." followed by "/"-separated components exactly as stored.
// Names are resolved over it by the DOS rules (resolve_dos_name).
class DirectoryLookup : public NameResolver {
 public:
  uint16_t resolve(std::string_view name, ResolvedName* resolved) override;
  uint16_t resolve_parent(std::string_view name,
                          ResolvedName* resolved) override;
  // True and `*info` filled when `path` names an existing entry (symbolic
  // links followed); false when it does not.
  virtual bool describe(const std::string& path, EntryInfo* info) = 0;
  // The names in directory `path` ("." and ".." left out). Returns 0 or the
  // DOS code of the failure.
  virtual uint16_t list(const std::string& path,
                        std::vector<std::string>* names) = 0;
  // The names in directory `path` that equal `name` without regard to case,
  // the exact one included when it is there, in any order. Returns 0 or the
  // DOS code of the failure. By default the names list() gives, filtered; a
  // lookup may find them another way where that is cheaper (in a large
  // directory, trying each spelling of a short name).
  virtual uint16_t matches(const std::string& path, std::string_view name,
                           std::vector<std::string>* names);
  // Packs the last change of an entry `*info` describe() gave into its
  // dos_time and dos_date, as find first reports them. By default describe()
  // has packed them already.
  virtual void stamp(EntryInfo* info) { (void)info; }
};

// Only A-Z and a-z are letters; the accented letters of the PC character
// set are not.
inline bool is_dos_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The upper-case letter of an ASCII lower-case letter; every other byte as
// is. The one case rule of DOS names, field names and wildcards.
inline char dos_upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// ASCII letters compared without regard to case; every other byte as is.
bool dos_names_equal(std::string_view a, std::string_view b);

// Where the last path component of a name begins: after its last `\`, `/`
// or drive colon ("C:T.DBF" names T.DBF on drive C), else at 0. Only a dot
// there starts an extension, so that "..\" or "MY.DIR\" never passes for
// one.
size_t last_component_start(std::string_view name);

// `*` matches any run of bytes (the empty one included), `?` exactly one
// byte, every other byte itself without regard to case. A pattern ending in
// ".*" also matches a name without any dot, as "*.*" matches every name.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view name);

// The position in `candidates` of the entry `wanted` names: the exact match
// when there is one, else the byte-wise smallest match without regard to
// case; -1 when nothing matches.
int pick_dos_match(std::string_view wanted,
                   const std::vector<std::string>& candidates);

// `\` and `/` both separate components; empty components are dropped. A
// drive prefix such as "C:" has no meaning here: it is part of the name.
struct DosPath {
  bool absolute = false;  // the name began with a separator
  std::vector<std::string> components;
  bool ends_with_separator = false;
};
DosPath split_dos_path(std::string_view name);

// `dir` joined with one component.
std::string join_path(std::string_view dir, std::string_view name);

// What every name must be before anything is looked up: 0, 2 for an empty
// name, 3 for one longer than kMaxNameLength or with a component longer
// than kMaxComponentLength.
uint16_t check_dos_name(std::string_view name);

// A name resolved by the DOS rules.
struct ResolvedName {
  std::string directory;  // the directory holding the entry, resolved
  std::string leaf;       // the entry's own name when it exists, else as given
  std::string path;       // join_path(directory, leaf)
  bool exists = false;
  EntryInfo info;  // valid when `exists`
};

// Resolves `name` one component at a time: each directory component by an
// exact match, else the match without regard to case among the
// subdirectories; the last component likewise among all entries. Returns 0,
// or 3 for a missing or non-directory middle component or a name that is too
// long, 2 for an empty name. A missing last component is not a failure:
// `exists` is false and `leaf` is the name as given.
uint16_t resolve_dos_name(std::string_view name, DirectoryLookup& lookup,
                          ResolvedName* resolved);
// As resolve_dos_name, but the last component is not looked up: `leaf` is
// as given and `exists` false. A name that is a directory as a whole ("\",
// "SUB\") or an empty one gives 2.
uint16_t resolve_dos_parent(std::string_view name, DirectoryLookup& lookup,
                            ResolvedName* resolved);

// Find first's checks, before any entry is matched: 0 with `*parent`'s
// directory, the one the pattern's last component is matched in, and its
// leaf, that component; 18 for an empty pattern or one that is a directory
// as a whole ("\", "SUB\"), 3 for one too long or whose directory is
// missing.
uint16_t prepare_find(std::string_view pattern, NameResolver& names,
                      ResolvedName* parent);

// Find first: the entry the pattern selects under `attribute_mask`. Only the
// last component may hold wildcards; it is matched without regard to case.
// Directories match only when the mask holds kAttrDirectory, hidden and
// system entries only when it holds their bits. Writes the 43-byte entry to
// `area` (when not null) and returns 0; 18 when nothing matches, 3 when the
// directory part is missing.
uint16_t find_dos_entry(std::string_view pattern, uint16_t attribute_mask,
                        DirectoryLookup& lookup, uint8_t* area);

// Date and time packed as DOS stores them in directory entries: time is
// hour << 11 | minute << 5 | second / 2, date is (year - 1980) << 9 |
// month << 5 | day (years before 1980 give 1980).
uint16_t pack_dos_time(const DosTime& time);
uint16_t pack_dos_date(const DosDate& date);
// The entry's last change, as DOS stores it in the directory: what each
// system's clock fields come to.
inline void set_dos_stamp(EntryInfo* info, const DosDate& date,
                          const DosTime& time) {
  info->dos_time = pack_dos_time(time);
  info->dos_date = pack_dos_date(date);
}

// The 43-byte find entry: 21 reserved bytes (zero), attribute at 21, time at
// 22, date at 24, size at 26 (little-endian), and the name at 30 with its NUL
// terminator in 13 bytes; a longer name keeps its first 12 bytes there.
inline constexpr int kFindEntryAttribute = 21;
inline constexpr int kFindEntryTime = 22;
inline constexpr int kFindEntryDate = 24;
inline constexpr int kFindEntrySizeField = 26;
inline constexpr int kFindEntryName = 30;
inline constexpr int kFindEntryNameBytes = 13;
void encode_find_entry(const EntryInfo& info, std::string_view name,
                       uint8_t* area);

// The access a DOS open mode asks for (its bits 0-2): 0 (read), 1 (write)
// or 2 (both) in `*access`; 12 for a value above 2.
inline uint16_t dos_access(uint8_t mode, int* access) {
  *access = mode & 0x07;
  return *access > 2 ? dos::kInvalidAccessCode : dos::kOk;
}

// Whether an existing entry is no file a new one may take the place of: a
// directory, a read-only file or a special entry (FIFO, device).
inline bool refuses_replacing(const EntryInfo& info) {
  return info.is_directory() || info.is_read_only() || info.is_special();
}

// The first half of each file service: resolve the name(s) and refuse what
// DOS refuses, before anything changes. Returns 0 with what to act on, or the
// DOS code: a failure of the resolution, or
// - open: 12 for an access value (mode bits 0-2) above 2, 2 for a missing
//   file, 5 for a directory, 5 for writing (access 1 or 2) a read-only file;
//   `*access` is 0 (read), 1 (write) or 2 (both);
// - create: 5 for a directory, a read-only file or a special entry (FIFO,
//   device) in the way; create new: 80 for any existing entry;
// - remove: 2 for a missing file, 5 for a directory or a read-only file;
// - rename: 2 for a missing source, 5 for a directory, a read-only file or a
//   special entry in the way of the target. `*target_path` is the existing
//   target's own name, or the name as given when source and target are the same
//   entry (the new case is the point of that rename); `*target`, when given,
//   the target as resolved.
uint16_t prepare_open(std::string_view name, uint8_t mode, NameResolver& lookup,
                      ResolvedName* file, int* access);
uint16_t prepare_create(std::string_view name, bool exclusive,
                        NameResolver& lookup, ResolvedName* file);
uint16_t prepare_remove(std::string_view name, NameResolver& lookup,
                        ResolvedName* file);
uint16_t prepare_rename(std::string_view from, std::string_view to,
                        NameResolver& lookup, ResolvedName* source,
                        std::string* target_path,
                        ResolvedName* target = nullptr);

// Seek: the new position from `current` (origin 1) or `size` (origin 2) or
// the start. An origin above 2 gives 1; a position below 0 or beyond 32 bits
// gives 131.
// Inline: every seek of a kept file, some per line read, comes down to it.
inline uint16_t seek_position(int64_t current, int64_t size, int32_t offset,
                              uint8_t origin, uint32_t* position) {
  if (origin > kSeekEnd) return dos::kInvalidFunction;
  int64_t base = origin == kSeekCur ? current : origin == kSeekEnd ? size : 0;
  int64_t target = base + offset;
  if (target < 0 || target > int64_t(UINT32_MAX)) return dos::kNegativeSeek;
  *position = uint32_t(target);
  return dos::kOk;
}

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_DOS_NAMES_H_
