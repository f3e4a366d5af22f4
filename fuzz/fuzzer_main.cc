// The libFuzzer entry of one target; STRUX_FUZZ_TARGET names its function
// in fuzz_support.h.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

// A whole run writes its final screen rows to standard output, as the tool
// does; millions of them would only slow the fuzzer. Its own reports go to
// standard error, and so do the sanitizers' on a copy of it, which a target
// that quiets standard error around a run (QuietStandardError) leaves alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int reports = dup(STDERR_FILENO);
  if (reports >= 0) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t{reports}));
  }
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  strux::fuzz::STRUX_FUZZ_TARGET(data, size);
  return 0;
}
