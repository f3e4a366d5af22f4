/*
 * Keeps files as a tree of shared nodes under root_ and serves handle calls from it. The helper
 * functions turn a path into components and walk directory maps to a node. Open and create first
 * settle the name, through a claim or through the DOS lookup, then check the handle limit, and
 * open_node puts the node in open_ with a position and an access value. Read, write and seek work
 * on that entry alone, so an open file does not depend on its name any more. Services return a DOS
 * code and pass failures through fail.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/memory_nodes.h"

namespace strux::platform {

namespace memory {

// The components of a path with "." and ".." worked out; there are no links,
// so this is the entry's one true name.
std::vector<std::string> canonical(const std::string& path) {
  // Works on the text alone, so "X/../T.DBF" gives T.DBF even when X does not exist. A ".." at the
  // root is dropped: "A/../../B" gives just B. The root itself comes out as an empty list.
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
  // `count` must not exceed the number of components; 0 answers the root. The directory check
  // comes before each step down, so the node reached at the end may be a file or a directory, and
  // callers check which.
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

// A name of this platform in the characters the record of claims keeps
// (on Windows each byte widened), and back.
NativePath native_of(std::string_view bytes) {
  NativePath native;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where NativeChar
  // is wider: 0xE9 becomes 0x00E9, not 0xFFE9. That lets bytes_of narrow it back to the same byte.
  for (char c : bytes) native += NativeChar(static_cast<unsigned char>(c));
  return native;
}

std::string bytes_of(NativeView native) {
  std::string bytes;
  for (NativeChar c : native) bytes += char(c);
  return bytes;
}

FileIdentity identity_of(const Node* node) {
  // The node's address serves as the identity, so it tells files apart only while the node lives.
  // A claim therefore needs its pin: a freed node's address could be given to a new file.
  return {0, uint64_t(reinterpret_cast<uintptr_t>(node))};
}

// The directory that holds `path` (made with its parents when `make` is
// set) and the entry's own name; null when a file is in the way.
std::shared_ptr<Node> parent_of(const std::shared_ptr<Node>& root,
                                const std::string& path, bool make,
                                std::string* leaf) {
  std::vector<std::string> components = canonical(path);
  // An empty list is the root, which has no parent; `leaf` is then left alone. Callers that must
  // tell this null from a file in the way have to look at the path again.
  if (components.empty()) return nullptr;
  *leaf = components.back();
  std::shared_ptr<Node> node = root;
  // Stops one short of the end: "DATA/SUB/T.DBF" steps through DATA and SUB and returns SUB with
  // the leaf T.DBF. Whether the leaf exists is not checked. With `make`, a failure leaves no
  // directories behind, since below the first one made there is nothing that could be in the way.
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

}  // namespace memory

using namespace memory;  // NOLINT(google-build-using-namespace)

MemoryPlatform::MemoryPlatform() : root_(std::make_shared<Node>()) {
  // walk and parent_of start here, and walk refuses to step down from a node without this flag.
  root_->directory = true;
}

// The claims of a platform end with it (the files stay).
MemoryPlatform::~MemoryPlatform() { end_claims_of(*this); }

bool MemoryPlatform::make_directory(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, path, true, &leaf);
  // A null parent means either the root, which already exists and counts as success, or a file
  // among the parents.
  if (parent == nullptr) return canonical(path).empty();
  // The lookup adds an empty slot when the name is new; it is filled below, so that no null node
  // stays in the map. An existing directory keeps its stamp.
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
  // The bytes are replaced within the existing node, so open handles and other links to the file
  // see the new contents.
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
  // Changes the flag alone: a handle already open for writing keeps working, because write looks
  // at the access stored with the handle.
  node->read_only = read_only;
  return true;
}

bool MemoryPlatform::move_entry(const std::string& from,
                                const std::string& to) {
  std::string from_leaf;
  std::string to_leaf;
  std::shared_ptr<Node> from_parent = parent_of(root_, from, false, &from_leaf);
  std::shared_ptr<Node> to_parent = parent_of(root_, to, false, &to_leaf);
  if (from_parent == nullptr || to_parent == nullptr) return false;
  auto moved = from_parent->children.find(from_leaf);
  if (moved == from_parent->children.end()) return false;
  // Both parents and the source are found before anything changes, so a failure leaves the tree as
  // it was. This reference keeps the node alive once its entry is erased, and erasing before
  // storing means that moving an entry onto its own name leaves it in place.
  std::shared_ptr<Node> node = moved->second;
  from_parent->children.erase(moved);
  to_parent->children[to_leaf] = std::move(node);
  return true;
}

bool MemoryPlatform::link_file(const std::string& existing,
                               const std::string& name) {
  std::shared_ptr<Node> node = walk(root_, existing);
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, name, false, &leaf);
  if (node == nullptr || node->directory || parent == nullptr) return false;
  // Both names now share one node, and with it the bytes, the read-only flag and the stamp. An
  // entry already under `name` is replaced.
  parent->children[leaf] = std::move(node);
  return true;
}

bool MemoryPlatform::erase_entry(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, path, false, &leaf);
  // Takes a directory with everything below it, empty or not. Nodes still held by a handle, a pin
  // or another link live on.
  return parent != nullptr && parent->children.erase(leaf) != 0;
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

// A limit below the number of files now open closes none of them; it refuses new opens until
// enough are closed.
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
  // The map is ordered by handle, so the first key that differs from the count marks the lowest
  // free one: with 5, 6 and 8 open, the loop stops at 8 and gives 7. The handle limit is not
  // checked here; callers do that first.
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
  NativePath claimed;
  // A claimed name goes to open_claimed and skips the ordinary lookup, so the access bits have to
  // be checked here: mode 0x42 gives access 2, while 0x03 is refused with 12.
  if (const Claim* claim = find_claim(*this, name, &claimed)) {
    const int access = mode & 0x07;
    if (access > 2) return fail(dos::kInvalidAccessCode);
    return open_claimed(*claim, claimed, access, handle);
  }
  Lookup lookup(root_);
  ResolvedName file;
  int access = 0;
  if (uint16_t code = prepare_open(name, mode, lookup, &file, &access);
      code != dos::kOk) {
    return fail(code);
  }
  // Checked after the name is resolved, so a bad name reports its own error even when no handle is
  // free.
  if (int(open_.size()) >= handle_limit_) return fail(dos::kTooManyOpenFiles);
  return open_node(walk(root_, file.path), access, handle);
}

uint16_t MemoryPlatform::create_file(const std::string& name,
                                     uint8_t attributes, bool exclusive,
                                     Handle* handle,
                                     std::shared_ptr<Node>* made) {
  *handle = kNoHandle;
  Lookup lookup(root_);
  ResolvedName file;
  if (uint16_t code = prepare_create(name, exclusive, lookup, &file);
      code != dos::kOk) {
    return fail(code);
  }
  // Has to come before the file is emptied or made, so that running out of handles leaves the
  // directory and an existing file untouched.
  if (int(open_.size()) >= handle_limit_) return fail(dos::kTooManyOpenFiles);
  std::shared_ptr<Node> node;
  if (file.exists) {
    node = walk(root_, file.path);
    // Emptying keeps the same node, so its other links and handles see the cut too. `attributes`
    // is not applied here; an existing file keeps its read-only flag.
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
  *made = node;
  // Access 2 is given whatever the attributes say, so the creator can write to a file it has just
  // made read-only.
  return open_node(std::move(node), 2, handle);
}

uint16_t MemoryPlatform::create(const std::string& name, uint8_t attributes,
                                Handle* handle) {
  *handle = kNoHandle;
  NativePath claimed;
  if (const Claim* claim = find_claim(*this, name, &claimed)) {
    if (uint16_t code = open_claimed(*claim, claimed, 2, handle);
        code != dos::kOk) {
      return code;
    }
    // The claimed node is emptied rather than replaced, which keeps the identity the claim was
    // recorded with. `attributes` plays no part on this path.
    Node& node = *open_[*handle].node;
    node.data.clear();
    stamp(node);
    return dos::kOk;
  }
  std::shared_ptr<Node> made;
  return create_file(name, attributes, false, handle, &made);
}

uint16_t MemoryPlatform::create_new(const std::string& name, uint8_t attributes,
                                    Handle* handle) {
  // Held from before the file exists until its claim is recorded or the file is removed again, so
  // an ending signal cannot fall between the two.
  EndingSignalsHeld held;
  std::shared_ptr<Node> made;
  if (uint16_t code = create_file(name, attributes, true, handle, &made);
      code != dos::kOk) {
    return code;
  }
  // The record is what makes the file the run's own: without room there,
  // the create fails instead.
  ClaimName where;
  if (!locate(name, &where) ||
      !record_claim(*this, where, identity_of(made.get()), pin_node(made))) {
    close(*handle);
    *handle = kNoHandle;
    remove_entry(where.path.c_str());
    return fail(dos::kTooManyOpenFiles);
  }
  return dos::kOk;
}

uint16_t MemoryPlatform::close(Handle handle) {
  // Erasing the entry drops its share of the node; a file whose name is already gone is freed here
  // if nothing else holds it.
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
  // A position may lie beyond the end, after a seek or a cut through another handle. Returning
  // here also keeps the subtraction below from wrapping. With 10 bytes and position 8, a count of
  // 5 reads 2.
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
  // A full disk is no error: the code is 0 and `*done` stays 0. The test also keeps the
  // subtraction below from wrapping. With a limit of 100 and position 98, a count of 5 stores 2.
  if (file->position >= file_size_limit_) return dos::kOk;
  size_t n = std::min<size_t>(count, file_size_limit_ - file->position);
  // Writing past the end fills the gap with zero bytes: a 3-byte file written with 2 bytes at
  // position 10 becomes 12 long, with bytes 3 to 9 zero.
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
  // The file's size is taken at the moment of the call, so writes through other handles count. The
  // caller's `*position` is set only after success.
  uint16_t code = seek_position(file->position, file->node->data.size(), offset,
                                origin, &file->position);
  if (code != dos::kOk) return fail(code);
  *position = file->position;
  return dos::kOk;
}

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
