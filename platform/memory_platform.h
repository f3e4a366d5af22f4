// An in-memory file system with the DOS behaviour of the POSIX platform, for
// fast whole-run tests and fuzz targets: names resolved by the same rules
// (dos_names.h), directories, the read-only attribute, find first into the
// disk transfer area, the cut on a zero-length write. The clock is fixed
// (2026-01-01 12:00:00.00 until set_clock) and stamps every file written.
//
// Relative names start at the root; there is no current directory. Handles
// start at 5, the first DOS gives a program, and are reused lowest first.
//
// A file made by create new is this platform's claim, as on the systems'
// platforms (platform/claims.h): until the claim ends, an open, create,
// rename, exchange or flush of its name reaches only the very file made,
// and a remove drops only that file; another file put under the name (by
// the set-up helpers, say), or nothing, is refused with 5.
//
// The set-up and inspection helpers take exact paths ("DATA/T.DBF", from the
// root; `/` or `\` between components) and never fold case, so a test sees
// exactly which name a service created.
#ifndef STRUX_PLATFORM_MEMORY_PLATFORM_H_
#define STRUX_PLATFORM_MEMORY_PLATFORM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/claims.h"
#include "platform/dos_state.h"
#include "platform/platform.h"

namespace strux::platform {

class MemoryPlatform : public DosState, private ClaimSystem {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;

  // Makes the directory and any missing parents. False when a file is in
  // the way.
  bool make_directory(const std::string& path);
  // Makes or replaces the file (and any missing parent directories) with
  // these bytes. False when a directory is in the way.
  bool write_file(const std::string& path, std::string_view contents,
                  bool read_only = false);
  // The bytes of the file, or nothing when there is no file of that name.
  std::optional<std::string> file_contents(const std::string& path) const;
  bool set_read_only(const std::string& path, bool read_only);
  // Moves the entry `from` to the name `to`, replacing what is there, as
  // another process could. False when `from` is missing or `to` has no
  // directory.
  bool move_entry(const std::string& from, const std::string& to);
  // Gives the file `existing` the second name `name` (a hard link), and
  // drops an entry of the directory. False when there is none to take.
  bool link_file(const std::string& existing, const std::string& name);
  bool erase_entry(const std::string& path);
  // The names in a directory, in byte order (nothing when it is missing).
  std::vector<std::string> list_directory(const std::string& path) const;

  // The clock date(), time() and the file stamps use from now on.
  void set_clock(DosDate date, DosTime time);
  // How many files may be open at once (default 250); another open or
  // create gives 4.
  void set_handle_limit(int limit);
  // The largest size a file may grow to (default 64 MiB): a write beyond it
  // stores what fits, as on a full disk.
  void set_file_size_limit(uint32_t bytes);
  int open_handle_count() const;

  uint16_t open(const std::string& name, uint8_t mode, Handle* handle) override;
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override;
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override;
  uint16_t close(Handle handle) override;
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override;
  uint16_t write(Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override;
  uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override;
  uint16_t remove(const std::string& name) override;
  uint16_t rename(const std::string& from, const std::string& to) override;
  // Exchanges the two names' files (or moves the file to a free name); there
  // is no disk to flush, only the claim to check.
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override;
  uint16_t release(const std::string& name) override;
  uint16_t flush(const std::string& name) override;
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override;
  DosDate date() override;
  DosTime time() override;

  struct Node;

 private:
  class Lookup;
  // What the claims stand on, in the nodes of this platform: a pin holds
  // the node of a claimed file alive. None of them is ever called from a
  // signal handler, so they may allocate.
  bool locate(const std::string& name, ClaimName* where) override;
  bool same_name(const Claim& claim, const ClaimName& where) override;
  bool holds(const NativeChar* path, const FileIdentity& made) override;
  uint16_t remove_entry(const NativeChar* path) override;
  void close_pin(Pin pin) override;
  Pin pin_node(std::shared_ptr<Node> node);
  // Opens the claimed file at `path` with `access`, only if it is the very
  // file made; 5 otherwise.
  uint16_t open_claimed(const Claim& claim, const NativePath& path, int access,
                        Handle* handle);

  struct OpenFile {
    std::shared_ptr<Node> node;  // kept alive when the name is removed
    uint32_t position = 0;
    int access = 0;  // 0 read, 1 write, 2 both
  };

  struct Move {
    std::shared_ptr<Node> source_parent;
    std::string source_leaf;
    std::shared_ptr<Node> target_parent;
    std::string target_leaf;
    bool directory = false;  // the source
  };
  uint16_t resolve_move(const std::string& from, const std::string& to,
                        Move* move);
  uint16_t open_node(std::shared_ptr<Node> node, int access, Handle* handle);
  // `*made` is the node of the file opened.
  uint16_t create_file(const std::string& name, uint8_t attributes,
                       bool exclusive, Handle* handle,
                       std::shared_ptr<Node>* made);
  OpenFile* find_handle(Handle handle);
  void stamp(Node& node) const;

  std::shared_ptr<Node> root_;
  std::map<Handle, OpenFile> open_;
  std::map<Pin, std::shared_ptr<Node>> pins_;
  Pin next_pin_ = 0;
  int handle_limit_ = 250;
  uint32_t file_size_limit_ = 64u << 20;
  DosDate date_{2026, 1, 1};
  DosTime time_{12, 0, 0, 0};
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_MEMORY_PLATFORM_H_
