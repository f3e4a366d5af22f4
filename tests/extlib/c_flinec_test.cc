// FLINECOUNT over real files: the count of line-end characters from the
// current position, with the position put back; counted in the bytes the
// platform keeps, with the results of the steps it is described by.
#include "extlib/c_flinec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "library_test_support.h"
#include "platform/platform_wrapper.h"

namespace strux::extlib {
namespace {

using test_support::CallRecorder;
using testing::DelayedKeyboard;
using testing::ferror;
using testing::LibraryTest;
using testing::number;
using testing::text;

class LineCounting : public LibraryTest {};

TEST_F(LineCounting, CountsLineEndsFromThePosition) {
  std::string long_line =
      std::string(5000, 'A') + "\r\n" + std::string(9000, 'B') + "\r\n" + "C";
  std::string on_boundary = std::string(4095, 'x') + "\r" + "y\r";
  const struct {
    int line;
    std::string content;
    int32_t start;
    int16_t line_end;
    int32_t count;
  } rows[] = {
      {__LINE__, "", 0, 13, 0},
      {__LINE__, "A\r\nB\r\n", 0, 13, 2},
      {__LINE__, "A\r\nB", 0, 13, 1},  // a last line without its end
      {__LINE__, "\r\n\r\n", 0, 13, 2},
      {__LINE__, "A\nB\n", 0, 13, 0},  // LF alone: nothing to count
      {__LINE__, "A\nB\n", 0, 10, 2},
      {__LINE__, "A\r\nB\r\nC\r\n", 3, 13, 2},  // from the middle
      {__LINE__, "A\r\nB\r\nC\r\n", 5, 13, 1},
      {__LINE__, "A\r\nB\r\nC\r\n", 9, 13, 0},
      {__LINE__, "A\r\nB\r\nC\r\n", 20, 13, 0},  // beyond the end
      {__LINE__, "A\x1A\r\nB\r", 0, 13, 2},      // a line end after Ctrl-Z
      {__LINE__, long_line, 0, 13, 2},           // lines over several blocks
      {__LINE__, on_boundary, 0, 13, 2},
      {__LINE__, std::string(8192, '\r'), 0, 13, 8192},
      {__LINE__, "a;b;;", 0, ';', 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    reset_library_state();
    call("_NEWLINE", {number(row.line_end)});
    platform::Handle handle = open_file(dir_.write("COUNT.DDF", row.content));
    call("FSEEK", {number(handle), number(row.start)});
    set_last_error(9);
    Item count = call("FLINECOUNT", {number(handle)});
    EXPECT_EQ(count.whole(), row.count);
    EXPECT_EQ(ferror(), 0);
    EXPECT_EQ(position_of(handle), row.start);
    close_all();
  }
}

TEST_F(LineCounting, HandleThatIsNotOpenCountsZero) {
  EXPECT_EQ(call("FLINECOUNT", {number(55)}).whole(), 0);
  EXPECT_EQ(ferror(), 6);
}

// A search stopped by the search-abort key ends the count; the closing seek
// leaves no trace of it in the cell.
TEST_F(LineCounting, StoppedSearchEndsTheCount) {
  platform::Handle handle = open_file(dir_.write("ESC.DDF", "A\r\nB\r\nC\r\n"));
  call("FSEEK", {number(handle), number(1)});
  keyboard_.quiet_checks = 1;  // the first search sees no key
  keyboard_.push(console::kEscape);
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 1);
  EXPECT_EQ(ferror(), 0);
  EXPECT_EQ(position_of(handle), 1);
}

// Built from the file functions alone where the platform serves no read in
// place: exactly their requests, in order.
TEST_F(LineCounting, RequestsAreThoseOfTheFileFunctions) {
  platform::Handle handle = open_file(dir_.write("REQ.DDF", "A\r"));
  CallRecorder recording(&platform::current());
  platform::set_current(&recording);
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 1);
  platform::set_current(nullptr);
  const std::vector<std::string> expected = {
      "seek1",                             // FTELL
      "seek1", "seek2", "seek0",           // FEOF
      "seek1", "seek2", "seek0", "seek1",  // FLOCATE: size, position
      "read",  "seek0",                    // FLOCATE: block, found
      "seek1",                             // FSEEK past the CR
      "seek1", "seek2", "seek0",           // FEOF: at the end
      "seek0",                             // FSEEK back
  };
  EXPECT_EQ(recording.requests(), expected);
}

// FLINECOUNT's steps as they are described, one library call by name each:
// what every count must give.
int32_t count_by_steps(const Item& handle) {
  int32_t count = 0;
  const int32_t entry = call("FTELL", {handle}).whole();
  if (entry == -1) return count;
  while (!call("FEOF", {handle}).truth()) {
    const int32_t line_end = call("_NEWLINE", {}).whole();
    const Item found =
        call("FLOCATE", {handle, text(std::string(1, char(line_end)))});
    if (found.whole() <= -1) break;
    ++count;
    call("FSEEK", {handle, number(1), number(1)});
  }
  call("FSEEK", {handle, number(entry)});
  return count;
}

// The platform below with its reads in place served (or not) and counted,
// and a file whose bytes from `unreadable_from` on cannot be read: a read
// that would reach them fails with `read_fault`, or, when that is 0, stops
// short before them, as a file cut meanwhile would.
class KeptBytes : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  bool serve_in_place = true;
  int64_t unreadable_from = INT64_MAX;
  uint16_t read_fault = 0;
  int reads = 0;
  int reads_in_place = 0;

  uint16_t read(platform::Handle handle, void* buffer, uint16_t count,
                uint16_t* done) override {
    ++reads;
    *done = 0;
    if (uint16_t code = limit(handle, &count); code != platform::dos::kOk) {
      return code;
    }
    return PlatformWrapper::read(handle, buffer, count, done);
  }
  bool read_in_place(platform::Handle handle, uint16_t count,
                     const char** bytes, uint16_t* done,
                     uint16_t* code) override {
    if (!serve_in_place) return false;
    ++reads_in_place;
    *done = 0;
    *code = limit(handle, &count);
    if (*code != platform::dos::kOk) return true;
    if (!target()->read_in_place(handle, count, bytes, done, code)) {
      ADD_FAILURE() << "the platform below serves no read in place";
      return false;
    }
    return true;
  }

 private:
  uint16_t limit(platform::Handle handle, uint16_t* count) {
    uint32_t at = 0;
    target()->seek(handle, 0, platform::kSeekCur, &at);
    if (int64_t(at) + *count <= unreadable_from) return platform::dos::kOk;
    if (read_fault != 0) return read_fault;
    *count = uint16_t(std::max<int64_t>(unreadable_from - int64_t(at), 0));
    return platform::dos::kOk;
  }
};

// How a count left things: its result, the position, the cell and the
// keyboard.
struct Outcome {
  int32_t count;
  int32_t position;
  int32_t error;
  std::size_t keys_left;
  int keys_read;
  int quiet_checks_left;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "count " << o.count << ", position " << o.position << ", error "
             << o.error << ", keys left " << o.keys_left << ", keys read "
             << o.keys_read << ", quiet checks left " << o.quiet_checks_left;
}

// What the user may have done meanwhile: keys typed (each waiting after
// `quiet` tests for a waiting key that found none), and the search-abort
// settings.
struct Keys {
  std::vector<int> typed;
  int quiet = 0;
  bool watched = true;
  int16_t abort_key = console::kEscape;
};

class CountAgainstSteps : public LibraryTest {
 protected:
  // Counts the file from `start` with `count` (FLINECOUNT, or the steps),
  // over `kept`, with the keys and settings asked for.
  Outcome counted(const std::string& name, int32_t start, int16_t line_end,
                  const Keys& keys, KeptBytes* kept,
                  int32_t (*count)(const Item&)) {
    reset_library_state();
    call("_NEWLINE", {number(line_end)});
    call("_LOCATECHK", {Item::logical(keys.watched)});
    call("_LOCATEKEY", {number(keys.abort_key)});
    DelayedKeyboard keyboard;
    for (int key : keys.typed) keyboard.push(key);
    keyboard.quiet_checks = keys.quiet;
    console::set_keyboard(&keyboard);
    const Item handle = number(open_file(name));
    call("FSEEK", {handle, number(start)});
    set_last_error(9);
    platform::set_current(kept);
    Outcome outcome{};
    outcome.count = count(handle);
    outcome.error = ferror();
    platform::set_current(nullptr);
    outcome.position =
        position_of(static_cast<platform::Handle>(handle.whole()));
    outcome.keys_left = keyboard.keys_left();
    outcome.keys_read = keyboard.reads();
    outcome.quiet_checks_left = keyboard.quiet_checks;
    console::set_keyboard(&keyboard_);
    close_all();
    return outcome;
  }

  // The steps, FLINECOUNT where the platform serves no read in place, and
  // FLINECOUNT over the kept bytes, all with one outcome.
  void expect_the_steps(const std::string& name, int32_t start,
                        int16_t line_end, const Keys& keys, KeptBytes& faults) {
    const auto flinecount = [](const Item& handle) {
      return call("FLINECOUNT", {handle}).whole();
    };
    faults.serve_in_place = false;
    const Outcome steps =
        counted(name, start, line_end, keys, &faults, count_by_steps);
    EXPECT_EQ(counted(name, start, line_end, keys, &faults, flinecount), steps);
    faults.serve_in_place = true;
    faults.reads = 0;
    faults.reads_in_place = 0;
    Outcome kept = counted(name, start, line_end, keys, &faults, flinecount);
    // Where no key was typed, the tests that could find none are not made,
    // so a keyboard that counts its tests has more of them left.
    if (keys.typed.empty()) kept.quiet_checks_left = steps.quiet_checks_left;
    EXPECT_EQ(kept, steps);
    EXPECT_GT(faults.reads_in_place, 0);
  }
};

// Lines of every length a search meets: within one block, at its edge, over
// several blocks, over several pieces of kept bytes; and a last line
// without its end, of the same lengths.
std::string lines_of(std::initializer_list<int> lengths, int last) {
  std::string content;
  char letter = 'a';
  for (int length : lengths) {
    content += std::string(std::size_t(length), letter) + "\r\n";
    letter = letter == 'z' ? 'a' : char(letter + 1);
  }
  return content + std::string(std::size_t(last), 'z');
}

// Runs of line ends across the edges of the pieces of kept bytes, between
// lines longer than a piece.
std::string dense_across_pieces() {
  return std::string(65530, 'x') + std::string(3000, '\r') +
         std::string(59000, 'y') + std::string(3000, '\r') + "tail";
}

// A deterministic mix of line lengths from 0 to about 10,000 bytes, with
// NUL and Ctrl-Z bytes among the text.
std::string mixed_lines(int lines) {
  std::string content;
  uint32_t state = 12345;
  for (int i = 0; i < lines; ++i) {
    state = state * 1103515245u + 12345u;
    const uint32_t kind = (state >> 16) % 8;
    const std::size_t length = kind == 0  ? 0
                               : kind < 6 ? (state >> 8) % 80
                                          : 4000 + (state >> 4) % 6000;
    std::string line(length, 'x');
    if (length > 3) line[length / 2] = (i % 2) ? '\0' : '\x1A';
    content += line + ((i % 3) ? "\r\n" : "\r");
  }
  return content;
}

TEST_F(CountAgainstSteps, EveryFileAndKeyboardGivesWhatTheStepsGive) {
  const struct {
    int line;
    std::string content;
    int32_t start;
    int16_t line_end;
  } files[] = {
      {__LINE__, "", 0, 13},
      {__LINE__, "A\r\nB\r\n", 0, 13},
      {__LINE__, "A\r\nB", 0, 13},
      {__LINE__, "A\rB\rC", 0, 13},  // CR alone
      {__LINE__, "A\nB\nC\n", 0, 13},
      {__LINE__, "A\nB\nC\n", 0, 10},
      {__LINE__, "A\r\nB\r\nC\r\n", 4, 13},   // from the middle
      {__LINE__, "A\r\nB\r\nC\r\n", 40, 13},  // beyond the end
      {__LINE__, "A\x1A\r\nB\x1A\x1A\r", 0, 13},
      {__LINE__, std::string("A\0B\r\0\r\0", 7), 0, 13},
      {__LINE__, std::string("A\0B\r\0\r\0", 7), 0, 0},  // NUL as the line end
      {__LINE__, "a\r\n", 0, 13 + 256},  // only the low 8 bits count
      {__LINE__, lines_of({4094, 4095, 4096, 4097, 8190, 8191, 8192}, 0), 0,
       13},
      {__LINE__, lines_of({0, 0, 1, 8189}, 4096), 0, 13},
      {__LINE__, lines_of({10}, 4097), 0, 13},
      {__LINE__, lines_of({10}, 9000), 3, 13},
      {__LINE__, lines_of({70000, 3, 140000}, 65536), 0, 13},
      {__LINE__, lines_of({65533, 1, 0, 65534, 65535, 65536}, 1), 0, 13},
      {__LINE__, dense_across_pieces(), 0, 13},
      {__LINE__, dense_across_pieces(), 65531 + 1500, 13},
      {__LINE__, mixed_lines(400), 0, 13},
      {__LINE__, mixed_lines(400), 10001, 13},
      {__LINE__, mixed_lines(400), 0, 10},
  };
  const struct {
    int line;
    Keys keys;
  } keyboards[] = {
      {__LINE__, {}},
      {__LINE__, {{console::kEscape}}},  // waiting from the start
      {__LINE__, {{console::kEscape}, 1}},
      {__LINE__, {{console::kEscape}, 2}},
      {__LINE__, {{console::kEscape}, 7}},
      {__LINE__, {{console::kEscape}, 4096}},
      {__LINE__, {{console::kEscape}, 4000}},
      {__LINE__, {{console::kEscape}, 1000000}},  // after the count
      {__LINE__, {{'x', console::kEscape}, 3}},   // another key first
      {__LINE__, {{'x', 'y'}, 2}},                // no abort key at all
      {__LINE__, {{}, 5}},
      {__LINE__, {{console::kEscape}, 0, false}},  // nothing watched
      {__LINE__,
       {{console::kEscape, 'q'}, 5, true, 'q'}},  // another key aborts
  };
  KeptBytes kept(&platform::current());
  for (const auto& file : files) {
    const std::string name = dir_.write("MIX.DDF", file.content);
    for (const auto& keyboard : keyboards) {
      SCOPED_TRACE(::testing::Message() << "file row " << file.line
                                        << ", keyboard row " << keyboard.line);
      expect_the_steps(name, file.start, file.line_end, keyboard.keys, kept);
    }
  }
}

// A read that fails, or a file that ends before its size says, part of the
// way through: the count goes on as the steps would, from the start of the
// search that met it.
TEST_F(CountAgainstSteps, AnUnreadablePartEndsTheCountWhereTheStepsEndIt) {
  const std::string mixed = mixed_lines(400);
  // The second search starts at 4,110 and finds its line end at 65,000 in
  // its 15th block, [61,440, 65,536).
  const std::string last_block_past_the_edge = std::string(4109, 'a') + "\r" +
                                               std::string(65000 - 4110, 'b') +
                                               "\r" + std::string(10000, 'c');
  const std::string dense_at_the_first_edge = std::string(60000, 'x') +
                                              std::string(10000, '\r') +
                                              std::string(10000, 'z');
  const struct {
    int line;
    std::string content;
    int64_t unreadable_from;
    uint16_t read_fault;
  } files[] = {
      {__LINE__, "A\rB\rC\r", 3, platform::dos::kReadFault},
      {__LINE__, "A\rB\rC\r", 3, 0},
      {__LINE__, "A\rB\rC\r", 0, platform::dos::kReadFault},
      {__LINE__, dense_across_pieces(), 65535, platform::dos::kReadFault},
      {__LINE__, dense_across_pieces(), 100000, 0},
      {__LINE__, dense_across_pieces(), 127531, platform::dos::kReadFault},
      // Just past the first piece: the searches that start in its last
      // block read past it.
      {__LINE__, dense_at_the_first_edge, 65535, platform::dos::kReadFault},
      {__LINE__, dense_at_the_first_edge, 65535, 0},
      {__LINE__, dense_at_the_first_edge, 65536, 0},
      // A search whose last block ends one byte past the first piece.
      {__LINE__, last_block_past_the_edge, 65535, platform::dos::kReadFault},
      {__LINE__, last_block_past_the_edge, 65535, 0},
      {__LINE__, lines_of({70000, 3, 140000}, 10), 140000,
       platform::dos::kReadFault},
      {__LINE__, lines_of({70000, 3, 140000}, 10), 69000, 0},
      {__LINE__, mixed, int64_t(mixed.size() / 2), platform::dos::kReadFault},
      {__LINE__, mixed, int64_t(mixed.size() - 5), 0},
  };
  const Keys keyboards[] = {{}, {{console::kEscape}, 3000}};
  for (const auto& file : files) {
    const std::string name = dir_.write("CUT.DDF", file.content);
    for (const Keys& keys : keyboards) {
      SCOPED_TRACE(file.line);
      KeptBytes kept(&platform::current());
      kept.unreadable_from = file.unreadable_from;
      kept.read_fault = file.read_fault;
      expect_the_steps(name, 0, 13, keys, kept);
    }
  }
}

// The kept bytes are read in large pieces, not a block per line: a
// 100,000-line definition takes a few dozen reads.
TEST_F(CountAgainstSteps, KeptBytesAreReadInLargePieces) {
  std::string definition;
  for (int i = 0; i < 100000; ++i) definition += "FIELD#C#10\r\n";
  const platform::Handle handle = open_file(dir_.write("BIG.DDF", definition));
  call("FSEEK", {number(handle), number(7)});
  KeptBytes kept(&platform::current());
  platform::set_current(&kept);
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 100000);
  EXPECT_EQ(ferror(), 0);
  platform::set_current(nullptr);
  EXPECT_EQ(position_of(handle), 7);
  EXPECT_LE(kept.reads_in_place, int(definition.size() / (65535 - 4096)) + 2);
  EXPECT_EQ(kept.reads, 0);
}

}  // namespace
}  // namespace strux::extlib
