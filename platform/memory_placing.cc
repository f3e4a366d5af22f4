// The services of the memory platform that end a claim or carry it to
// another name (remove, rename, exchange, release, flush), and what its
// claims stand on: a claim is named by the whole path, and a pin holds the
// node of the claimed file alive.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/claims.h"
#include "platform/dos_names.h"
#include "platform/memory_nodes.h"
#include "platform/memory_platform.h"

namespace strux::platform {

using namespace memory;  // NOLINT(google-build-using-namespace)

// A claim is named by the whole path, its "." and ".." worked out, compared
// without regard to case.
bool MemoryPlatform::locate(const std::string& name, ClaimName* where) {
  Lookup lookup(root_);
  ResolvedName parent;
  if (resolve_dos_parent(name, lookup, &parent) != dos::kOk) return false;
  std::string path;
  for (const std::string& component : canonical(parent.path)) {
    path += path.empty() ? component : "/" + component;
  }
  const std::size_t slash = path.rfind('/');
  *where = {native_of(path), slash == std::string::npos ? 0 : slash + 1, {}};
  return true;
}

bool MemoryPlatform::same_name(const Claim& claim, const ClaimName& where) {
  return dos_names_equal(bytes_of(claim.path), bytes_of(where.path));
}

bool MemoryPlatform::holds(const NativeChar* path, const FileIdentity& made) {
  std::shared_ptr<Node> node = walk(root_, bytes_of(path));
  return node != nullptr && !node->directory && identity_of(node.get()) == made;
}

uint16_t MemoryPlatform::remove_entry(const NativeChar* path) {
  std::string leaf;
  std::shared_ptr<Node> parent = parent_of(root_, bytes_of(path), false, &leaf);
  if (parent == nullptr || parent->children.erase(leaf) == 0) {
    return dos::kFileNotFound;
  }
  return dos::kOk;
}

void MemoryPlatform::close_pin(Pin pin) { pins_.erase(pin); }

Pin MemoryPlatform::pin_node(std::shared_ptr<Node> node) {
  pins_[next_pin_] = std::move(node);
  return next_pin_++;
}

uint16_t MemoryPlatform::open_claimed(const Claim& claim,
                                      const NativePath& path, int access,
                                      Handle* handle) {
  std::shared_ptr<Node> node = walk(root_, bytes_of(path));
  if (node == nullptr || node->directory ||
      !(identity_of(node.get()) == claim.file)) {
    return fail(dos::kAccessDenied);
  }
  // The read-only attribute refuses writing, as for every file.
  if (access != 0 && node->read_only) return fail(dos::kAccessDenied);
  if (int(open_.size()) >= handle_limit_) return fail(dos::kTooManyOpenFiles);
  return open_node(std::move(node), access, handle);
}

uint16_t MemoryPlatform::remove(const std::string& name) {
  EndingSignalsHeld held;
  NativePath claimed;
  if (Claim* claim = find_claim(*this, name, &claimed)) {
    if (uint16_t code = remove_claimed(*claim, claimed); code != dos::kOk) {
      return fail(code);
    }
    return dos::kOk;
  }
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
  EndingSignalsHeld held;
  Claim* claim = find_claim(*this, from, nullptr);
  Move move;
  if (uint16_t code = resolve_move(from, to, &move); code != dos::kOk) {
    return fail(refusal_of(claim, code));
  }
  std::shared_ptr<Node> node = move.source_parent->children[move.source_leaf];
  // A claimed name must still hold the very file made.
  if (claim != nullptr && !(identity_of(node.get()) == claim->file)) {
    return fail(dos::kAccessDenied);
  }
  move.source_parent->children.erase(move.source_leaf);
  move.target_parent->children[move.target_leaf] = std::move(node);
  // The rename ends the claim: the name is free for another run to claim.
  if (claim != nullptr) end_claim(*claim);
  return dos::kOk;
}

uint16_t MemoryPlatform::exchange(const std::string& from,
                                  const std::string& to, bool* kept) {
  *kept = false;
  EndingSignalsHeld held;
  // Only a claim is placed this way, and it must still be the file made.
  Claim* claim = find_claim(*this, from, nullptr);
  if (claim == nullptr) return fail(dos::kAccessDenied);
  Move move;
  if (uint16_t code = resolve_move(from, to, &move); code != dos::kOk) {
    return fail(refusal_of(claim, code));
  }
  if (move.directory) return fail(dos::kAccessDenied);
  std::shared_ptr<Node>& moved = move.source_parent->children[move.source_leaf];
  if (!(identity_of(moved.get()) == claim->file)) {
    return fail(dos::kAccessDenied);
  }
  // The old file kept goes on the record with the names: there must be room.
  if (!claim_room()) return fail(dos::kTooManyOpenFiles);
  ClaimName placed;
  locate(to, &placed);
  Claim* at_target = claim_at(*this, placed, nullptr);
  if (at_target == claim) at_target = nullptr;
  auto target = move.target_parent->children.find(move.target_leaf);
  std::shared_ptr<Node> old;
  if (target == move.target_parent->children.end()) {
    move.target_parent->children[move.target_leaf] = moved;
    move.source_parent->children.erase(move.source_leaf);
  } else if (target->second != moved) {
    std::swap(target->second, moved);
    old = moved;
  } else {
    return dos::kOk;
  }
  // The claim follows the file to the name as it now stands; the old file,
  // if kept, is claimed under the name the new one had.
  locate(to, &placed);
  ClaimName kept_name;
  locate(from, &kept_name);
  const FileIdentity old_identity = identity_of(old.get());
  const Pin old_pin = old != nullptr ? pin_node(std::move(old)) : kNoPin;
  *kept = follow_exchange(*claim, at_target, placed,
                          old_pin != kNoPin ? &kept_name : nullptr,
                          old_identity, old_pin);
  return dos::kOk;
}

uint16_t MemoryPlatform::release(const std::string& name) {
  EndingSignalsHeld held;
  if (Claim* claim = find_claim(*this, name, nullptr)) end_claim(*claim);
  return dos::kOk;
}

// There is no disk: a flush only checks that the name is the claim's.
uint16_t MemoryPlatform::flush(const std::string& name) {
  NativePath claimed;
  const Claim* claim = find_claim(*this, name, &claimed);
  if (claim == nullptr || !holds(claimed.c_str(), claim->file)) {
    return fail(dos::kAccessDenied);
  }
  return dos::kOk;
}

}  // namespace strux::platform
