#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>

namespace strux::platform {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Classic glob matching with one backtrack point: on a mismatch after a `*`,
// the star takes one more byte.
bool glob_match(std::string_view pattern, std::string_view name) {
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
  return p == pattern.size();
}

// Resolves every component as a directory, starting from `base`.
uint16_t resolve_directories(const std::vector<std::string>& components,
                             size_t count, DirectoryLookup& lookup,
                             std::string* base) {
  for (size_t i = 0; i < count; ++i) {
    const std::string& component = components[i];
    std::string exact = join_path(*base, component);
    EntryInfo info;
    if (lookup.describe(exact, &info)) {
      // An exact match wins even when it is not a directory.
      if (!info.is_directory()) return dos::kPathNotFound;
      *base = exact;
      continue;
    }
    std::vector<std::string> names;
    if (uint16_t code = lookup.matches(*base, component, &names);
        code != dos::kOk) {
      return code;
    }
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

uint16_t check_lengths(std::string_view name, const DosPath& path) {
  if (name.size() > kMaxNameLength) return dos::kPathNotFound;
  for (const std::string& component : path.components) {
    if (component.size() > kMaxComponentLength) return dos::kPathNotFound;
  }
  return dos::kOk;
}

void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

bool dos_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are most often spelt alike: one comparison of the bytes decides.
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

size_t last_component_start(std::string_view name) {
  const size_t separator = name.find_last_of("/\\:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return glob_match(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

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
    if (end > start)
      path.components.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

uint16_t check_dos_name(std::string_view name) {
  if (name.empty()) return dos::kFileNotFound;
  return check_lengths(name, split_dos_path(name));
}

uint16_t resolve_dos_name(std::string_view name, DirectoryLookup& lookup,
                          ResolvedName* resolved) {
  *resolved = ResolvedName();
  if (name.empty()) return dos::kFileNotFound;
  DosPath path = split_dos_path(name);
  if (uint16_t code = check_lengths(name, path); code != dos::kOk) return code;
  std::string base = path.absolute ? "/" : ".";
  if (path.components.empty() || path.ends_with_separator) {
    // The name is a directory as a whole ("\", "SUB\").
    uint16_t code = resolve_directories(path.components, path.components.size(),
                                        lookup, &base);
    if (code != dos::kOk) return code;
    resolved->directory = resolved->path = base;
    resolved->exists = lookup.describe(base, &resolved->info);
    return dos::kOk;
  }
  size_t middle = path.components.size() - 1;
  uint16_t code = resolve_directories(path.components, middle, lookup, &base);
  if (code != dos::kOk) return code;
  const std::string& leaf = path.components.back();
  resolved->directory = base;
  resolved->leaf = leaf;
  if (lookup.describe(join_path(base, leaf), &resolved->info)) {
    resolved->exists = true;
  } else {
    std::vector<std::string> names;
    if (code = lookup.matches(base, leaf, &names); code != dos::kOk) {
      return code;
    }
    int chosen = pick_dos_match(leaf, names);
    if (chosen >= 0 &&
        lookup.describe(join_path(base, names[chosen]), &resolved->info)) {
      resolved->leaf = names[chosen];
      resolved->exists = true;
    }
  }
  resolved->path = join_path(base, resolved->leaf);
  return dos::kOk;
}

uint16_t resolve_dos_parent(std::string_view name, DirectoryLookup& lookup,
                            ResolvedName* resolved) {
  *resolved = ResolvedName();
  DosPath path = split_dos_path(name);
  if (path.components.empty() || path.ends_with_separator) {
    return dos::kFileNotFound;
  }
  if (uint16_t code = check_lengths(name, path); code != dos::kOk) return code;
  std::string base = path.absolute ? "/" : ".";
  if (uint16_t code = resolve_directories(
          path.components, path.components.size() - 1, lookup, &base);
      code != dos::kOk) {
    return code;
  }
  resolved->directory = base;
  resolved->leaf = path.components.back();
  resolved->path = join_path(base, resolved->leaf);
  return dos::kOk;
}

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

uint16_t DirectoryLookup::matches(const std::string& path,
                                  const std::string& name,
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
  if (pattern.empty()) return dos::kNoMoreFiles;
  if (uint16_t code = check_dos_name(pattern); code != dos::kOk) return code;
  const uint16_t code = names.resolve_parent(pattern, parent);
  return code == dos::kFileNotFound ? dos::kNoMoreFiles : code;
}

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
    return (info.attribute & never_unless_asked & ~attribute_mask) == 0;
  };
  std::vector<std::string> names;
  if (!has_wildcards(leaf)) {
    // A name without wildcards is found by its exact spelling first, and
    // otherwise among the spellings that differ only in case.
    EntryInfo info;
    if (lookup.describe(join_path(base, leaf), &info) && selected(info)) {
      if (area != nullptr) encode_find_entry(info, leaf, area);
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
  std::sort(names.begin(), names.end());
  std::stable_partition(names.begin(), names.end(),
                        [&](const std::string& n) { return n == leaf; });
  for (const std::string& name : names) {
    if (!dos_wildcard_match(leaf, name)) continue;
    EntryInfo info;
    if (!lookup.describe(join_path(base, name), &info)) continue;
    if (!selected(info)) continue;
    if (area != nullptr) encode_find_entry(info, name, area);
    return dos::kOk;
  }
  return dos::kNoMoreFiles;
}

uint16_t pack_dos_time(const DosTime& time) {
  return uint16_t(time.hour << 11 | time.minute << 5 | time.second / 2);
}

uint16_t pack_dos_date(const DosDate& date) {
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
  size_t kept = std::min(name.size(), size_t(kFindEntryNameBytes - 1));
  std::memcpy(area + kFindEntryName, name.data(), kept);
}

uint16_t prepare_open(std::string_view name, uint8_t mode, NameResolver& lookup,
                      ResolvedName* file, int* access) {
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
  if (lookup.same_entry(*target, *source)) {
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
