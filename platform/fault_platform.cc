/*
 * Stands in front of another platform and steps in only at the calls a test has picked. The
 * overrides here go through count(), which advances the counters, runs the actions now due and
 * picks at most one fault; the call is then answered on the spot or forwarded through
 * PlatformWrapper. opened() and close() maintain the set of open handles, while injected() and
 * result() maintain the error that extended_error() answers. Faults and actions must be set before
 * the calls they aim at, because their positions are worked out from the counters at that moment.
 */
#include "platform/fault_platform.h"

#include <algorithm>

namespace strux::platform {
namespace {

// The services that have an error result, and so can be made to fail.
bool can_fail(Service kind) { return kind < Service::kGetDta; }

}  // namespace

FaultPlatform::FaultPlatform(Platform* below) : PlatformWrapper(below) {}

int FaultPlatform::calls(Service kind) const {
  // counts_ has no slot for kAny, whose value equals the array's size, so the overall total is
  // kept apart.
  return kind == Service::kAny ? total_ : counts_[int(kind)];
}

void FaultPlatform::fail(Service kind, int nth, uint16_t code, Repeat repeat,
                         uint16_t extended_code) {
  // The position is stored as an absolute count: after 4 writes, an nth of 2 gives 6, and count()
  // compares it with the counter directly.
  faults_.push_back({kind, calls(kind) + nth, code,
                     extended_code != 0 ? extended_code : code, repeat,
                     std::nullopt});
}

void FaultPlatform::short_write(int nth, uint16_t stored, Repeat repeat) {
  // The two zero codes are placeholders: this fault strikes only writes, and write() looks at
  // `stored` before it would use a code.
  faults_.push_back(
      {Service::kWrite, calls(Service::kWrite) + nth, 0, 0, repeat, stored});
}

void FaultPlatform::before(Service kind, int nth,
                           std::function<void()> action) {
  actions_.push_back({kind, calls(kind) + nth, std::move(action)});
}

// Waiting actions, the fixed clock and version, and an injected error already remembered all stay.
void FaultPlatform::clear_faults() { faults_.clear(); }

void FaultPlatform::fix_date(DosDate date) { date_ = date; }

void FaultPlatform::fix_time(DosTime time) { queue_times({time}); }

void FaultPlatform::queue_times(std::vector<DosTime> times) {
  // Replaces whatever was still queued; an empty list hands the clock back to the platform below.
  times_.assign(times.begin(), times.end());
}

void FaultPlatform::set_version(uint8_t major, uint8_t minor) {
  version_ = {major, minor};
}

std::vector<Handle> FaultPlatform::open_handles() const {
  return {open_.begin(), open_.end()};
}

// The counters move first, so an action that merely sets a fault with nth 1 hits the following
// call of that kind, not the one in progress.
std::optional<FaultPlatform::Fault> FaultPlatform::count(Service kind) {
  ++counts_[int(kind)];
  ++total_;
  std::vector<std::function<void()>> due;
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (it->kind == Service::kAny
            ? total_ == it->at
            : it->kind == kind && counts_[int(kind)] == it->at) {
      // Due actions leave the list before any of them runs: an action may call this platform or
      // before() itself, which would invalidate the iterator here.
      due.push_back(std::move(it->run));
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::function<void()>& action : due) action();
  // can_fail goes by the order of the enum, so a new service with an error result must be declared
  // before kGetDta.
  if (!can_fail(kind)) return std::nullopt;
  // The fault set first wins and the others wait: of two one-time faults due at write 2, the
  // second strikes write 3. An earlier repeating fault hides later ones for the same calls.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A fault of Service::kAny whose call could not fail waits for the next one
    // that can: hence "at or after", not "at".
    bool strikes = it->kind == Service::kAny
                       ? total_ >= it->at
                       : it->kind == kind && counts_[int(kind)] >= it->at;
    if (!strikes) continue;
    // Copied because the erase below destroys the element.
    Fault fault = *it;
    if (fault.repeat == Repeat::kOnce) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

// A success leaves an injected error in force, so extended_error() keeps answering it until a call
// below fails or another fault strikes.
uint16_t FaultPlatform::result(uint16_t code) {
  // A failure below is the below's own to explain through extended_error.
  if (code != dos::kOk) last_error_.reset();
  return code;
}

uint16_t FaultPlatform::injected(const Fault& fault) {
  last_error_ = fault.extended_code;
  return fault.code;
}

template <typename Below>
uint16_t FaultPlatform::opened(Service kind, Handle* handle, Below below) {
  *handle = kNoHandle;
  if (auto fault = count(kind)) return injected(*fault);
  const uint16_t code = below();
  if (code == dos::kOk) open_.insert(*handle);
  return result(code);
}

uint16_t FaultPlatform::open(const std::string& name, uint8_t mode,
                             Handle* handle) {
  // The qualified name reaches the forwarding base; a plain open() would come back to this
  // override.
  return opened(Service::kOpen, handle,
                [&] { return PlatformWrapper::open(name, mode, handle); });
}

uint16_t FaultPlatform::create(const std::string& name, uint8_t attributes,
                               Handle* handle) {
  return opened(Service::kCreate, handle, [&] {
    return PlatformWrapper::create(name, attributes, handle);
  });
}

uint16_t FaultPlatform::create_new(const std::string& name, uint8_t attributes,
                                   Handle* handle) {
  return opened(Service::kCreateNew, handle, [&] {
    return PlatformWrapper::create_new(name, attributes, handle);
  });
}

uint16_t FaultPlatform::close(Handle handle) {
  auto fault = count(Service::kClose);
  // Runs even when a fault struck, and its own code is then dropped in favour of the injected one.
  uint16_t code = PlatformWrapper::close(handle);
  open_.erase(handle);
  if (fault) return injected(*fault);
  return result(code);
}

uint16_t FaultPlatform::read(Handle handle, void* buffer, uint16_t count,
                             uint16_t* done) {
  *done = 0;
  // The parameter `count` hides the member function, hence `this->`.
  if (auto fault = this->count(Service::kRead)) return injected(*fault);
  return result(PlatformWrapper::read(handle, buffer, count, done));
}

uint16_t FaultPlatform::write(Handle handle, const void* buffer, uint16_t count,
                              uint16_t* done) {
  *done = 0;
  auto fault = this->count(Service::kWrite);
  // A short write carries code 0; treated as a failure it would report success and overwrite the
  // remembered error with 0.
  if (fault && !fault->stored) return injected(*fault);
  if (fault) {
    // With `stored` 10, a write of 100 passes on 10 and a write of 0 stays 0, so the cut still
    // reaches the platform below.
    uint16_t stored = std::min(count, *fault->stored);
    // Passing on 0 bytes would cut the file: a full disk stores nothing.
    if (stored == 0 && count != 0) return dos::kOk;
    count = stored;
  }
  return result(PlatformWrapper::write(handle, buffer, count, done));
}

uint16_t FaultPlatform::seek(Handle handle, int32_t offset, uint8_t origin,
                             uint32_t* position) {
  // On an injected failure `*position` is left as the caller had it.
  if (auto fault = count(Service::kSeek)) return injected(*fault);
  return result(PlatformWrapper::seek(handle, offset, origin, position));
}

uint16_t FaultPlatform::remove(const std::string& name) {
  if (auto fault = count(Service::kRemove)) return injected(*fault);
  return result(PlatformWrapper::remove(name));
}

uint16_t FaultPlatform::rename(const std::string& from, const std::string& to) {
  if (auto fault = count(Service::kRename)) return injected(*fault);
  return result(PlatformWrapper::rename(from, to));
}

uint16_t FaultPlatform::exchange(const std::string& from, const std::string& to,
                                 bool* kept) {
  *kept = false;
  if (auto fault = count(Service::kExchange)) return injected(*fault);
  return result(PlatformWrapper::exchange(from, to, kept));
}

uint16_t FaultPlatform::release(const std::string& name) {
  if (auto fault = count(Service::kRelease)) return injected(*fault);
  return result(PlatformWrapper::release(name));
}

uint16_t FaultPlatform::flush(const std::string& name) {
  if (auto fault = count(Service::kFlush)) return injected(*fault);
  return result(PlatformWrapper::flush(name));
}

uint16_t FaultPlatform::find_first(const std::string& pattern,
                                   uint16_t attribute_mask) {
  if (auto fault = count(Service::kFindFirst)) return injected(*fault);
  return result(PlatformWrapper::find_first(pattern, attribute_mask));
}

uint8_t* FaultPlatform::get_dta() {
  // Yields no fault for this kind, but the call still advances the total and may run an action.
  count(Service::kGetDta);
  return PlatformWrapper::get_dta();
}

void FaultPlatform::set_dta(uint8_t* area) {
  count(Service::kSetDta);
  PlatformWrapper::set_dta(area);
}

void FaultPlatform::version(uint8_t* major, uint8_t* minor) {
  count(Service::kVersion);
  if (version_) {
    *major = version_->first;
    *minor = version_->second;
    return;
  }
  PlatformWrapper::version(major, minor);
}

uint16_t FaultPlatform::extended_error() {
  count(Service::kExtendedError);
  // Asking does not clear the remembered error, so repeated calls give the same answer.
  return last_error_ ? *last_error_ : PlatformWrapper::extended_error();
}

DosDate FaultPlatform::date() {
  count(Service::kDate);
  return date_ ? *date_ : PlatformWrapper::date();
}

DosTime FaultPlatform::time() {
  count(Service::kTime);
  if (times_.empty()) return PlatformWrapper::time();
  DosTime time = times_.front();
  // The last time is never removed: a queue of two answers first, second, second and so on.
  if (times_.size() > 1) times_.pop_front();
  return time;
}

}  // namespace strux::platform
