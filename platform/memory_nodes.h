// The nodes of the in-memory file system that the memory platform's files
// share: a directory or file, the one true name of a path, and the lookup
// the DOS name rules go through.
#ifndef STRUX_PLATFORM_MEMORY_NODES_H_
#define STRUX_PLATFORM_MEMORY_NODES_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/claims.h"
#include "platform/dos_names.h"
#include "platform/memory_platform.h"

namespace strux::platform {

struct MemoryPlatform::Node {
  bool directory = false;
  bool read_only = false;
  std::string data;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  std::map<std::string, std::shared_ptr<Node>> children;
};

namespace memory {

using Node = MemoryPlatform::Node;

// The components of a path with "." and ".." worked out; there are no links,
// so this is the entry's one true name.
std::vector<std::string> canonical(const std::string& path);
// The node at the first `count` components, or at `path`; null when none.
std::shared_ptr<Node> walk(const std::shared_ptr<Node>& root,
                           const std::vector<std::string>& components,
                           size_t count);
std::shared_ptr<Node> walk(const std::shared_ptr<Node>& root,
                           const std::string& path);
// The directory that holds `path` (made with its parents when `make` is
// set) and the entry's own name; null when a file is in the way.
std::shared_ptr<Node> parent_of(const std::shared_ptr<Node>& root,
                                const std::string& path, bool make,
                                std::string* leaf);
// A name of this platform in the characters the record of claims keeps
// (on Windows each byte widened), and back.
NativePath native_of(std::string_view bytes);
std::string bytes_of(NativeView native);
FileIdentity identity_of(const Node* node);

}  // namespace memory

class MemoryPlatform::Lookup : public DirectoryLookup {
 public:
  explicit Lookup(const std::shared_ptr<Node>& root) : root_(root) {}

  bool describe(const std::string& path, EntryInfo* info) override {
    std::shared_ptr<Node> node = memory::walk(root_, path);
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
    std::shared_ptr<Node> node = memory::walk(root_, path);
    if (node == nullptr || !node->directory) return dos::kPathNotFound;
    for (const auto& [name, child] : node->children) names->push_back(name);
    return dos::kOk;
  }

 private:
  const std::shared_ptr<Node>& root_;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_MEMORY_NODES_H_
