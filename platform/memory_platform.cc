#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"

namespace strux::platform {

struct MemoryPlatform::Node {
  bool directory = false;
  bool read_only = false;
  std::string data;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  std::map<std::string, std::shared_ptr<Node>> children;
};

namespace {

using Node = MemoryPlatform::Node;

// The components of a path with "." and ".." worked out; there are no links,
// so this is the entry's one true name.
std::vector<std::string> canonical(const std::string& path) {
  std::vector<std::string> components;
  for (std::string& component : split_dos_path(path).components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(std::move(component));
  }
  return components;
}

std::shared_ptr<Node> walk(const std::shared_ptr<Node>& root,
                           const std::vector<std::string>& components,
                           size_t count) {
  std::shared_ptr<Node> node = root;
  for (size_t i = 0; i < count; ++i) {
    if (!node->directory) return nullptr;
    auto child = node->children.find(components[i]);
    if (child == node->children.end()) return nullptr;
    node = child->second;
  }
  return node;
}

std::shared_ptr<Node> walk(const std::shared_ptr<Node>& root,
                           const std::string& path) {
  std::vector<std::string> components = canonical(path);
  return walk(root, components, components.size());
}

// The directory that holds `path` (made with its parents when `make` is
// set) and the entry's own name; null when a file is in the way.
std::shared_ptr<Node> parent_of(const std::shared_ptr<Node>& root,
                                const std::string& path, bool make,
                                std::string* leaf) {
  std::vector<std::string> components = canonical(path);
  if (components.empty()) return nullptr;
  *leaf = components.back();
  std::shared_ptr<Node> node = root;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    auto child = node->children.find(components[i]);
    if (child == node->children.end()) {
      if (!make) return nullptr;
      auto directory = std::make_shared<Node>();
      directory->directory = true;
      child = node->children.emplace(components[i], directory).first;
    }
    node = child->second;
    if (!node->directory) return nullptr;
  }
  return node;
}

}  // namespace

class MemoryPlatform::Lookup : public DirectoryLookup {
 public:
  explicit Lookup(const std::shared_ptr<Node>& root) : root_(root) {}

  bool describe(const std::string& path, EntryInfo* info) override {
    std::shared_ptr<Node> node = walk(root_, path);
    if (node == nullptr) return false;
    info->attribute = node->directory ? kAttrDirectory : kAttrArchive;
    if (!node->directory && node->read_only) info->attribute |= kAttrReadOnly;
    info->size = uint32_t(node->data.size());
    info->dos_time = node->dos_time;
    info->dos_date = node->dos_date;
    return true;
  }

  uint16_t list(const std::string& path,
                std::vector<std::string>* names) override {
    names->clear();
    std::shared_ptr<Node> node = walk(root_, path);
    if (node == nullptr || !node->directory) return dos::kPathNotFound;
    for (const auto& [name, child] : node->children) names->push_back(name);
    return dos::kOk;
  }

 private:
  const std::shared_ptr<Node>& root_;
};

MemoryPlatform::MemoryPlatform() : root_(std::make_shared<Node>()) {
  root_->directory = true;
}

MemoryPlatform::~MemoryPlatform() = default;

bool MemoryPlatform::make_directory(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, path, true, &leaf);
  if (parent == nullptr) return canonical(path).empty();
  auto& child = parent->children[leaf];
  if (child == nullptr) {
    child = std::make_shared<Node>();
    child->directory = true;
    stamp(*child);
  }
  return child->directory;
}

bool MemoryPlatform::write_file(const std::string& path,
                                std::string_view contents, bool read_only) {
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, path, true, &leaf);
  if (parent == nullptr) return false;
  auto& child = parent->children[leaf];
  if (child == nullptr) child = std::make_shared<Node>();
  if (child->directory) return false;
  child->data.assign(contents);
  child->read_only = read_only;
  stamp(*child);
  return true;
}

std::optional<std::string> MemoryPlatform::file_contents(
    const std::string& path) const {
  std::shared_ptr<Node> node = walk(root_, path);
  if (node == nullptr || node->directory) return std::nullopt;
  return node->data;
}

bool MemoryPlatform::set_read_only(const std::string& path, bool read_only) {
  std::shared_ptr<Node> node = walk(root_, path);
  if (node == nullptr || node->directory) return false;
  node->read_only = read_only;
  return true;
}

std::vector<std::string> MemoryPlatform::list_directory(
    const std::string& path) const {
  std::vector<std::string> names;
  std::shared_ptr<Node> node = walk(root_, path);
  if (node == nullptr || !node->directory) return names;
  for (const auto& [name, child] : node->children) names.push_back(name);
  return names;
}

void MemoryPlatform::set_clock(DosDate date, DosTime time) {
  date_ = date;
  time_ = time;
}

void MemoryPlatform::set_handle_limit(int limit) { handle_limit_ = limit; }

void MemoryPlatform::set_file_size_limit(uint32_t bytes) {
  file_size_limit_ = bytes;
}

int MemoryPlatform::open_handle_count() const { return int(open_.size()); }

void MemoryPlatform::stamp(Node& node) const {
  node.dos_time = pack_dos_time(time_);
  node.dos_date = pack_dos_date(date_);
}

MemoryPlatform::OpenFile* MemoryPlatform::find_handle(Handle handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

uint16_t MemoryPlatform::open_node(std::shared_ptr<Node> node, int access,
                                   Handle* handle) {
  Handle next = 5;
  for (const auto& [used, file] : open_) {
    if (used != next) break;
    ++next;
  }
  open_[next] = OpenFile{std::move(node), 0, access};
  *handle = next;
  return dos::kOk;
}

uint16_t MemoryPlatform::open(const std::string& name, uint8_t mode,
                              Handle* handle) {
  *handle = kNoHandle;
  Lookup lookup(root_);
  ResolvedName file;
  int access = 0;
  if (uint16_t code = prepare_open(name, mode, lookup, &file, &access);
      code != dos::kOk) {
    return fail(code);
  }
  if (int(open_.size()) >= handle_limit_) return fail(dos::kTooManyOpenFiles);
  return open_node(walk(root_, file.path), access, handle);
}

uint16_t MemoryPlatform::create_file(const std::string& name,
                                     uint8_t attributes, bool exclusive,
                                     Handle* handle) {
  *handle = kNoHandle;
  Lookup lookup(root_);
  ResolvedName file;
  if (uint16_t code = prepare_create(name, exclusive, lookup, &file);
      code != dos::kOk) {
    return fail(code);
  }
  if (int(open_.size()) >= handle_limit_) return fail(dos::kTooManyOpenFiles);
  std::shared_ptr<Node> node;
  if (file.exists) {
    node = walk(root_, file.path);
    node->data.clear();
  } else {
    std::string leaf;
    std::shared_ptr<Node> parent = parent_of(root_, file.path, false, &leaf);
    if (parent == nullptr) return fail(dos::kPathNotFound);
    node = std::make_shared<Node>();
    node->read_only = (attributes & kAttrReadOnly) != 0;
    parent->children[leaf] = node;
  }
  stamp(*node);
  return open_node(std::move(node), 2, handle);
}

uint16_t MemoryPlatform::create(const std::string& name, uint8_t attributes,
                                Handle* handle) {
  return create_file(name, attributes, false, handle);
}

uint16_t MemoryPlatform::create_new(const std::string& name, uint8_t attributes,
                                    Handle* handle) {
  return create_file(name, attributes, true, handle);
}

uint16_t MemoryPlatform::close(Handle handle) {
  if (open_.erase(handle) == 0) return fail(dos::kInvalidHandle);
  return dos::kOk;
}

uint16_t MemoryPlatform::read(Handle handle, void* buffer, uint16_t count,
                              uint16_t* done) {
  *done = 0;
  OpenFile* file = find_handle(handle);
  if (file == nullptr) return fail(dos::kInvalidHandle);
  if (file->access == 1) return fail(dos::kAccessDenied);
  const std::string& data = file->node->data;
  if (file->position >= data.size()) return dos::kOk;
  size_t n = std::min<size_t>(count, data.size() - file->position);
  std::memcpy(buffer, data.data() + file->position, n);
  file->position += uint32_t(n);
  *done = uint16_t(n);
  return dos::kOk;
}

uint16_t MemoryPlatform::write(Handle handle, const void* buffer,
                               uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = find_handle(handle);
  if (file == nullptr) return fail(dos::kInvalidHandle);
  if (file->access == 0) return fail(dos::kAccessDenied);
  std::string& data = file->node->data;
  if (count == 0) {
    // The cut may also lengthen the file; past the size limit the disk is
    // full.
    if (file->position > file_size_limit_) return fail(dos::kHandleDiskFull);
    data.resize(file->position);
    stamp(*file->node);
    return dos::kOk;
  }
  if (file->position >= file_size_limit_) return dos::kOk;
  size_t n = std::min<size_t>(count, file_size_limit_ - file->position);
  if (data.size() < file->position + n) data.resize(file->position + n);
  std::memcpy(data.data() + file->position, buffer, n);
  file->position += uint32_t(n);
  stamp(*file->node);
  *done = uint16_t(n);
  return dos::kOk;
}

uint16_t MemoryPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                              uint32_t* position) {
  OpenFile* file = find_handle(handle);
  if (file == nullptr) return fail(dos::kInvalidHandle);
  uint16_t code = seek_position(file->position, file->node->data.size(), offset,
                                origin, &file->position);
  if (code != dos::kOk) return fail(code);
  *position = file->position;
  return dos::kOk;
}

uint16_t MemoryPlatform::remove(const std::string& name) {
  Lookup lookup(root_);
  ResolvedName file;
  if (uint16_t code = prepare_remove(name, lookup, &file); code != dos::kOk) {
    return fail(code);
  }
  std::string leaf;
  parent_of(root_, file.path, false, &leaf)->children.erase(leaf);
  return dos::kOk;
}

// The two names of a rename or an exchange: the source's directory and
// name there, the target's likewise. Returns 0, or the DOS code (and fails).
uint16_t MemoryPlatform::resolve_move(const std::string& from,
                                      const std::string& to, Move* move) {
  Lookup lookup(root_);
  ResolvedName source;
  std::string target_path;
  if (uint16_t code = prepare_rename(from, to, lookup, &source, &target_path);
      code != dos::kOk) {
    return fail(code);
  }
  std::vector<std::string> moved = canonical(source.path);
  std::vector<std::string> destination = canonical(target_path);
  // The root cannot move, and a directory cannot move into itself.
  if (moved.empty() || destination.empty() ||
      (destination.size() > moved.size() &&
       std::equal(moved.begin(), moved.end(), destination.begin()))) {
    return fail(dos::kAccessDenied);
  }
  move->directory = source.info.is_directory();
  move->source_parent =
      parent_of(root_, source.path, false, &move->source_leaf);
  move->target_parent =
      parent_of(root_, target_path, false, &move->target_leaf);
  if (move->source_parent == nullptr || move->target_parent == nullptr) {
    return fail(dos::kPathNotFound);
  }
  return dos::kOk;
}

uint16_t MemoryPlatform::rename(const std::string& from,
                                const std::string& to) {
  Move move;
  if (uint16_t code = resolve_move(from, to, &move); code != dos::kOk) {
    return code;
  }
  std::shared_ptr<Node> node = move.source_parent->children[move.source_leaf];
  move.source_parent->children.erase(move.source_leaf);
  move.target_parent->children[move.target_leaf] = std::move(node);
  return dos::kOk;
}

uint16_t MemoryPlatform::exchange(const std::string& from,
                                  const std::string& to, bool* kept) {
  *kept = false;
  Move move;
  if (uint16_t code = resolve_move(from, to, &move); code != dos::kOk) {
    return code;
  }
  if (move.directory) return fail(dos::kAccessDenied);
  auto target = move.target_parent->children.find(move.target_leaf);
  std::shared_ptr<Node>& moved = move.source_parent->children[move.source_leaf];
  if (target == move.target_parent->children.end()) {
    move.target_parent->children[move.target_leaf] = moved;
    move.source_parent->children.erase(move.source_leaf);
    return dos::kOk;
  }
  if (target->second != moved) {
    std::swap(target->second, moved);
    *kept = true;
  }
  return dos::kOk;
}

uint16_t MemoryPlatform::release(const std::string&) { return dos::kOk; }

uint16_t MemoryPlatform::flush(const std::string&) { return dos::kOk; }

uint16_t MemoryPlatform::find_first(const std::string& pattern,
                                    uint16_t attribute_mask) {
  Lookup lookup(root_);
  if (uint16_t code =
          find_dos_entry(pattern, attribute_mask, lookup, get_dta());
      code != dos::kOk) {
    return fail(code);
  }
  return dos::kOk;
}

DosDate MemoryPlatform::date() { return date_; }

DosTime MemoryPlatform::time() { return time_; }

}  // namespace strux::platform
