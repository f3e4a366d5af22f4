// Line reading, forward search and the three settings, over real files.
#include "extlib/lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "library_test_support.h"

namespace strux::extlib {
namespace {

using test_support::CallRecorder;
using testing::ferror;
using testing::LibraryTest;
using testing::number;
using testing::text;

class LineReading : public LibraryTest {};

TEST_F(LineReading, PiecesCallAfterCall) {
  const std::string x512(512, 'x');
  const std::string y600(600, 'y');
  const struct {
    int line;
    std::string content;
    int16_t line_end;
    std::optional<int32_t> maximum;
    // Each call's string and the position after it.
    std::vector<std::pair<std::string, int32_t>> calls;
  } rows[] = {
      {__LINE__, "A\r\nB\r\n", 13, {}, {{"A", 2}, {"B", 5}, {"", 6}, {"", 6}}},
      {__LINE__, "A\r\nB", 13, {}, {{"A", 2}, {"B", 4}, {"", 4}}},
      // Two empty lines, then one more empty string for the final LF.
      {__LINE__, "\r\n\r\n", 13, {}, {{"", 1}, {"", 3}, {"", 4}}},
      // 512 characters fill the maximum; the next call takes the CR.
      {__LINE__, x512 + "\r\n", 13, {}, {{x512, 512}, {"", 513}, {"", 514}}},
      {__LINE__,
       y600 + "\r\n",
       13,
       {},
       {{y600.substr(0, 512), 512}, {y600.substr(512), 601}, {"", 602}}},
      {__LINE__, std::string("A\0B\r\n", 5), 13, {}, {{"A B", 4}, {"", 5}}},
      // Ctrl-Z ends a line and is taken; the rest comes next.
      {__LINE__,
       "AB\x1A"
       "CD\r\n",
       13,
       {},
       {{"AB", 3}, {"CD", 6}, {"", 7}}},
      // LF alone ends nothing with the default setting.
      {__LINE__, "A\nB\n", 13, {}, {{"AB", 4}, {"", 4}}},
      // LF ends lines and CR is dropped.
      {__LINE__, "A\r\nB\nC", 10, {}, {{"A", 3}, {"B", 5}, {"C", 6}}},
      // Any other code: CR and LF are dropped wherever they stand.
      {__LINE__, "a\r\nb;c\r", 59, {}, {{"ab", 5}, {"c", 7}}},
      // Only the low 8 bits of the setting count: 256 + 59 is ';'.
      {__LINE__, "a;b", 256 + 59, {}, {{"a", 2}, {"b", 3}}},
      // A NUL line end comes before the NUL-to-space rule.
      {__LINE__, std::string("a\0b", 3), 0, {}, {{"a", 2}, {"b", 3}}},
      {__LINE__, "ABCDE\r\n", 13, 3, {{"ABC", 3}, {"DE", 6}, {"", 7}}},
      // CR and LF among the bytes read make the piece shorter.
      {__LINE__, "A\nBCD", 10, 0, {{"", 0}}},
      {__LINE__, "\n\nABC", 13, 3, {{"A", 3}, {"BC", 5}}},
      // Control bytes other than CR, LF, NUL and Ctrl-Z are kept, also
      // after the LF that a CR LF line end left.
      {__LINE__,
       "\n\tA\x01"
       "B\r\n",
       13,
       {},
       {{"\tA\x01"
         "B",
         6},
        {"", 7}}},
      // With LF the line end, a leading LF ends the line it starts.
      {__LINE__, "\r\nA\r\n", 10, {}, {{"", 2}, {"A", 5}, {"", 5}}},
      // An LF or NUL after the first kept byte is dropped or stored as a
      // space there.
      {__LINE__, "\nA\nB\r", 13, {}, {{"AB", 5}, {"", 5}}},
      {__LINE__, std::string("\nA\0B\r", 5), 13, {}, {{"A B", 5}}},
      {__LINE__, "\n\n", 13, {}, {{"", 2}, {"", 2}}},
      {__LINE__,
       "\nAB\x1A"
       "C",
       13,
       {},
       {{"AB", 4}, {"C", 5}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    reset_library_state();
    call("_NEWLINE", {number(row.line_end)});
    platform::Handle handle = open_file(dir_.write("LINES.TXT", row.content));
    for (const auto& [expected, position] : row.calls) {
      set_last_error(9);
      Item line = row.maximum ? call("FREADLINE",
                                     {number(handle), number(*row.maximum)})
                              : call("FREADLINE", {number(handle)});
      ASSERT_TRUE(line.is_string());
      EXPECT_EQ(line.bytes(), expected);
      EXPECT_EQ(ferror(), 0);
      EXPECT_EQ(position_of(handle), position);
    }
    close_all();
  }
}

// The byte that ends or changes a line is found at every place of a longer
// line, after bytes of every other kind: the byte just above Ctrl-Z, DEL,
// bytes above 127, blanks.
TEST_F(LineReading, TheByteThatEndsALineIsFoundAtEveryPlace) {
  const std::string kPlain =
      "a\x1B"
      "b\x7F\x80\xFF c\xE9"
      "defghijklmnopqrstuvw";
  const struct {
    int line;
    int16_t line_end;
    std::string byte;  // placed after the first `at` plain bytes
    std::string rest;  // what the first line keeps of what follows
    int32_t after;     // the position after the first line, past `at`
  } kRows[] = {
      {__LINE__, 13, "\r", "", 1},                     // the line end
      {__LINE__, 13, "\x1A", "", 1},                   // Ctrl-Z
      {__LINE__, 13, "\n", "xy", 4},                   // an LF is dropped
      {__LINE__, 13, std::string(1, '\0'), " xy", 4},  // a NUL is a blank
      {__LINE__, 10, "\n", "", 1},                     // LF the line end
      {__LINE__, 59, ";", "", 1},                      // any other line end
      {__LINE__, 59, "\r", "xy", 4},                   // CR dropped then
  };
  for (const auto& row : kRows) {
    for (std::size_t at = 0; at < kPlain.size(); ++at) {
      SCOPED_TRACE(::testing::Message() << row.line << " at " << at);
      reset_library_state();
      call("_NEWLINE", {number(row.line_end)});
      const std::string plain = kPlain.substr(0, at);
      const std::string line_end = row.line_end == 10   ? "\n"
                                   : row.line_end == 59 ? ";"
                                                        : "\r";
      platform::Handle handle = open_file(
          dir_.write("LINES.TXT", plain + row.byte + "xy" + line_end + "next"));
      const Item line = call("FREADLINE", {number(handle)});
      EXPECT_EQ(line.bytes(), plain + row.rest);
      EXPECT_EQ(position_of(handle), int32_t(at) + row.after);
      close_all();
    }
  }
}

TEST_F(LineReading, EndOfFileOnlyAfterTheLastPiece) {
  const struct {
    int line;
    std::string content;
    std::vector<bool> at_end_after;
  } rows[] = {
      {__LINE__, "A\r\nB\r\n", {false, false, true}},
      {__LINE__, "A\r\nB", {false, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    platform::Handle handle = open_file(dir_.write("EOF.TXT", row.content));
    for (bool at_end : row.at_end_after) {
      call("FREADLINE", {number(handle)});
      EXPECT_EQ(call("FEOF", {number(handle)}).truth(), at_end);
    }
    close_all();
  }
}

TEST_F(LineReading, MaximumThatFillsSixteenBitsStaysWithinTheBuffers) {
  const std::string long_line(70000, 'L');
  platform::Handle handle = open_file(dir_.write("LONG.TXT", long_line));
  for (int32_t maximum : {-1, 65535}) {
    SCOPED_TRACE(maximum);
    call("FSEEK", {number(handle), number(0)});
    Item piece = call("FREADLINE", {number(handle), number(maximum)});
    EXPECT_EQ(piece.bytes(), std::string(kLongestLine, 'L'));
    EXPECT_EQ(position_of(handle), kLongestLine);
  }
  // 65,534 itself is honoured as it is.
  call("FSEEK", {number(handle), number(0)});
  EXPECT_EQ(call("FREADLINE", {number(handle), number(65534)}).bytes().size(),
            65534u);
}

TEST_F(LineReading, MaximumOfAnotherKindReadsAsZero) {
  platform::Handle handle = open_file(dir_.write("M.TXT", "ABC\r\n"));
  EXPECT_EQ(call("FREADLINE", {number(handle), text("80")}).bytes(), "");
  EXPECT_EQ(position_of(handle), 0);
}

TEST_F(LineReading, FailingReadGivesTheEmptyStringAndTheCode) {
  platform::Handle handle = open_file(dir_.write("F.TXT", "ABC\r\n"));
  call("FCLOSE", {number(handle)});
  open_handles_.clear();
  EXPECT_EQ(call("FREADLINE", {number(handle)}).bytes(), "");
  EXPECT_EQ(ferror(), 6);
}

TEST_F(LineReading, OneReadAndOneSeekPerCall) {
  platform::Handle handle = open_file(dir_.write("R.TXT", "A\r\nB"));
  using Requests = std::vector<std::string>;
  const struct {
    int line;
    Requests requests;
  } rows[] = {
      {__LINE__, {"read", "seek1"}},  // "A", giving back "\nB"
      {__LINE__, {"read", "seek1"}},  // "B", nothing to give back
      {__LINE__, {"read"}},           // end of file: the position stays
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    CallRecorder recording(&platform::current());
    platform::set_current(&recording);
    call("FREADLINE", {number(handle)});
    platform::set_current(nullptr);
    EXPECT_EQ(recording.requests(), row.requests);
  }
}

TEST_F(LineReading, TheLookAtATextFindsBareLineFeedsAndItsStart) {
  const std::string mark(kByteOrderMark);
  const struct {
    int line;
    std::string bytes;
    bool bare_line_feed;
    bool byte_order_mark;
  } kRows[] = {
      {__LINE__, "", false, false},
      {__LINE__, "a#c#1\r\nb#c#2\r\n", false, false},  // CR LF only
      {__LINE__, "a#c#1\nb#c#2\n", true, false},
      {__LINE__, "\n", true, false},  // at the very start: nothing before it
      {__LINE__, "a\r\nb\n", true, false},  // a mix
      {__LINE__, "a\r\r\n", false, false},
      // Past the first block of 4096 bytes, and across its edge.
      {__LINE__, std::string(5000, 'x') + "\n", true, false},
      {__LINE__, std::string(4095, 'x') + "\r\n", false, false},
      // The byte-order mark opens the text, whatever its line ends; the
      // mark alone is a text without lines.
      {__LINE__, mark + "a#c#1\r\n", false, true},
      {__LINE__, mark + "a#c#1\n", true, true},
      {__LINE__, mark, false, true},
      {__LINE__, mark + mark + "a#c#1\r\n", false, true},  // only the first
      // Only the three bytes of the mark, and only at the start.
      {__LINE__, "\xEF\xBB", false, false},
      {__LINE__, "\xEF\xBB\xBE#c#1\r\n", false, false},
      {__LINE__, "\xBB\xBF#c#1\r\n", false, false},
      {__LINE__, " " + mark + "a#c#1\r\n", false, false},
      {__LINE__, "a#c#1\r\n" + mark + "b#c#1\r\n", false, false},
      // Past the first piece a read in place gives, and across its edge.
      {__LINE__, std::string(65534, 'x') + "\r\n", false, false},
      {__LINE__, std::string(65535, 'x') + "\n", true, false},
      {__LINE__, std::string(70000, 'x') + "\r\nx\r\n\n", true, false},
      {__LINE__, mark + std::string(140000, 'x') + "\r\r\n", false, true},
  };
  // Read in place, and a block at a time where the platform serves no read
  // in place.
  CallRecorder no_reads_in_place(&platform::current());
  for (platform::Platform* reading :
       {&platform::current(),
        static_cast<platform::Platform*>(&no_reads_in_place)}) {
    for (const auto& row : kRows) {
      SCOPED_TRACE(row.line);
      const platform::Handle handle = open_file(dir_.write("L.DDF", row.bytes));
      set_last_error(99);
      platform::set_current(reading);
      const TextStart start = look_at_text(handle);
      platform::set_current(nullptr);
      EXPECT_EQ(start.bare_line_feed, row.bare_line_feed);
      EXPECT_EQ(start.byte_order_mark, row.byte_order_mark);
      EXPECT_FALSE(start.position_lost);
      EXPECT_EQ(ferror(), 99);
      EXPECT_EQ(position_of(handle), row.byte_order_mark ? 3 : 0);
      close_all();
    }
  }
}

class ForwardSearch : public LibraryTest {
 protected:
  // FLOCATE from `start` and the position it leaves.
  std::pair<int32_t, int32_t> locate(platform::Handle handle, int32_t start,
                                     std::vector<Item> extra) {
    call("FSEEK", {number(handle), number(start)});
    std::vector<Item> args = {number(handle)};
    args.insert(args.end(), extra.begin(), extra.end());
    int32_t found = call("FLOCATE", args).whole();
    return {found, position_of(handle)};
  }
};

TEST_F(ForwardSearch, ResultsAndPositions) {
  std::string big(12000, '.');
  big.replace(4093, 6, "NEEDLE");  // straddles the first block boundary
  big.replace(8185, 6, "BOUNDS");  // straddles the second read's end
  big.replace(11990, 4, "TAIL");
  const struct {
    int line;
    std::string content;
    int32_t start;
    std::vector<Item> args;
    int32_t result;
    int32_t position;
  } rows[] = {
      {__LINE__, "abc DEF ghi", 4, {text("DEF")}, 4, 4},  // right here
      {__LINE__, "abc DEF ghi DEF", 5, {text("DEF")}, 12, 12},
      {__LINE__, "abc DEF ghi", 0, {text("XYZ")}, -2, 0},
      {__LINE__, "abc DEF ghi", 3, {text("XYZ")}, -2, 3},  // put back
      {__LINE__, "abc DEF ghi", 3, {text("")}, -2, 3},
      {__LINE__, "abc DEF ghi", 11, {text("g")}, -2, 11},  // at the end
      {__LINE__, "abc DEF ghi", 20, {text("g")}, -2, 20},  // beyond it
      // A match would run past the last byte.
      {__LINE__, "abcNEED", 0, {text("NEEDLE")}, -2, 0},
      {__LINE__, "abcNEEDLE", 0, {text("NEEDLE")}, 3, 3},
      {__LINE__, big, 0, {text("NEEDLE")}, 4093, 4093},
      {__LINE__, big, 0, {text("BOUNDS")}, 8185, 8185},
      {__LINE__, big, 5000, {text("TAIL")}, 11990, 11990},
      {__LINE__, big, 100, {text("NOWHERE")}, -2, 100},
      // Folding works on the file's bytes, never on the text.
      {__LINE__, "say Hello", 0, {text("HELLO"), Item::logical(true)}, 4, 4},
      {__LINE__, "say Hello", 0, {text("Hello"), Item::logical(true)}, -2, 0},
      {__LINE__, "say HeLLo", 0, {text("hello"), Item::logical(false)}, 4, 4},
      {__LINE__, "say Hello", 0, {text("HELLO"), Item::logical(false)}, -2, 0},
      {__LINE__, "say Hello", 0, {text("HELLO")}, -2, 0},
      // A fold argument of another kind folds nothing.
      {__LINE__, "say Hello", 0, {text("Hello"), number(1)}, 4, 4},
      {__LINE__, "say Hello", 0, {text("HELLO"), number(1)}, -2, 0},
      {__LINE__, "\xE9t\xC9", 0, {text("\xC9"), Item::logical(true)}, 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    platform::Handle handle = open_file(dir_.write("FIND.TXT", row.content));
    set_last_error(9);
    auto [found, position] = locate(handle, row.start, row.args);
    EXPECT_EQ(found, row.result);
    EXPECT_EQ(position, row.position);
    EXPECT_EQ(ferror(), 0);
    close_all();
  }
}

// The overlap of two blocks is the text's length: a text of a block or more
// cannot move the search on, so past its first block it ends as not found.
TEST_F(ForwardSearch, TextOfABlockOrMoreStillEnds) {
  std::string content(10000, 'a');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + i % 23);
  }
  platform::Handle handle = open_file(dir_.write("LONG.TXT", content));
  const struct {
    int line;
    int32_t start;
    std::string text;
    int32_t result;
  } rows[] = {
      {__LINE__, 0, content.substr(0, 4096), 0},  // fills the first block
      {__LINE__, 10, content.substr(4000, 4096), -2},
      {__LINE__, 10, content.substr(2000, 5000), -2},
      {__LINE__, 0, content, -2},
      {__LINE__, 0, content + "x", -2},
      // On the last block the ordinary end of the file ends it.
      {__LINE__, 5904, content.substr(5904, 4096), 5904},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    auto [found, position] = locate(handle, row.start, {text(row.text)});
    EXPECT_EQ(found, row.result);
    EXPECT_EQ(position, row.result >= 0 ? row.result : row.start);
  }
}

TEST_F(ForwardSearch, InvalidHandleGivesMinusTwoWithThePositionQueryCode) {
  EXPECT_EQ(call("FLOCATE", {number(77), text("x")}).whole(), -2);
  EXPECT_EQ(ferror(), 6);
}

TEST_F(ForwardSearch, SearchAbortKey) {
  const std::string content(3 * 4096, '.');
  const struct {
    int line;
    std::vector<Item> switch_args;  // _LOCATECHK's
    std::vector<Item> key_args;     // _LOCATEKEY's
    std::vector<int> keys;
    int32_t result;
    std::size_t keys_left;
  } rows[] = {
      // Any other key is consumed; Esc at the next block stops the search.
      {__LINE__, {}, {}, {'x', console::kEscape}, -3, 0},
      {__LINE__, {}, {}, {console::kEscape, 'x'}, -3, 1},
      {__LINE__, {}, {}, {'x'}, -2, 0},
      // With the switch off no key is looked at.
      {__LINE__, {Item::logical(false)}, {}, {console::kEscape}, -2, 1},
      {__LINE__, {Item::logical(true)}, {}, {console::kEscape}, -3, 0},
      // Another abort key: Esc is just a key.
      {__LINE__, {}, {number('A')}, {console::kEscape, 'A'}, -3, 0},
      // End of input is never a key, whatever the abort key is.
      {__LINE__,
       {},
       {number(console::kEndOfInput)},
       {console::kEndOfInput},
       -2,
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    reset_library_state();
    if (!row.switch_args.empty()) call("_LOCATECHK", row.switch_args);
    if (!row.key_args.empty()) call("_LOCATEKEY", row.key_args);
    while (keyboard_.keys_left() > 0) keyboard_.read_key();
    for (int key : row.keys) keyboard_.push(key);
    platform::Handle handle = open_file(dir_.write("KEYS.TXT", content));
    auto [found, position] = locate(handle, 100, {text("NEEDLE")});
    EXPECT_EQ(found, row.result);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(keyboard_.keys_left(), row.keys_left);
    close_all();
  }
}

TEST_F(ForwardSearch, RequestsPerBlock) {
  std::string content(5000, '.');
  content.replace(10, 3, "HIT");
  platform::Handle handle = open_file(dir_.write("REQ.TXT", content));
  using Requests = std::vector<std::string>;
  const Requests size_and_position = {"seek1", "seek2", "seek0", "seek1"};
  const struct {
    int line;
    int32_t start;
    std::string text;
    Requests blocks;
  } rows[] = {
      {__LINE__, 0, "HIT", {"read", "seek0"}},
      {__LINE__, 4990, "HIT", {"read", "seek1", "seek0"}},
      {__LINE__,
       20,
       "HIT",
       {"read", "seek1", "seek0", "read", "seek1", "seek0"}},
      {__LINE__, 5000, "HIT", {}},  // nothing to search
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    call("FSEEK", {number(handle), number(row.start)});
    CallRecorder recording(&platform::current());
    platform::set_current(&recording);
    call("FLOCATE", {number(handle), text(row.text)});
    platform::set_current(nullptr);
    Requests expected = size_and_position;
    expected.insert(expected.end(), row.blocks.begin(), row.blocks.end());
    EXPECT_EQ(recording.requests(), expected);
  }
}

TEST(Settings, ReadAndSetWithoutTouchingTheCell) {
  reset_library_state();
  set_last_error(4);
  const struct {
    int line;
    const char* function;
    std::vector<Item> args;
    Item expected;
  } rows[] = {
      {__LINE__, "_NEWLINE", {}, Item::integer(13)},
      {__LINE__, "_NEWLINE", {number(10)}, Item::integer(10)},
      {__LINE__, "_NEWLINE", {}, Item::integer(10)},
      {__LINE__, "_NEWLINE", {text("13")}, Item::integer(0)},
      {__LINE__, "_NEWLINE", {number(-3)}, Item::integer(-3)},
      {__LINE__, "_LOCATECHK", {}, Item::logical(true)},
      {__LINE__, "_LOCATECHK", {Item::logical(false)}, Item::logical(false)},
      {__LINE__, "_LOCATECHK", {}, Item::logical(false)},
      {__LINE__, "_LOCATECHK", {Item::logical(true)}, Item::logical(true)},
      {__LINE__, "_LOCATECHK", {number(1)}, Item::logical(false)},
      {__LINE__, "_LOCATEKEY", {}, Item::integer(27)},
      {__LINE__, "_LOCATEKEY", {number(13)}, Item::integer(13)},
      {__LINE__, "_LOCATEKEY", {}, Item::integer(13)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Item result = call(row.function, row.args);
    ASSERT_EQ(result.kind(), row.expected.kind());
    if (result.is_logical()) {
      EXPECT_EQ(result.truth(), row.expected.truth());
    } else {
      EXPECT_EQ(result.whole(), row.expected.whole());
    }
  }
  EXPECT_EQ(call("FERROR", {}).whole(), 4);
  reset_library_state();
}

TEST(FindBytes, FirstWholeOccurrence) {
  const struct {
    int line;
    std::string text;
    std::string block;
    int32_t offset;
  } rows[] = {
      {__LINE__, "b", "abc", 1},
      {__LINE__, "abc", "abc", 0},
      {__LINE__, "bc", "abcbc", 1},
      {__LINE__, "aab", "aaab", 1},   // the scan resumes after a failed hit
      {__LINE__, "cd", "abc", -1},    // would run past the block
      {__LINE__, "abcd", "abc", -1},  // longer than the block
      {__LINE__, "", "abc", -1},
      {__LINE__, "a", "", -1},
      {__LINE__, std::string("\0b", 2), std::string("a\0b", 3), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(find_bytes(row.text.data(), row.text.size(), row.block.data(),
                         row.block.size()),
              row.offset);
  }
}

TEST(FoldBytes, OnlyAsciiLettersChange) {
  std::string block = "az AZ @[`{ \xE9\x84 09";
  upper_bytes(block.data(), block.size());
  EXPECT_EQ(block, "AZ AZ @[`{ \xE9\x84 09");
  lower_bytes(block.data(), block.size());
  EXPECT_EQ(block, "az az @[`{ \xE9\x84 09");
  upper_bytes(block.data(), 0);
  EXPECT_EQ(block, "az az @[`{ \xE9\x84 09");
}

// Every byte value, at every place in blocks of every length up to 40, folds
// as the byte on its own does.
TEST(FoldBytes, EveryByteAtEveryPlace) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t length = 1; length <= 40; ++length) {
    for (int first = 0; first < 256; ++first) {
      std::string block(length, '\0');
      for (std::size_t i = 0; i < length; ++i) {
        block[i] = static_cast<char>((first + 37 * int(i)) % 256);
      }
      std::string expected_upper = block;
      std::string expected_lower = block;
      for (char& c : expected_upper) c = static_cast<char>(upper(c));
      for (char& c : expected_lower) c = static_cast<char>(lower(c));
      std::string folded = block;
      upper_bytes(folded.data(), folded.size());
      ASSERT_EQ(folded, expected_upper) << "length " << length;
      folded = block;
      lower_bytes(folded.data(), folded.size());
      ASSERT_EQ(folded, expected_lower) << "length " << length;
    }
  }
}

}  // namespace
}  // namespace strux::extlib
