/*
 * Turns DOS names, with either separator and in any case, into the spellings a directory really
 * holds, and decides whether an open, create, remove, rename or find may go ahead. Directories are
 * resolved one component at a time through a DirectoryLookup, the exact spelling first and then
 * the spellings that differ only in case. The outcome gathers in a ResolvedName, whose `exists`
 * and `info` the prepare functions then judge. A last component that is not there is no failure of
 * the resolution itself: each caller decides what it means. Functions that can be refused return a
 * DOS code, and nothing is kept between calls.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>

namespace strux::platform {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Classic glob matching with one backtrack point: on a mismatch after a `*`,
// the star takes one more byte.
bool glob_match(std::string_view pattern, std::string_view name) {
  // With "*AB" against "AAB", the star first takes nothing, the first A matches and B fails on the
  // second A. The star then takes one byte, and the match goes on from the second A to the end.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                dos_upper(pattern[p]) == dos_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so what is left of the pattern may only be stars: "A*" matches "A",
  // "A?" does not.
  return p == pattern.size();
}

// The next component of `name` from `*at` on (separators before it
// skipped), as a view into the name; empty at the name's end.
std::string_view next_component(std::string_view name, size_t* at) {
  while (*at < name.size() && is_separator(name[*at])) ++*at;
  const size_t start = *at;
  while (*at < name.size() && !is_separator(name[*at])) ++*at;
  return name.substr(start, *at - start);
}

// Resolves every component of `part` as a directory, starting from `base`.
uint16_t resolve_directories(std::string_view part, DirectoryLookup& lookup,
                             std::string* base) {
  // `*base` moves down a level with each component found, so after a failure it holds only the
  // part resolved so far; the callers clear it then.
  size_t at = 0;
  for (std::string_view component = next_component(part, &at);
       !component.empty(); component = next_component(part, &at)) {
    std::string exact = join_path(*base, component);
    EntryInfo info;
    if (lookup.describe(exact, &info)) {
      // An exact match wins even when it is not a directory.
      if (!info.is_directory()) return dos::kPathNotFound;
      *base = std::move(exact);
      continue;
    }
    std::vector<std::string> names;
    if (uint16_t code = lookup.matches(*base, component, &names);
        code != dos::kOk) {
      return code;
    }
    // Only directories are candidates, so a file whose name differs only in case cannot hide one:
    // for "sub", beside a file "SUB" and a directory "Sub", the directory is chosen.
    std::vector<std::string> directories;
    for (const std::string& name : names) {
      if (lookup.describe(join_path(*base, name), &info) &&
          info.is_directory()) {
        directories.push_back(name);
      }
    }
    int chosen = pick_dos_match(component, directories);
    if (chosen < 0) return dos::kPathNotFound;
    *base = join_path(*base, directories[chosen]);
  }
  return dos::kOk;
}

// A name or component exactly at its limit still passes. The name's length counts its separators
// too, and either excess gives the code of a missing path.
uint16_t check_lengths(std::string_view name) {
  if (name.size() > kMaxNameLength) return dos::kPathNotFound;
  size_t at = 0;
  for (std::string_view component = next_component(name, &at);
       !component.empty(); component = next_component(name, &at)) {
    if (component.size() > kMaxComponentLength) return dos::kPathNotFound;
  }
  return dos::kOk;
}

// Where the last component of a name that does not end with a separator
// begins; the part before it holds the directories it lies in.
size_t leaf_start(std::string_view name) {
  // Most names have no separator at all: two searches of the bytes tell,
  // at less than a walk back over them.
  if (name.empty() ||
      (std::memchr(name.data(), '/', name.size()) == nullptr &&
       std::memchr(name.data(), '\\', name.size()) == nullptr)) {
    return 0;
  }
  // For "SUB\A.DBF" the walk stops at 4. A colon does not stop it, unlike in last_component_start.
  size_t start = name.size();
  while (start > 0 && !is_separator(name[start - 1])) --start;
  return start;
}

// The directory a name's resolution starts from: the root for a name that
// begins with a separator, else the working directory.
std::string start_directory(std::string_view name) {
  return !name.empty() && is_separator(name.front()) ? "/" : ".";
}

// The directory that holds the last component of `name` (a name that is
// no directory as a whole), resolved into `*base`, and where that component
// begins, in `*start`. Returns 0, or what resolve_dos_name returns for a
// name too long or a missing directory.
uint16_t resolve_leading_directories(std::string_view name,
                                     DirectoryLookup& lookup, std::string* base,
                                     size_t* start) {
  *start = leaf_start(name);
  // A start of 0 cannot belong to a rooted name, as the leaf of "\A" starts at 1, so the working
  // directory is the right one.
  if (*start == 0) {
    // A name of one component, the most common, lies in the working
    // directory.
    if (name.size() > kMaxComponentLength) return dos::kPathNotFound;
    *base = '.';
    return dos::kOk;
  }
  if (uint16_t code = check_lengths(name); code != dos::kOk) return code;
  *base = start_directory(name);
  return resolve_directories(name.substr(0, *start), lookup, base);
}

// `*resolved` as before any resolution: nothing found, no names.
void start_afresh(ResolvedName* resolved) {
  resolved->directory.clear();
  resolved->leaf.clear();
  resolved->path.clear();
  resolved->exists = false;
  resolved->info = EntryInfo();
}

// Whether the name is a directory as a whole ("\", "SUB\"): it ends with a
// separator, or has no component at all.
bool names_directory(std::string_view name) {
  // An empty name counts here too, so a caller that must refuse it otherwise has to test for it
  // first, as resolve_dos_name does.
  return name.empty() || is_separator(name.back());
}

// Writes the low byte first whatever the machine's own byte order, and needs no alignment of `at`:
// 0x1234 becomes 34 12.
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

bool dos_names_equal(std::string_view a, std::string_view b) {
  // Case is folded byte for byte, so names of different lengths can never be equal.
  if (a.size() != b.size()) return false;
  // Names are most often spelt alike: one comparison of the bytes decides.
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

// A colon ends the walk as a separator does, so "C:A.DBF" gives 2. A name that ends with a
// separator gives its own size, an empty last component.
size_t last_component_start(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && !is_separator(name[start - 1]) &&
         name[start - 1] != ':') {
    --start;
  }
  return start;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // A name without a dot also matches as if it had an empty extension: "*.*" fails on "README" for
  // want of a dot, then its "*" alone matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return glob_match(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Gives the index of the exact spelling, else of the first in byte order among those equal but for
// case, or -1. For "readme" among "ReadMe" and "README" it is "README", in whatever order they are
// listed.
int pick_dos_match(std::string_view wanted,
                   const std::vector<std::string>& candidates) {
  int best = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    if (candidate == wanted) return int(i);
    if (dos_names_equal(candidate, wanted) &&
        (best < 0 || candidate < candidates[best])) {
      best = int(i);
    }
  }
  return best;
}

DosPath split_dos_path(std::string_view name) {
  DosPath path;
  path.absolute = !name.empty() && is_separator(name.front());
  path.ends_with_separator = !name.empty() && is_separator(name.back());
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    // Separators in a row leave an empty stretch, which is dropped: "\SUB\\A" has the components
    // SUB and A.
    if (end > start)
      path.components.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir);
  // The root already ends with its slash, so "/" and "A" make "/A", not "//A". An empty `dir`
  // gives a rooted path as well.
  if (dir.empty() || dir.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

uint16_t check_dos_name(std::string_view name) {
  if (name.empty()) return dos::kFileNotFound;
  return check_lengths(name);
}

uint16_t resolve_dos_name(std::string_view name, DirectoryLookup& lookup,
                          ResolvedName* resolved) {
  start_afresh(resolved);
  if (name.empty()) return dos::kFileNotFound;
  // This is the caller's own `directory`, not a copy, so the failures below clear it lest a
  // half-resolved path be left there.
  std::string& base = resolved->directory;
  if (names_directory(name)) {
    if (uint16_t code = check_lengths(name); code != dos::kOk) return code;
    base = start_directory(name);
    if (uint16_t code = resolve_directories(name, lookup, &base);
        code != dos::kOk) {
      base.clear();
      return code;
    }
    // The root and the working directory pass through no component, so the directory reached is
    // described here. The leaf stays empty and the path is the directory itself.
    resolved->exists = lookup.describe(base, &resolved->info);
    resolved->path = base;
    return dos::kOk;
  }
  size_t start = 0;
  if (uint16_t code = resolve_leading_directories(name, lookup, &base, &start);
      code != dos::kOk) {
    base.clear();
    return code;
  }
  const std::string_view leaf = name.substr(start);
  // The path takes the spelling asked for at first. It stays so when no entry is found, which
  // gives a create the path for its new file.
  resolved->path = join_path(base, leaf);
  if (lookup.describe(resolved->path, &resolved->info)) {
    resolved->exists = true;
    resolved->leaf = leaf;
    return dos::kOk;
  }
  std::vector<std::string> names;
  if (uint16_t code = lookup.matches(base, leaf, &names); code != dos::kOk) {
    // The path is already filled in by now, so clearing the directory alone would not be enough.
    start_afresh(resolved);
    return code;
  }
  int chosen = pick_dos_match(leaf, names);
  if (chosen >= 0) {
    std::string found = join_path(base, names[chosen]);
    // An entry listed a moment ago may be gone by now; the name then counts as not found, with no
    // error.
    if (lookup.describe(found, &resolved->info)) {
      resolved->leaf = std::move(names[chosen]);
      resolved->path = std::move(found);
      resolved->exists = true;
      return dos::kOk;
    }
  }
  resolved->leaf = leaf;
  return dos::kOk;
}

// Resolves the directories only and never looks the leaf up, so the leaf may hold wildcards.
// `exists` stays false even when there is such an entry.
uint16_t resolve_dos_parent(std::string_view name, DirectoryLookup& lookup,
                            ResolvedName* resolved) {
  start_afresh(resolved);
  if (names_directory(name)) return dos::kFileNotFound;
  size_t start = 0;
  if (uint16_t code = resolve_leading_directories(name, lookup,
                                                  &resolved->directory, &start);
      code != dos::kOk) {
    resolved->directory.clear();
    return code;
  }
  resolved->leaf = name.substr(start);
  resolved->path = join_path(resolved->directory, resolved->leaf);
  return dos::kOk;
}

// Comparing paths is enough once both names are resolved, as each path then has the spelling
// found: with only "A.DBF" there, "A.DBF" and "a.dbf" both give "./A.DBF".
bool NameResolver::same_entry(const ResolvedName& a, const ResolvedName& b) {
  return a.path == b.path;
}

uint16_t DirectoryLookup::resolve(std::string_view name,
                                  ResolvedName* resolved) {
  return resolve_dos_name(name, *this, resolved);
}

uint16_t DirectoryLookup::resolve_parent(std::string_view name,
                                         ResolvedName* resolved) {
  return resolve_dos_parent(name, *this, resolved);
}

// Lists the whole directory and keeps the names equal to `name` but for case. There may be
// several, and pick_dos_match settles which one counts.
uint16_t DirectoryLookup::matches(const std::string& path,
                                  std::string_view name,
                                  std::vector<std::string>* names) {
  if (uint16_t code = list(path, names); code != dos::kOk) return code;
  std::erase_if(*names, [&](const std::string& candidate) {
    return !dos_names_equal(candidate, name);
  });
  return dos::kOk;
}

uint16_t prepare_find(std::string_view pattern, NameResolver& names,
                      ResolvedName* parent) {
  *parent = ResolvedName();
  // Tested before check_dos_name, which would answer an empty pattern with kFileNotFound, while a
  // find reports that nothing matches.
  if (pattern.empty()) return dos::kNoMoreFiles;
  if (uint16_t code = check_dos_name(pattern); code != dos::kOk) return code;
  const uint16_t code = names.resolve_parent(pattern, parent);
  // A pattern with no leaf, such as "SUB\", also ends as a find without matches; a missing
  // directory keeps its own code.
  return code == dos::kFileNotFound ? dos::kNoMoreFiles : code;
}

// Reports the first entry that matches and that the mask lets through. `area` may be null, when
// only the answer whether there is one is wanted.
uint16_t find_dos_entry(std::string_view pattern, uint16_t attribute_mask,
                        DirectoryLookup& lookup, uint8_t* area) {
  ResolvedName parent;
  if (uint16_t code = prepare_find(pattern, lookup, &parent);
      code != dos::kOk) {
    return code;
  }
  const std::string& base = parent.directory;
  const std::string& leaf = parent.leaf;
  const uint8_t never_unless_asked =
      kAttrDirectory | kAttrHidden | kAttrSystem | kAttrVolume;
  auto selected = [&](const EntryInfo& info) {
    // The mask adds to the ordinary files and never leaves them out: with kAttrDirectory both
    // files and directories are selected. An entry that is both hidden and a directory needs both
    // bits.
    return (info.attribute & never_unless_asked & ~attribute_mask) == 0;
  };
  std::vector<std::string> names;
  if (!has_wildcards(leaf)) {
    // A name without wildcards is found by its exact spelling first, and
    // otherwise among the spellings that differ only in case.
    EntryInfo info;
    // An exact spelling that the mask rules out does not end the search: a spelling in another
    // case may still be selected below.
    if (lookup.describe(join_path(base, leaf), &info) && selected(info)) {
      if (area != nullptr) {
        lookup.stamp(&info);
        encode_find_entry(info, leaf, area);
      }
      return dos::kOk;
    }
    if (uint16_t code = lookup.matches(base, leaf, &names); code != dos::kOk) {
      return code;
    }
  } else if (uint16_t code = lookup.list(base, &names); code != dos::kOk) {
    return code;
  }
  // An exact match first, then the others in byte order, so the entry
  // reported does not depend on the order the directory lists them.
  if (names.size() > 1) {
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& n) { return n == leaf; });
  }
  for (const std::string& name : names) {
    if (!dos_wildcard_match(leaf, name)) continue;
    EntryInfo info;
    // An entry that went away after the listing is passed over, so it does not fail the whole
    // find.
    if (!lookup.describe(join_path(base, name), &info)) continue;
    if (!selected(info)) continue;
    if (area != nullptr) {
      lookup.stamp(&info);
      encode_find_entry(info, name, area);
    }
    return dos::kOk;
  }
  return dos::kNoMoreFiles;
}

uint16_t pack_dos_time(const DosTime& time) {
  // Hours take the top five bits, minutes six, and two-second steps the low five: 13:45:31 gives
  // 0x6DAF, and the odd second is lost. Nothing is masked, so each field must be within its range.
  return uint16_t(time.hour << 11 | time.minute << 5 | time.second / 2);
}

uint16_t pack_dos_date(const DosDate& date) {
  // Seven bits hold the years from 1980 to 2107, and a year outside is moved to the nearer end
  // with its month and day unchanged. 15 March 2024 gives 44, 3 and 15, packed as 0x586F.
  int years = std::clamp(int(date.year) - 1980, 0, 127);
  return uint16_t(years << 9 | date.month << 5 | date.day);
}

void encode_find_entry(const EntryInfo& info, std::string_view name,
                       uint8_t* area) {
  std::memset(area, 0, kFindEntrySize);
  area[kFindEntryAttribute] = info.attribute;
  put16(area + kFindEntryTime, info.dos_time);
  put16(area + kFindEntryDate, info.dos_date);
  put16(area + kFindEntrySizeField, uint16_t(info.size));
  put16(area + kFindEntrySizeField + 2, uint16_t(info.size >> 16));
  // A longer name is cut to leave one byte over, which the clearing above has made zero, so the
  // name always ends with a zero.
  size_t kept = std::min(name.size(), size_t(kFindEntryNameBytes - 1));
  std::memcpy(area + kFindEntryName, name.data(), kept);
}

uint16_t prepare_open(std::string_view name, uint8_t mode, NameResolver& lookup,
                      ResolvedName* file, int* access) {
  // The mode is judged before the name is looked up, so a bad mode is reported even when the file
  // does not exist.
  if (uint16_t code = dos_access(mode, access); code != dos::kOk) {
    return code;
  }
  if (uint16_t code = lookup.resolve(name, file); code != dos::kOk) {
    return code;
  }
  if (!file->exists) return dos::kFileNotFound;
  if (file->info.is_directory()) return dos::kAccessDenied;
  if (*access != 0 && file->info.is_read_only()) return dos::kAccessDenied;
  return dos::kOk;
}

uint16_t prepare_create(std::string_view name, bool exclusive,
                        NameResolver& lookup, ResolvedName* file) {
  if (uint16_t code = lookup.resolve(name, file); code != dos::kOk) {
    return code;
  }
  if (!file->exists) return dos::kOk;
  // An exclusive create reports that the file exists whatever its attributes are, so this comes
  // before the test for replacing it.
  if (exclusive) return dos::kFileExists;
  if (refuses_replacing(file->info)) return dos::kAccessDenied;
  return dos::kOk;
}

uint16_t prepare_remove(std::string_view name, NameResolver& lookup,
                        ResolvedName* file) {
  if (uint16_t code = lookup.resolve(name, file); code != dos::kOk) {
    return code;
  }
  if (!file->exists) return dos::kFileNotFound;
  if (file->info.is_directory() || file->info.is_read_only()) {
    return dos::kAccessDenied;
  }
  return dos::kOk;
}

uint16_t prepare_rename(std::string_view from, std::string_view to,
                        NameResolver& lookup, ResolvedName* source,
                        std::string* target_path, ResolvedName* target) {
  ResolvedName own_target;
  // The caller may pass null when it needs only the path; the steps below then work on a local
  // result.
  if (target == nullptr) target = &own_target;
  *target = ResolvedName();
  if (uint16_t code = lookup.resolve(from, source); code != dos::kOk) {
    return code;
  }
  if (!source->exists) return dos::kFileNotFound;
  if (uint16_t code = lookup.resolve(to, target); code != dos::kOk) {
    return code;
  }
  *target_path = target->path;
  if (!target->exists) return dos::kOk;
  // A rename that changes only the case finds its own source as the target. This must come before
  // the test for replacing, which would otherwise judge the source as a file about to be
  // overwritten.
  if (lookup.same_entry(*target, *source)) {
    // The resolved path has the old spelling, so the last component is taken again as given:
    // renaming "a.dbf" to "A.DBF" resolves to "./a.dbf" but must aim at "./A.DBF".
    DosPath given = split_dos_path(to);
    if (!given.components.empty()) {
      *target_path = join_path(target->directory, given.components.back());
    }
    return dos::kOk;
  }
  if (refuses_replacing(target->info)) return dos::kAccessDenied;
  return dos::kOk;
}

}  // namespace strux::platform
