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
  TerminalRenderer renderer;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.line);
    if (step.row >= 0) put_text(uint16_t(step.row), step.column, step.text);
    EXPECT_EQ(renderer.update(state(), step.columns), step.bytes);
  }
}

TEST_F(TerminalRendererTest, TheWidthIsAskedOnlyWhenLinesAreErased) {
  TerminalRenderer renderer;
  put_text(24, 0, "Status");
  renderer.update(state(), eighty_columns);
  const int asked = columns_asked;
  EXPECT_EQ(renderer.update(state(), eighty_columns), "");
  EXPECT_EQ(columns_asked, asked);
}

TEST_F(TerminalRendererTest, AConsoleLineGoesAboveTheBlock) {
  TerminalRenderer renderer;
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
  TerminalRenderer renderer;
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
  TerminalRenderer renderer;
  EXPECT_EQ(renderer.update(state(), eighty_columns),
            "\r\x1b[J\x1b[0;37;40mOk\x1b[0m\r\n");
}

TEST_F(TerminalRendererTest, PlainRowsAreTheWrittenRowsInRowOrder) {
  EXPECT_EQ(plain_rows(state()), "");
  put_text(24, 0, "Status   ");
  put_text(0, 2, "Proc");
  put_text(23, 0, "\xC9\xCD");
  EXPECT_EQ(plain_rows(state()), "  Proc\n\u2554\u2550\nStatus\n");
}

}  // namespace
}  // namespace strux::console
