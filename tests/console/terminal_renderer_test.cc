// The renderer on its own: screen cells in, the bytes that bring a terminal
// up to date out, with no terminal anywhere.
#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace strux::console {
namespace {

int columns_asked = 0;
int eighty_columns() {
  ++columns_asked;
  return 80;
}
int ten_columns() {
  ++columns_asked;
  return 10;
}

// Both forms draw what is ASCII alike.
constexpr ScreenText kForms[] = {ScreenText::kCodePage437,
                                 ScreenText::kUtf8AsTyped};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class TerminalRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    columns_asked = 0;
  }
  void TearDown() override { reset_state(); }
};

// One step of a session: text put on the screen (none when `row` is -1),
// then an update of a terminal `columns` wide.
struct Step {
  int line;
  int row;
  uint16_t column;
  std::string text;
  TerminalRenderer::Columns columns;
  std::string bytes;
};

TEST_F(TerminalRendererTest, EachUpdateRedrawsFromTheFirstChangedLine) {
  const Step kSteps[] = {
      // Nothing written, nothing drawn.
      {__LINE__, -1, 0, "", eighty_columns, ""},
      // The first rows: nothing to erase above the cursor.
      {__LINE__, 23, 0, "Banner", eighty_columns, "\r\x1b[JBanner\r\n"},
      {__LINE__, -1, 0, "", eighty_columns, ""},  // no change, no bytes
      // A row below the block joins it: the block is drawn from there.
      {__LINE__, 24, 0, "Status", eighty_columns, "\r\x1b[JStatus\r\n"},
      // A change in the last line: one line up, that line again.
      {__LINE__, 24, 0, "Later ", eighty_columns, "\x1b[1A\r\x1b[JLater\r\n"},
      // A change in the first line redraws both.
      {__LINE__, 23, 0, "New   ", eighty_columns,
       "\x1b[2A\r\x1b[JNew\r\nLater\r\n"},
      // A row above the others comes first in the block.
      {__LINE__, 0, 0, "Top", eighty_columns,
       "\x1b[2A\r\x1b[JTop\r\nNew\r\nLater\r\n"},
      // A row 25 columns wide takes three lines of a terminal 10 wide.
      {__LINE__, 24, 0, "0123456789012345678901234", ten_columns,
       "\x1b[1A\r\x1b[J0123456789012345678901234\r\n"},
      {__LINE__, 23, 0, "Newer", ten_columns,
       "\x1b[4A\r\x1b[JNewer\r\n0123456789012345678901234\r\n"},
  };
  for (const ScreenText text : kForms) {
    SCOPED_TRACE(static_cast<int>(text));
    reset_state();
    TerminalRenderer renderer(text);
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.line);
      if (step.row >= 0) put_text(uint16_t(step.row), step.column, step.text);
      EXPECT_EQ(renderer.update(state(), step.columns), step.bytes);
    }
  }
}

// On Linux a name's bytes in UTF-8 are drawn as they are, each character in
// the columns a terminal gives it, so that a row of more cells than columns
// may still take one line; on Windows they are code page 437 characters.
TEST_F(TerminalRendererTest, Utf8IsDrawnAsTypedInItsFormOnly) {
  const std::string e_acute = "\xC3\xA9";  // two cells, one column
  std::string ten;                         // 20 cells
  for (int i = 0; i < 10; ++i) ten += e_acute;
  const struct {
    int line;
    ScreenText text;
    std::string first;   // the row drawn first
    std::string second;  // after a row above it joined the block
  } kRows[] = {
      {__LINE__, ScreenText::kUtf8AsTyped, "\r\x1b[J" + ten + "\r\n",
       // Ten columns wide: one line of a terminal ten wide.
       "\x1b[1A\r\x1b[JNew\r\n" + ten + "\r\n"},
      {__LINE__, ScreenText::kCodePage437,
       "\r\x1b[J" + repeated("\u251C\u2310", 10) + "\r\n",
       "\x1b[2A\r\x1b[JNew\r\n" + repeated("\u251C\u2310", 10) + "\r\n"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    reset_state();
    TerminalRenderer renderer(row.text);
    put_text(24, 0, ten);
    EXPECT_EQ(renderer.update(state(), ten_columns), row.first);
    put_text(23, 0, "New");
    EXPECT_EQ(renderer.update(state(), ten_columns), row.second);
  }
}

TEST_F(TerminalRendererTest, TheWidthIsAskedOnlyWhenLinesAreErased) {
  TerminalRenderer renderer(ScreenText::kUtf8AsTyped);
  put_text(24, 0, "Status");
  renderer.update(state(), eighty_columns);
  const int asked = columns_asked;
  EXPECT_EQ(renderer.update(state(), eighty_columns), "");
  EXPECT_EQ(columns_asked, asked);
}

TEST_F(TerminalRendererTest, AConsoleLineGoesAboveTheBlock) {
  TerminalRenderer renderer(ScreenText::kUtf8AsTyped);
  // Before anything is drawn the line simply goes out.
  EXPECT_EQ(renderer.line_above("Usage", eighty_columns), "\r\x1b[JUsage\r\n");
  put_text(23, 0, "Banner");
  put_text(24, 0, "Status");
  renderer.update(state(), eighty_columns);
  // PC characters become their UTF-8 form.
  EXPECT_EQ(renderer.line_above("Hello \xC9", eighty_columns),
            "\x1b[2A\r\x1b[JHello \u2554\r\nBanner\r\nStatus\r\n");
  // The block stays as drawn: nothing changed on the screen.
  EXPECT_EQ(renderer.update(state(), eighty_columns), "");
}

TEST_F(TerminalRendererTest, AForgottenBlockIsDrawnWholeBelowTheCursor) {
  TerminalRenderer renderer(ScreenText::kUtf8AsTyped);
  put_text(24, 0, "Status");
  renderer.update(state(), eighty_columns);
  renderer.forget();
  EXPECT_EQ(renderer.update(state(), eighty_columns), "\r\x1b[JStatus\r\n");
}

TEST_F(TerminalRendererTest, ColouredRowsKeepTheirColours) {
  // Written in light grey on black, drawn under a yellow-on-blue standard:
  // the grey on black is a colour of its own.
  put_text(24, 0, "Ok");
  state().standard_attribute = 0x1E;
  TerminalRenderer renderer(ScreenText::kUtf8AsTyped);
  EXPECT_EQ(renderer.update(state(), eighty_columns),
            "\r\x1b[J\x1b[0;37;40mOk\x1b[0m\r\n");
}

TEST_F(TerminalRendererTest, PlainRowsAreTheWrittenRowsInRowOrder) {
  for (const ScreenText text : kForms) {
    SCOPED_TRACE(static_cast<int>(text));
    reset_state();
    EXPECT_EQ(plain_rows(state(), text), "");
    put_text(24, 0, "Status   ");
    put_text(0, 2, "Proc");
    put_text(23, 0, "\xC9\xCD");
    EXPECT_EQ(plain_rows(state(), text), "  Proc\n\u2554\u2550\nStatus\n");
  }
  // A name in UTF-8 as typed, or as code page 437 characters.
  reset_state();
  put_text(24, 0, "CAF\xC3\xA9.DBF");
  EXPECT_EQ(plain_rows(state(), ScreenText::kUtf8AsTyped), "CAF\xC3\xA9.DBF\n");
  EXPECT_EQ(plain_rows(state(), ScreenText::kCodePage437),
            "CAF\u251C\u2310.DBF\n");
}

}  // namespace
}  // namespace strux::console
