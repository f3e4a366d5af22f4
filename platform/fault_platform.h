// A platform for tests: passes every service to another platform (POSIX in a
// temporary directory, or a MemoryPlatform) through the forwarding base, and
// fakes only what a test asks for.
//
//   MemoryPlatform files;
//   FaultPlatform faults(&files);
//   // The 2nd write fails with 5, the 3rd stores only 10 bytes.
//   faults.fail(Service::kWrite, 2, dos::kAccessDenied);
//   faults.short_write(3, 10);
//   faults.fix_date({2026, 5, 17});
//   platform::set_current(&faults);
//   ... run the code under test ...
//   EXPECT_TRUE(faults.open_handles().empty());
//
// Counting: every call is counted by kind and overall (calls()). A fault's
// N counts the calls of its kind (or all calls, for Service::kAny) from the
// moment the fault is set, the first one being 1. A failed call does nothing
// in the platform below: no file is opened, no byte moves, *handle is
// kNoHandle, *done is 0. Services without an error result (get_dta, set_dta,
// version, extended_error, date, time) never fail; an overall fault that falls
// on one of them is carried to the next call that can fail.
//
// A failing close, injected or not, still releases the handle below, as a
// close that fails on POSIX does; so the record of open handles drops it.
#ifndef STRUX_PLATFORM_FAULT_PLATFORM_H_
#define STRUX_PLATFORM_FAULT_PLATFORM_H_

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace strux::platform {

// The kinds of call, one per service; kAny stands for every call.
enum class Service : uint8_t {
  kOpen,
  kCreate,
  kCreateNew,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kRemove,
  kRename,
  kFindFirst,
  kExchange,
  kRelease,
  kFlush,
  kGetDta,
  kSetDta,
  kVersion,
  kExtendedError,
  kDate,
  kTime,
  kAny,
};
inline constexpr int kServiceKinds = int(Service::kAny);

// Whether a fault strikes once, or on its call and every later call of its
// kind.
enum class Repeat : uint8_t { kOnce, kFromThenOn };

class FaultPlatform : public PlatformWrapper {
 public:
  explicit FaultPlatform(Platform* below);

  // The number of calls of `kind` (Service::kAny: of all kinds) so far.
  int calls(Service kind = Service::kAny) const;

  // The Nth call of `kind` from now (Service::kAny: the Nth call of any kind)
  // fails with DOS code `code`; with Repeat::kFromThenOn every later call of
  // that kind fails too. extended_error() then answers `extended_code`, or
  // `code` when that is 0 (DOS 3 and later may report an extended code that
  // differs from the code the service returned).
  void fail(Service kind, int nth, uint16_t code, Repeat repeat = Repeat::kOnce,
            uint16_t extended_code = 0);
  // The Nth write from now stores at most `stored` bytes and reports
  // success, as DOS does when the disk is full; with Repeat::kFromThenOn every
  // later write too. A write of 0 bytes (the cut) is passed on unchanged.
  void short_write(int nth, uint16_t stored, Repeat repeat = Repeat::kOnce);
  // Runs `action` once, just before the Nth call of `kind` from now
  // (Service::kAny: the Nth call of any kind) reaches the platform below,
  // counted as faults are: the way a test changes the files between two
  // calls, as another process could (a racer that swaps a file for a link).
  void before(Service kind, int nth, std::function<void()> action);
  // Removes every fault and short write still waiting or repeating.
  void clear_faults();

  // The clock: date() answers the fixed date; time() answers the queued
  // times one after the other, the last one for every call after it.
  // Without a fixed date or queued times, the platform below answers.
  void fix_date(DosDate date);
  void fix_time(DosTime time);  // the same as queue_times({time})
  void queue_times(std::vector<DosTime> times);

  // The version get version reports from now on, in place of the platform
  // below's (a major version below 3 has no extended error).
  void set_version(uint8_t major, uint8_t minor);

  // Handles opened or created through this platform and not closed yet,
  // in ascending order.
  std::vector<Handle> open_handles() const;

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
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override;
  uint16_t release(const std::string& name) override;
  uint16_t flush(const std::string& name) override;
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override;
  uint8_t* get_dta() override;
  void set_dta(uint8_t* area) override;
  void version(uint8_t* major, uint8_t* minor) override;
  uint16_t extended_error() override;
  DosDate date() override;
  DosTime time() override;

 private:
  struct Fault {
    Service kind;
    int at;  // the count of `kind` (or overall) the fault strikes at
    uint16_t code;
    uint16_t extended_code;
    Repeat repeat;
    std::optional<uint16_t> stored;  // a short write rather than a failure
  };

  // Counts the call; returns the fault that strikes it, if any.
  std::optional<Fault> count(Service kind);
  uint16_t result(uint16_t code);
  // An open or create of `kind`: a fault, or the call below with the handle
  // it gives recorded as open.
  template <typename Below>
  uint16_t opened(Service kind, Handle* handle, Below below);
  uint16_t injected(const Fault& fault);

  std::array<int, kServiceKinds> counts_ = {};
  int total_ = 0;
  std::vector<Fault> faults_;
  struct Action {
    Service kind;
    int at;
    std::function<void()> run;
  };
  std::vector<Action> actions_;
  std::optional<DosDate> date_;
  std::deque<DosTime> times_;
  std::optional<std::pair<uint8_t, uint8_t>> version_;
  std::optional<uint16_t> last_error_;  // unset: ask the platform below
  std::set<Handle> open_;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_FAULT_PLATFORM_H_
