// The shape every extension function has: it receives an argument list of
// items, does its work and sets at most one result item. Arguments are read
// only through the arg_* readers and results set only through return_*; file
// failures go to the last-error cell through record_dos_error.
#ifndef STRUX_EXTLIB_CONVENTIONS_H_
#define STRUX_EXTLIB_CONVENTIONS_H_

#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "extlib/item.h"

namespace strux::extlib {

// One call of an extension function: its arguments (positions from 1) and
// its result item.
class Call {
 public:
  // The result is kept in the call itself.
  explicit Call(std::span<const Item> arguments) : arguments_(arguments) {
    // Pointed at once it is made: the union's member exists only from here.
    result_ = new (&own_result_) Item();
  }
  // The result is set in `result`, which outlives the call: the caller's
  // item, so that no result is moved on its way back, and the call makes no
  // item of its own.
  Call(std::span<const Item> arguments, Item& result)
      : arguments_(arguments), result_(&result) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (result_ == &own_result_) own_result_.~Item();
  }

  // Number of arguments the caller actually passed.
  uint16_t arg_count() const {
    return static_cast<uint16_t>(arguments_.size());
  }
  // Argument p through any reference; a static nothing beyond the list, so a
  // reader never reads past the arguments.
  const Item& arg(int p) const {
    if (p < 1 || static_cast<std::size_t>(p) > arguments_.size()) {
      return nothing_;
    }
    return arguments_[static_cast<std::size_t>(p) - 1].value();
  }
  // Whole number: its low 16 bits; floating: converted (truncated toward
  // zero, then its low 16 bits); every other kind 0.
  int16_t arg_int(int p) const {
    const Item& item = arg(p);
    if (item.is_whole()) {
      return static_cast<int16_t>(static_cast<uint16_t>(item.whole()));
    }
    return converted_int(item);
  }
  // Whole number: its value; floating: converted, saturated to 32 bits;
  // every other kind 0.
  int32_t arg_long(int p) const;
  // The bytes of a character argument; data()[size()] is the terminator.
  // Another kind, or an absent argument, reads as the empty string.
  std::string_view arg_text(int p) const {
    const Item& item = arg(p);
    // The empty literal's data() holds the terminator too.
    return item.is_string() ? std::string_view(item.bytes())
                            : std::string_view("");
  }
  // A newly obtained copy of those bytes (with its terminator).
  std::string arg_text_copy(int p) const { return std::string(arg_text(p)); }
  // The stored value of a logical argument: 1 true, 0 false; -1 for any
  // other kind (which no function takes as either).
  int arg_stored_logical(int p) const;
  // First byte of a character argument: the terminator (0) when empty.
  uint8_t arg_first_byte(int p) const {
    return static_cast<uint8_t>(arg_text(p).data()[0]);
  }

  void return_integer(int32_t value) { result_->become_integer(value); }
  void return_logical(int16_t value) { result_->become_logical(value != 0); }
  // The buffer is moved into the result once, not into a parameter first.
  void return_text(std::string&& buffer) {
    result_->become_text(std::move(buffer));
  }

  const Item& result() const { return *result_; }
  Item take_result() { return std::move(*result_); }

 private:
  static const Item nothing_;

  // arg_int of an argument that is not a whole number.
  static int16_t converted_int(const Item& item);

  std::span<const Item> arguments_;
  Item* result_;
  // Made only by the constructor without a result item.
  union {
    Item own_result_;
  };
};

using ExtFunction = void (*)(Call&);

// One row of a function family's name table: the system's own name.
struct FunctionEntry {
  const char* name;
  ExtFunction function;
};

// Calls the extension function of that name (e.g. "_UPPER") with the
// arguments and gives its result item. A memory request that cannot be met
// inside the call ends the run with "out of memory " (exit code 1).
Item call(std::string_view name, std::initializer_list<Item> arguments);
Item call(std::string_view name, std::span<const Item> arguments);
// The function of that name, or nullptr.
ExtFunction find_function(std::string_view name);

// Calls `function` with the arguments and gives its result item (below).
inline Item invoke(ExtFunction function, std::span<const Item> arguments);
// The same call with its result set in `result` (below).
inline void invoke(ExtFunction function, std::span<const Item> arguments,
                   Item& result);

// A library function called by its name many times: the name is looked up
// on the first call and the function kept. A name no family holds gives
// nothing, as call() does.
class NamedFunction {
 public:
  explicit constexpr NamedFunction(const char* name) : name_(name) {}

  Item operator()(std::initializer_list<Item> arguments) const {
    return (*this)(std::span<const Item>(arguments.begin(), arguments.size()));
  }
  // Inline, so that a call by name costs the call of the function itself
  // and the making of its result item, and nothing around them.
  Item operator()(std::span<const Item> arguments) const {
    ExtFunction function = function_;
    if (function == nullptr) [[unlikely]] {
      function = resolve();
      if (function == nullptr) return Item();
    }
    return invoke(function, arguments);
  }
  // The same call with its result set in `result`, the caller's item, which
  // the calls of a loop can share: no item is made or destroyed for a call.
  // Every function the tool calls this way sets a result; a name no family
  // holds makes `result` nothing.
  void operator()(std::span<const Item> arguments, Item& result) const {
    ExtFunction function = function_;
    if (function == nullptr) [[unlikely]] {
      function = resolve();
      if (function == nullptr) {
        result = Item();
        return;
      }
    }
    invoke(function, arguments, result);
  }

 private:
  // Looks the name up (the first call), apart from the calls that follow.
  ExtFunction resolve() const;

  const char* name_;
  mutable ExtFunction function_ = nullptr;
};

// The last-error cell: 0, or the DOS code of the latest failing file
// function. Only the library writes it. Inline: every file function clears
// it on entry.
namespace cells {
inline uint16_t last_error = 0;
}  // namespace cells
inline uint16_t last_error() { return cells::last_error; }
inline void set_last_error(uint16_t code) { cells::last_error = code; }
// Called right after a DOS service failed with `code`: on DOS 3 or later the
// extended error code takes its place. Stores the code in the cell.
void record_dos_error(uint16_t code);

// FERROR(): the last-error cell, sign-extended. It does not clear the cell.
void FERROR(Call& call);

// Ends the run: shows "out of memory " and unwinds with exit code 1.
[[noreturn]] void out_of_memory();

// Calls `function` with the arguments and gives its result item, ending the
// run with "out of memory " when a memory request inside it cannot be met.
// `call` by name comes down to this. The result is made in the returned item
// itself.
inline Item invoke(ExtFunction function, std::span<const Item> arguments) {
  Item result;
  invoke(function, arguments, result);
  return result;
}

// Calls `function` with the arguments, its result set in `result`, which
// outlives the call and is no argument of it; ends the run with
// "out of memory " as above. A function that sets no result leaves `result`
// as it was.
inline void invoke(ExtFunction function, std::span<const Item> arguments,
                   Item& result) {
  Call current(arguments, result);
  try {
    function(current);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// Puts the library's settings and cells back to their values at program
// start, the random-number generator included (tests; a run starts with
// them).
void reset_library_state();

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_CONVENTIONS_H_
