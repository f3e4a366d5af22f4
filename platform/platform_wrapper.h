// A platform that passes every service to another one: the base of the
// platforms that change only some services (the faulting platform, the test
// recorders). A decorator derives from it and overrides just the calls it
// changes; the others reach the target unchanged, outputs and all.
//
//   class NoRemove : public PlatformWrapper {
//    public:
//     using PlatformWrapper::PlatformWrapper;
//     uint16_t remove(const std::string&) override {
//       return dos::kAccessDenied;
//     }
//   };
#ifndef STRUX_PLATFORM_PLATFORM_WRAPPER_H_
#define STRUX_PLATFORM_PLATFORM_WRAPPER_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace strux::platform {

class PlatformWrapper : public Platform {
 public:
  // `target` must outlive the wrapper.
  explicit PlatformWrapper(Platform* target) : target_(target) {}

  Platform* target() const { return target_; }

  uint16_t open(const std::string& name, uint8_t mode,
                Handle* handle) override {
    return target_->open(name, mode, handle);
  }
  uint16_t create(const std::string& name, uint8_t attributes,
                  Handle* handle) override {
    return target_->create(name, attributes, handle);
  }
  uint16_t create_new(const std::string& name, uint8_t attributes,
                      Handle* handle) override {
    return target_->create_new(name, attributes, handle);
  }
  uint16_t close(Handle handle) override { return target_->close(handle); }
  uint16_t read(Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override {
    return target_->read(handle, buffer, count, done);
  }
  // Not passed on: every read of a wrapped platform goes through read, where
  // a wrapper that changes reads sees it.
  bool read_in_place(Handle, uint16_t, const char**, uint16_t*,
                     uint16_t*) override {
    return false;
  }
  uint16_t write(Handle handle, const void* buffer, uint16_t count,
                 uint16_t* done) override {
    return target_->write(handle, buffer, count, done);
  }
  uint16_t seek(Handle handle, int32_t offset, uint8_t origin,
                uint32_t* position) override {
    return target_->seek(handle, offset, origin, position);
  }
  uint16_t remove(const std::string& name) override {
    return target_->remove(name);
  }
  uint16_t rename(const std::string& from, const std::string& to) override {
    return target_->rename(from, to);
  }
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override {
    return target_->exchange(from, to, kept);
  }
  uint16_t release(const std::string& name) override {
    return target_->release(name);
  }
  uint16_t flush(const std::string& name) override {
    return target_->flush(name);
  }
  uint16_t find_first(const std::string& pattern,
                      uint16_t attribute_mask) override {
    return target_->find_first(pattern, attribute_mask);
  }
  uint8_t* get_dta() override { return target_->get_dta(); }
  void set_dta(uint8_t* area) override { target_->set_dta(area); }
  void version(uint8_t* major, uint8_t* minor) override {
    target_->version(major, minor);
  }
  uint16_t extended_error() override { return target_->extended_error(); }
  DosDate date() override { return target_->date(); }
  DosTime time() override { return target_->time(); }

 private:
  Platform* target_;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_PLATFORM_WRAPPER_H_
