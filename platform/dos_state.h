// What every platform with its own files keeps besides them: the disk
// transfer area (an area of the platform's own in force from the start), the
// version it reports (5.0) and the code of the most recent failure.
#ifndef STRUX_PLATFORM_DOS_STATE_H_
#define STRUX_PLATFORM_DOS_STATE_H_

#include <cstdint>

#include "platform/platform.h"

namespace strux::platform {

class DosState : public Platform {
 public:
  uint8_t* get_dta() override { return dta_; }
  // A null area puts the platform's own area back in force.
  void set_dta(uint8_t* area) override {
    dta_ = area != nullptr ? area : default_dta_;
  }
  void version(uint8_t* major, uint8_t* minor) override {
    *major = 5;
    *minor = 0;
  }
  // Unchanged by calls that succeed, as on DOS.
  uint16_t extended_error() override { return last_error_; }

 protected:
  // Keeps `code` as the last failure and returns it.
  uint16_t fail(uint16_t code) {
    last_error_ = code;
    return code;
  }

 private:
  uint8_t default_dta_[128] = {};
  uint8_t* dta_ = default_dta_;
  uint16_t last_error_ = 0;
};

}  // namespace strux::platform

#endif  // STRUX_PLATFORM_DOS_STATE_H_
