// The console state, the report rows, the keyboard seam and the drawing of
// rows, in this process and without starting a session.
#include "console/console.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "console/scripted_keyboard.h"
#include "console/terminal.h"
#include "platform/platform.h"
#include "tests/support/screen_rows.h"

namespace strux::console {
namespace {

using test_support::row_characters;

uint8_t attribute_at(uint16_t row, uint16_t column) {
  const ConsoleState& screen = state();
  return screen
      .video[screen.page_offset + row * screen.row_width() + column * 2 + 1];
}

class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override {
    set_keyboard(nullptr);
    reset_state();
  }
};

TEST_F(ConsoleTest, StartsAsAnEightyByTwentyFiveColourScreen) {
  state().video[1234] = 'x';
  state().standard_attribute = 0x1E;
  reset_state();
  const ConsoleState& screen = state();
  EXPECT_EQ(screen.video_segment, 0xB800);
  EXPECT_EQ(screen.page_offset, 0);
  EXPECT_EQ(screen.rows, 25);
  EXPECT_EQ(screen.columns, 80);
  EXPECT_EQ(screen.row_width(), 160);
  EXPECT_EQ(screen.screen_size(), 4000);
  EXPECT_FALSE(screen.snow);
  EXPECT_EQ(screen.standard_attribute, 7);
  EXPECT_EQ(screen.video[1234], 0);
  EXPECT_TRUE(lines_written().empty());
}

TEST_F(ConsoleTest, StandardAttributeIsBackgroundTimesSixteenPlusForeground) {
  const struct {
    int line;
    uint8_t foreground, background, attribute;
  } cases[] = {
      {__LINE__, 7, 0, 0x07},
      {__LINE__, 14, 1, 0x1E},
      {__LINE__, 15, 15, 0xFF},
      // Taken to 8 bits.
      {__LINE__, 3, 17, 0x13},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    ConsoleState& screen = state();
    screen.standard_foreground = row.foreground;
    screen.standard_background = row.background;
    screen.recompute_standard();
    EXPECT_EQ(screen.standard_attribute, row.attribute);
  }
}

TEST_F(ConsoleTest, ReportRowsUseTheStandardAttribute) {
  state().standard_attribute = 0x1E;
  put_text(0, 5, "old report text");
  clear_row(0);
  EXPECT_EQ(row_characters(0, 0, 80), std::string(80, ' '));
  for (uint16_t column = 0; column < 80; ++column) {
    EXPECT_EQ(attribute_at(0, column), 0x1E) << column;
  }
  EXPECT_EQ(attribute_at(1, 0), 0);

  put_text(0, 65, "Retry? (Y/N)");
  EXPECT_EQ(row_characters(0, 60, 20), "     Retry? (Y/N)   ");
  EXPECT_EQ(attribute_at(0, 65), 0x1E);

  // Text stops at the last cell of the screen.
  put_text(24, 78, "ABCD");
  EXPECT_EQ(row_characters(24, 78, 2), "AB");
  EXPECT_EQ(state().video[4000], 0);
}

TEST_F(ConsoleTest, ScriptedKeyboardEndsItsInputWithoutWaiting) {
  ScriptedKeyboard keys{'Y'};
  set_keyboard(&keys);
  Keyboard& keyboard = console::keyboard();
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.peek_key(), 'Y');
  EXPECT_EQ(keyboard.read_key(), 'Y');
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.peek_key(), kEndOfInput);
  EXPECT_EQ(keyboard.read_key(), kEndOfInput);
  EXPECT_EQ(keyboard.read_key(), kEndOfInput);
  EXPECT_EQ(keys.reads(), 3);
}

TEST_F(ConsoleTest, RealKeyboardBeforeStartIsAtTheEndOfInput) {
  set_keyboard(nullptr);
  EXPECT_FALSE(keyboard().key_waiting());
  EXPECT_EQ(keyboard().read_key(), kEndOfInput);
}

TEST_F(ConsoleTest, ControlCheckEndsTheRunOnControlCAndLeavesOtherKeys) {
  ScriptedKeyboard keys;
  keys.type("n\x03x");
  set_keyboard(&keys);
  // An ordinary key is left for whoever reads keys next.
  check_control_keys();
  EXPECT_EQ(keys.keys_left(), 3u);
  EXPECT_EQ(keys.read_key(), 'n');
  try {
    check_control_keys();
    ADD_FAILURE() << "Ctrl-C did not end the run";
  } catch (const console::RunEnd& end) {
    EXPECT_EQ(end.exit_code, 130);
  }
  // The Ctrl-C is used up; the key after it stays.
  EXPECT_EQ(keys.keys_left(), 1u);
  check_control_keys();
  EXPECT_EQ(keys.keys_left(), 1u);
}

TEST_F(ConsoleTest, ControlBytesShowAsTheirGlyphs) {
  const struct {
    int line;
    uint8_t byte;
    const char* shown;
  } cases[] = {
      {__LINE__, 0x00, " "},      {__LINE__, 0x01, "\u263A"},
      {__LINE__, 0x07, "\u2022"}, {__LINE__, 0x0A, "\u25D9"},
      {__LINE__, 0x0D, "\u266A"}, {__LINE__, 0x1B, "\u2190"},
      {__LINE__, 0x1F, "\u25BC"}, {__LINE__, 0x41, "A"},
      {__LINE__, 0x7F, "\u2302"}, {__LINE__, 0x80, "\u00C7"},
      {__LINE__, 0x9B, "\u00A2"}, {__LINE__, 0xB0, "\u2591"},
      {__LINE__, 0xC9, "\u2554"}, {__LINE__, 0xDB, "\u2588"},
      {__LINE__, 0xE1, "\u00DF"}, {__LINE__, 0xFE, "\u25A0"},
      {__LINE__, 0xFF, "\u00A0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(cp437_utf8(row.byte), row.shown);
  }
}

TEST_F(ConsoleTest, NoScreenByteReachesTheTerminalAsAControlCharacter) {
  std::vector<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view shown = cp437_utf8(static_cast<uint8_t>(byte));
    ASSERT_FALSE(shown.empty()) << byte;
    for (char c : shown) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << byte;
    }
    // Only 0 and the blank look alike.
    if (byte != 0) seen.emplace_back(shown);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// A key typed as a character is the byte the PC character set has for it.
TEST_F(ConsoleTest, TypedCharactersAreTheirPcBytes) {
  const struct {
    int line;
    char32_t typed;
    int byte;
  } cases[] = {
      {__LINE__, U'y', 'y'},
      {__LINE__, U'\r', 13},
      {__LINE__, U'\x1b', 27},
      {__LINE__, U'\x03', 3},
      {__LINE__, U'\x7f', 0x7F},
      {__LINE__, U'\u00E9', 0x82},
      {__LINE__, U'\u00C7', 0x80},
      {__LINE__, U'\u2554', 0xC9},
      {__LINE__, U'\u00A0', 0xFF},
      {__LINE__, U'\u263A', 0x01},
      // Characters the PC has no byte for.
      {__LINE__, U'\u20AC', -1},
      {__LINE__, U'\u4E2D', -1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(cp437_byte(row.typed), row.byte);
  }
  // Every glyph above ASCII is its byte's again.
  for (int byte = 0x80; byte < 256; ++byte) {
    const std::string_view glyph = cp437_utf8(static_cast<uint8_t>(byte));
    char32_t code = 0;
    if (glyph.size() == 2) {
      code = char32_t(glyph[0] & 0x1F) << 6 | char32_t(glyph[1] & 0x3F);
    } else {
      code = char32_t(glyph[0] & 0x0F) << 12 | char32_t(glyph[1] & 0x3F) << 6 |
             char32_t(glyph[2] & 0x3F);
    }
    EXPECT_EQ(cp437_byte(code), byte);
  }
}

std::vector<Cell> cells_of(const std::string& text, uint8_t attribute,
                           size_t width = 80) {
  std::vector<Cell> cells(std::max(width, text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    cells[i] = {static_cast<uint8_t>(text[i]), attribute};
  }
  return cells;
}

TEST_F(ConsoleTest, RowsAreWrittenOnceAnyByteDiffersFromZero) {
  EXPECT_FALSE(row_written(std::vector<Cell>(80)));
  std::vector<Cell> attribute_only(80);
  attribute_only[79].attribute = 7;
  EXPECT_TRUE(row_written(attribute_only));
  EXPECT_TRUE(row_written(cells_of("  ", 7)));
}

// The check made in video memory itself agrees with the one made on the
// cells read out, on every row, wherever the one byte set lies: first or
// last byte of a row, an attribute byte, past the end of the segment where
// a row runs on from its start.
TEST_F(ConsoleTest, RowsAreCheckedInVideoMemoryAsOnTheirCells) {
  struct Case {
    int line;
    uint16_t page_offset;
    uint16_t columns;
    uint32_t byte_set;  // 65,536: none
  };
  const Case kCases[] = {
      {__LINE__, 0, 80, 65536},        // a screen never written
      {__LINE__, 0, 80, 0},            // the first byte of row 0
      {__LINE__, 0, 80, 159},          // the last (attribute) byte of row 0
      {__LINE__, 0, 80, 160},          // the first byte of row 1
      {__LINE__, 0, 80, 3999},         // the screen's last byte
      {__LINE__, 0, 80, 4000},         // just below the screen: no row
      {__LINE__, 0, 81, 161},          // an odd width, row 0's last byte
      {__LINE__, 0xFF00, 80, 0xFFFF},  // row 1 before the segment's end
      {__LINE__, 0xFF00, 80, 0x0000},  // row 1 after it
      {__LINE__, 0xFF00, 80, 0x0040},  // row 2, after the end
      {__LINE__, 0xFF00, 80, 0x00E0},  // row 3
      {__LINE__, 0xFFFF, 80, 0x009E},  // rows starting at an odd offset
      {__LINE__, 0, 40000, 1234},      // a row wider than the segment
      {__LINE__, 0, 32768, 65535},     // a row exactly the segment
  };
  for (const Case& row_case : kCases) {
    SCOPED_TRACE(row_case.line);
    reset_state();
    ConsoleState& screen = state();
    screen.page_offset = row_case.page_offset;
    screen.columns = row_case.columns;
    if (row_case.byte_set < 65536) screen.video[row_case.byte_set] = 0x20;
    int rows_written = 0;
    for (uint16_t row = 0; row < screen.rows; ++row) {
      SCOPED_TRACE(row);
      const bool written = row_written(row_cells(screen, row));
      EXPECT_EQ(row_written(screen, row), written);
      rows_written += written;
    }
    // Each case writes into at most the rows its byte lies in.
    if (row_case.byte_set == 65536 || row_case.byte_set == 4000) {
      EXPECT_EQ(rows_written, 0);
    } else {
      EXPECT_GE(rows_written, 1);
    }
  }
}

// Both forms draw what is ASCII, and bytes that form no UTF-8, alike.
constexpr ScreenText kForms[] = {ScreenText::kCodePage437,
                                 ScreenText::kUtf8AsTyped};

TEST_F(ConsoleTest, PlainLinesDropTrailingBlanksAndAttributes) {
  for (const ScreenText text : kForms) {
    SCOPED_TRACE(static_cast<int>(text));
    std::vector<Cell> cells = cells_of("Proc  x", 0x1E);
    cells[20] = {' ', 0x70};
    cells[3] = {0, 0};
    EXPECT_EQ(plain_line(cells, text), "Pro   x");
    EXPECT_EQ(plain_line(cells_of(" ", 7), text), "");
    EXPECT_EQ(plain_line(cells_of("\x01\xC9\xCD", 7), text),
              "\u263A\u2554\u2550");
  }
}

// On Linux the bytes of a row that form UTF-8 are written as they are, so a
// name shows as it was typed; every other byte is its code page 437
// character, as every byte is on Windows.
TEST_F(ConsoleTest, BytesThatFormUtf8AreShownAsTypedInThatFormOnly) {
  const struct {
    int line;
    std::string bytes;
    std::string as_typed;  // kUtf8AsTyped
    int columns;           // the terminal columns it takes
    std::string cp437;     // kCodePage437
  } kRows[] = {
      {__LINE__, "CAF\xC3\xA9.DBF", "CAF\u00E9.DBF", 8, "CAF\u251C\u2310.DBF"},
      {__LINE__, "\xC3\xA9\xC3\xA9", "\u00E9\u00E9", 2,
       "\u251C\u2310\u251C\u2310"},
      {__LINE__,
       "\xE2\x82\xAC"
       "5",
       "\u20AC"
       "5",
       2,
       "\u0393\u00E9\u00BC"
       "5"},
      // Wide characters take two columns, combining marks none.
      {__LINE__, "\xE8\xA1\xA8", "\u8868", 2, "\u03A6\u00ED\u00BF"},
      {__LINE__, "\xF0\x9F\x98\x80", "\U0001F600", 2,
       "\u2261\u0192\u00FF\u00C7"},
      {__LINE__, "e\xCC\x81", "e\u0301", 1, "e\u2560\u00FC"},
      // A byte that forms no UTF-8 is a code page 437 character in both.
      {__LINE__, "CAF\x82", "CAF\u00E9", 4, "CAF\u00E9"},
      {__LINE__, "\xC3x", "\u251Cx", 2, "\u251Cx"},  // cut short
      {__LINE__, "x\xA9", "x\u2310", 2, "x\u2310"},  // no lead byte
      {__LINE__, "\xC0\xAF", "\u2514\u00BB", 2, "\u2514\u00BB"},  // overlong
      {__LINE__, "\xE0\x80\xAF", "\u03B1\u00C7\u00BB", 3,
       "\u03B1\u00C7\u00BB"},  // overlong
      {__LINE__, "\xED\xA0\x80", "\u03C6\u00E1\u00C7", 3,
       "\u03C6\u00E1\u00C7"},  // a surrogate
      {__LINE__, "\xF4\x90\x80\x80", "\u2320\u00C9\u00C7\u00C7", 4,
       "\u2320\u00C9\u00C7\u00C7"},  // beyond U+10FFFF
      // Characters that would not show as themselves: a C1 control code,
      // the byte-order mark, a direction override, a zero-width space.
      {__LINE__, "\xC2\x9B", "\u252C\u00A2", 2, "\u252C\u00A2"},
      {__LINE__, "\xEF\xBB\xBF", "\u2229\u2557\u2510", 3, "\u2229\u2557\u2510"},
      {__LINE__, "\xE2\x80\xAE", "\u0393\u00C7\u00AB", 3, "\u0393\u00C7\u00AB"},
      {__LINE__, "\xE2\x80\x8B", "\u0393\u00C7\u00EF", 3, "\u0393\u00C7\u00EF"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::vector<Cell> cells = cells_of(row.bytes, 7);
    EXPECT_EQ(plain_line(cells, ScreenText::kUtf8AsTyped), row.as_typed);
    EXPECT_EQ(plain_line(cells, ScreenText::kCodePage437), row.cp437);
    int width = -1;
    EXPECT_EQ(terminal_line(cells, 7, ScreenText::kUtf8AsTyped, &width),
              row.as_typed);
    EXPECT_EQ(width, row.columns);
    EXPECT_EQ(terminal_line(cells, 7, ScreenText::kCodePage437, &width),
              row.cp437);
    EXPECT_EQ(width, static_cast<int>(row.bytes.size()));
  }
  // The bytes of one character are drawn in one colour: cells of two
  // colours are two characters of code page 437.
  std::vector<Cell> two_colours = cells_of("\xC3\xA9", 7);
  two_colours[1].attribute = 0x1E;
  EXPECT_EQ(plain_line(two_colours, ScreenText::kUtf8AsTyped), "\u251C\u2310");
  int width = -1;
  EXPECT_EQ(terminal_line(cells_of("\xC3\xA9", 0x1E), 7,
                          ScreenText::kUtf8AsTyped, &width),
            "\x1b[0;93;44m\u00E9\x1b[0m");
  EXPECT_EQ(width, 1);
}

TEST_F(ConsoleTest, TerminalLinesShowOtherAttributesInAnsiColours) {
  const struct {
    int line;
    std::vector<Cell> cells;
    uint8_t standard;
    std::string expected;
    int width;
  } cases[] = {
      // The standard attribute is the terminal's own colours.
      {__LINE__, cells_of("Done  ", 7), 7, "Done", 4},
      // Yellow on blue: bright yellow is 93, blue background 44.
      {__LINE__, cells_of("Hi", 0x1E), 7, "\x1b[0;93;44mHi\x1b[0m", 2},
      // Blanks on a coloured background stay to the end of the row.
      {__LINE__, cells_of("A  ", 0x1E, 3), 7, "\x1b[0;93;44mA  \x1b[0m", 3},
      // Only what differs from the standard attribute is coloured: red on
      // the standard blue background.
      {__LINE__, cells_of("R", 0x14), 0x17, "\x1b[0;31mR\x1b[0m", 1},
      // Blink, with the colours of the standard attribute.
      {__LINE__, cells_of("B", 0x87), 7, "\x1b[0;5mB\x1b[0m", 1},
      // With another standard attribute, the former standard colours are
      // colours of their own.
      {__LINE__, cells_of("S", 7), 0x1E, "\x1b[0;37;40mS\x1b[0m", 1},
      // Cells never written are blanks in the default colours.
      {__LINE__,
       {{'A', 7}, {0, 0}, {'B', 7}},
       0x1E,
       "\x1b[0;37;40mA\x1b[0m \x1b[0;37;40mB\x1b[0m",
       3},
  };
  for (const ScreenText text : kForms) {
    for (const auto& row : cases) {
      SCOPED_TRACE(row.line);
      int width = -1;
      EXPECT_EQ(terminal_line(row.cells, row.standard, text, &width),
                row.expected);
      EXPECT_EQ(width, row.width);
    }
  }
}

#ifndef _WIN32
// The wake pipe that ends a wait for a key or for room in a full pipe is
// made at the first such wait, not with the handlers: an ending signal that
// came before it was made still wakes it, as one that came a moment later.
TEST(SignalWakeTest, ASignalBeforeTheWakeIsMadeStillWakesIt) {
  terminal::install_signal_handlers(false);
  ::raise(SIGINT);  // the first one only asks the run to end
  const int wake = terminal::signal_wake_fd();
  ASSERT_GE(wake, 0);
  pollfd ready{wake, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 1);
  EXPECT_EQ(terminal::pending_signal(), SIGINT);
  terminal::restore_signal_handlers();
  platform::forget_ending_signal();
  EXPECT_EQ(terminal::signal_wake_fd(), -1);
}
#endif

}  // namespace
}  // namespace strux::console
