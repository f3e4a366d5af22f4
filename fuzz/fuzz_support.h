// What every fuzz target shares: a fresh in-memory file system and keyboard
// per input, the library, screen and store put back to the state of program
// start, and the check that ends the process when an invariant breaks (so
// that libFuzzer keeps the input).
#ifndef STRUX_FUZZ_FUZZ_SUPPORT_H_
#define STRUX_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/scripted_keyboard.h"
#include "platform/memory_platform.h"

namespace strux::fuzz {

// Prints `what` and aborts: the input broke an invariant of the system.
[[noreturn]] void broken(const char* file, int line, const char* what,
                         const std::string& detail = "");

#define STRUX_FUZZ_REQUIRE(condition, ...)             \
  do {                                                 \
    if (!(condition)) {                                \
      ::strux::fuzz::broken(                           \
          __FILE__, __LINE__, #condition,              \
          ::std::string {} __VA_OPT__(+) __VA_ARGS__); \
    }                                                  \
  } while (0)

// One input's world: a MemoryPlatform in force as the current platform and
// a scripted keyboard with no keys, on a library, screen and store as at
// program start. Restores the POSIX platform and the real keyboard after.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  platform::MemoryPlatform& files() { return files_; }
  console::ScriptedKeyboard& keys() { return keys_; }

 private:
  platform::MemoryPlatform files_;
  console::ScriptedKeyboard keys_;
};

// Standard error on the null device while it lives, as standard output is
// for every target: a run's message lines, one for nearly every input,
// would bury the fuzzer's own reports (the sanitizers keep the standard
// error the process began with: fuzzer_main.cc). On Windows the standard
// handle is changed, which each run's console start takes up.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
#ifdef _WIN32
  void* saved_ = nullptr;
  void* null_ = nullptr;
#else
  int saved_ = -1;
#endif
};

// The name GENFNAME gives the temporary structure table: "t", digits, "_"
// to eight characters, ".DBF". A run that ends early may leave it behind.
bool is_structure_table_name(const std::string& name);

// Checks that `bytes` are a new empty table as the store writes it: the
// header, descriptors whose lengths add up to the record length, the
// terminator, no records, the end mark. With `from_definition`, every field
// is one a definition line can give: a name of 1-10 characters A-Z, 0-9 and
// "_", a type C, N, D, L or M. Gives whether a descriptor is of type M.
bool check_new_table(const std::string& bytes, bool from_definition);
// Checks that `bytes` are the store's 512-byte memo block.
void check_memo_block(const std::string& bytes);

// Splits an input into its first `count` bytes (fewer when it is shorter)
// and the rest.
std::string_view take_front(std::string_view& input, std::size_t count);

// The fuzz targets. Each runs one input to its end and returns; a broken
// invariant aborts.
//
// The definition reading path: FLINECOUNT, then FEOF / FREADLINE and the
// line step over the bytes of a definition file.
void definition_reading(const uint8_t* data, std::size_t size);
// DBFNAME over an arbitrary definition file name, and the lookup of the
// names it gives.
void table_name(const uint8_t* data, std::size_t size);
// open_table (and create_table_from with it as the structure table) over
// arbitrary table file bytes.
void open_table(const uint8_t* data, std::size_t size);
// A whole run of the tool on an arbitrary definition file, with keys and
// existing files of the table's names chosen by the input.
void whole_run(const uint8_t* data, std::size_t size);
// strux --describe over arbitrary table file bytes, and strux on the
// definition it writes.
void describe_table(const uint8_t* data, std::size_t size);

}  // namespace strux::fuzz

#endif  // STRUX_FUZZ_FUZZ_SUPPORT_H_
