// The libFuzzer entry of one target; STRUX_FUZZ_TARGET names its function
// in fuzz_support.h.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

// A whole run writes its final screen rows to standard output, as the tool
// does; millions of them would only slow the fuzzer. Its own reports go to
// standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
