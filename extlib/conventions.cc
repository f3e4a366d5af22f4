/*
 * Converts call arguments to fixed-width integers, finds library functions by name and keeps the
 * last-error cell. A call by name goes through find_function, which searches the table of each
 * function family, and then to invoke; NamedFunction stores what the same search finds.
 * record_dos_error fills the cell that FERROR returns, and reset_library_state zeroes it along
 * with the file, line and screen state.
 */
#include "extlib/conventions.h"

#include <array>
#include <cmath>
#include <limits>
#include <new>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/families.h"
#include "extlib/files.h"
#include "extlib/lines.h"
#include "extlib/screen.h"
#include "platform/platform.h"

namespace strux::extlib {

namespace {

// A floating-point number as a whole number: truncated toward zero and held
// within 64 bits (NaN gives 0), so that the narrowing that follows is defined.
int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  // Slightly below 2^63 (about 9.223e18), so a double between the two limits always fits the cast;
  // infinities are caught by the comparisons.
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

const FunctionEntry kConventionFunctions[] = {
    {"FERROR", FERROR},
};

}  // namespace

const Item Call::nothing_;

int16_t Call::converted_int(const Item& item) {
  if (!item.is_number()) return 0;
  int64_t whole = item.is_whole() ? item.whole() : truncated(item.number());
  // Keeps the low 16 bits instead of clamping, unlike arg_long: 40000 becomes -25536 and 65536
  // becomes 0.
  return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

int32_t Call::arg_long(int p) const {
  const Item& item = arg(p);
  if (!item.is_number()) return 0;
  if (item.is_whole()) return item.whole();
  // Only numbers not held as whole are clamped: 3e9 gives 2147483647, where a plain narrowing
  // would wrap to a negative value.
  int64_t whole = truncated(item.number());
  if (whole > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (whole < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(whole);
}

int Call::arg_stored_logical(int p) const {
  const Item& item = arg(p);
  // -1 keeps an argument of another type distinct from a stored false, which gives 0.
  if (!item.is_logical()) return -1;
  return item.truth() ? 1 : 0;
}

ExtFunction find_function(std::string_view name) {
  const std::array<std::span<const FunctionEntry>, 6> families = {
      convention_functions(), string_functions(), file_functions(),
      line_functions(),       flinec_functions(), screen_functions(),
  };
  for (std::span<const FunctionEntry> family : families) {
    for (const FunctionEntry& entry : family) {
      // The match is exact, case included, and the first family in the list wins if two hold the
      // same name.
      if (name == entry.name) return entry.function;
    }
  }
  return nullptr;
}

Item call(std::string_view name, std::initializer_list<Item> arguments) {
  return call(name, std::span<const Item>(arguments.begin(), arguments.size()));
}

// A name no family holds gives nothing, as a function that sets no result.
Item call(std::string_view name, std::span<const Item> arguments) {
  ExtFunction function = find_function(name);
  if (function == nullptr) return Item();
  return invoke(function, arguments);
}

[[gnu::noinline]] ExtFunction NamedFunction::resolve() const {
  // A failed search stores null here too.
  function_ = find_function(name_);
  return function_;
}

void record_dos_error(uint16_t code) {
  platform::Platform& dos = platform::current();
  uint8_t major = 0;
  uint8_t minor = 0;
  dos.version(&major, &minor);
  // DOS 3 and later know the code of the failed call better than the
  // service's own return value does.
  if (major >= 3) code = dos.extended_error();
  cells::last_error = code;
}

void FERROR(Call& call) {
  call.return_integer(static_cast<int16_t>(cells::last_error));
}

[[noreturn]] void out_of_memory() {
  console::line_out("out of memory ");
  // Thrown, not returned, so the stack unwinds and callers' destructors run.
  throw console::RunEnd{1};
}

void reset_library_state() {
  cells::last_error = 0;
  reset_file_state();
  reset_line_state();
  reset_screen_state();
}

std::span<const FunctionEntry> convention_functions() {
  return kConventionFunctions;
}

}  // namespace strux::extlib
