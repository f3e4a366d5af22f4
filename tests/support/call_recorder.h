// A platform that records every call it passes on, built on the forwarding
// base: the kinds in order, and the file requests as short words ("open",
// "close", "read", "seek0"/"seek1"/"seek2" by origin, "remove", ...). With a
// read limit, every read asks the platform below for at most that many
// bytes (a read that comes up short without an error).
#ifndef STRUX_TESTS_SUPPORT_CALL_RECORDER_H_
#define STRUX_TESTS_SUPPORT_CALL_RECORDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace strux::test_support {

class CallRecorder : public platform::PlatformWrapper {
 public:
  using Service = platform::Service;
  using Handle = platform::Handle;

  explicit CallRecorder(platform::Platform* below) : PlatformWrapper(below) {}

  std::optional<uint16_t> read_limit;

  // Every call so far, date and time included.
  const std::vector<Service>& kinds() const { return kinds_; }
  // The requests so far as words; the clock is no request and is left out.
  const std::vector<std::string>& requests() const { return requests_; }

  uint16_t open(const std::string& name, uint8_t mode,
                Handle* handle) override {
    note(Service::kOpen, "open");
    return PlatformWrapper::open(name, mode, handle);
  }
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override {
    note(Service::kCreate, "create");
    return PlatformWrapper::create(name, attributes, handle);
  }
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override {
    note(Service::kCreateNew, "create_new");
    return PlatformWrapper::create_new(name, attributes, handle);
  }
  uint16_t close(Handle handle) override {
    note(Service::kClose, "close");
    return PlatformWrapper::close(handle);
  }
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override {
    note(Service::kRead, "read");
    if (read_limit && count > *read_limit) count = *read_limit;
    return PlatformWrapper::read(handle, buffer, count, done);
  }
  uint16_t write(Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override {
    note(Service::kWrite, "write");
    return PlatformWrapper::write(handle, buffer, count, done);
  }
  uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override {
    note(Service::kSeek, "seek" + std::to_string(origin));
    return PlatformWrapper::seek(handle, offset, origin, position);
  }
  uint16_t remove(const std::string& name) override {
    note(Service::kRemove, "remove");
    return PlatformWrapper::remove(name);
  }
  uint16_t rename(const std::string& from, const std::string& to) override {
    note(Service::kRename, "rename");
    return PlatformWrapper::rename(from, to);
  }
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override {
    note(Service::kExchange, "exchange");
    return PlatformWrapper::exchange(from, to, kept);
  }
  uint16_t release(const std::string& name) override {
    note(Service::kRelease, "release");
    return PlatformWrapper::release(name);
  }
  uint16_t flush(const std::string& name) override {
    note(Service::kFlush, "flush");
    return PlatformWrapper::flush(name);
  }
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override {
    note(Service::kFindFirst, "find_first");
    return PlatformWrapper::find_first(pattern, attribute_mask);
  }
  uint8_t* get_dta() override {
    note(Service::kGetDta, "get_dta");
    return PlatformWrapper::get_dta();
  }
  void set_dta(uint8_t* area) override {
    note(Service::kSetDta, "set_dta");
    PlatformWrapper::set_dta(area);
  }
  void version(uint8_t* major, uint8_t* minor) override {
    note(Service::kVersion, "version");
    PlatformWrapper::version(major, minor);
  }
  uint16_t extended_error() override {
    note(Service::kExtendedError, "extended_error");
    return PlatformWrapper::extended_error();
  }
  platform::DosDate date() override {
    kinds_.push_back(Service::kDate);
    return PlatformWrapper::date();
  }
  platform::DosTime time() override {
    kinds_.push_back(Service::kTime);
    return PlatformWrapper::time();
  }

 private:
  void note(Service kind, std::string word) {
    kinds_.push_back(kind);
    requests_.push_back(std::move(word));
  }

  std::vector<Service> kinds_;
  std::vector<std::string> requests_;
};

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_CALL_RECORDER_H_
