// The renderer's bytes carried out on a console that takes no control
// sequences: the steps they are taken apart into, and what a console that
// wraps at once (as the Windows console does without virtual-terminal
// processing) shows after them, with no console anywhere.
#include "console/terminal_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_rows.h"
#include "console/terminal_renderer.h"

namespace strux::console {
namespace {

using Kind = TerminalStep::Kind;

TerminalStep text(const std::string& utf8) { return {Kind::kText, utf8}; }
TerminalStep up(int lines) { return {Kind::kCursorUp, {}, lines}; }
TerminalStep colours(uint8_t attribute) {
  return {Kind::kColours, {}, 0, attribute};
}
const TerminalStep kReturn{Kind::kReturn};
const TerminalStep kLineFeed{Kind::kLineFeed};
const TerminalStep kErase{Kind::kEraseBelow};

TEST(TerminalStepsTest, TheRenderersSequencesBecomeSteps) {
  const struct {
    int line;
    std::string bytes;
    uint8_t default_attribute;
    std::vector<TerminalStep> steps;
  } cases[] = {
      {__LINE__, "\x1b[3A\r\x1b[J", 7, {up(3), kReturn, kErase}},
      {__LINE__, "\r\x1b[J", 7, {kReturn, kErase}},
      {__LINE__, "a\r\nb", 7, {text("a"), kReturn, kLineFeed, text("b")}},
      // Bright yellow on blue, then back to the console's own colours.
      {__LINE__,
       "\x1b[0;93;44mHi\x1b[0m",
       7,
       {colours(0x1E), text("Hi"), colours(0x07)}},
      // A colour given alone keeps the default of the other.
      {__LINE__, "\x1b[0;31mR", 0x17, {colours(0x14), text("R")}},
      {__LINE__, "\x1b[0;5mB", 7, {colours(0x87), text("B")}},
      {__LINE__, "\x1b[0;37;40mS", 0x1E, {colours(0x07), text("S")}},
      {__LINE__, "\x1b[m", 0x1E, {colours(0x1E)}},
      // A character of several bytes stays whole.
      {__LINE__,
       "\xe2\x95\x94\xe2\x95\x90",
       7,
       {text("\xe2\x95\x94\xe2\x95\x90")}},
      // Sequences the renderer never writes are dropped, and so is a
      // sequence cut off at the end.
      {__LINE__,
       "a\x1b[2Jb\x1b[Hc\x1b[1",
       7,
       {text("a"), text("b"), text("c")}},
      {__LINE__, "\x1b[A", 7, {up(1)}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(terminal_steps(row.bytes, row.default_attribute), row.steps);
  }
}

// With the console's own colours as the standard attribute, the colours a
// row is drawn in are its cells' attributes again.
TEST(TerminalStepsTest, ColoursComeBackAsTheCellsAttributes) {
  for (const uint8_t standard : {0x07, 0x1E, 0x70, 0x4F}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      SCOPED_TRACE(testing::Message() << "standard " << int(standard)
                                      << ", attribute " << attribute);
      const std::vector<Cell> cells{{'x', static_cast<uint8_t>(attribute)}};
      int width = 0;
      const std::vector<TerminalStep> steps = terminal_steps(
          terminal_line(cells, standard, ScreenText::kCodePage437, &width),
          standard);
      uint8_t shown = standard;
      for (const TerminalStep& step : steps) {
        if (step.kind == Kind::kColours) shown = step.attribute;
        if (step.kind == Kind::kText) break;
      }
      EXPECT_EQ(shown, attribute);
    }
  }
}

// A console buffer that wraps text at its last column at once and scrolls
// at its bottom, as the Windows console does.
class WrappingConsole : public ConsoleCalls {
 public:
  WrappingConsole(int width, int height)
      : width_(width),
        height_(height),
        cells_(size_t(height), std::vector<Shown>(size_t(width))) {}

  void write_text(std::string_view utf8) override {
    for (size_t i = 0; i < utf8.size();) {
      size_t length = 1;
      const auto lead = static_cast<uint8_t>(utf8[i]);
      if (lead >= 0xE0) {
        length = 3;
      } else if (lead >= 0xC0) {
        length = 2;
      }
      cells_[size_t(row_)][size_t(column_)] = {
          std::string(utf8.substr(i, length)), attribute_};
      i += length;
      if (++column_ == width_) new_line();
    }
  }
  void new_line() override {
    column_ = 0;
    if (row_ + 1 < height_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(size_t(width_));
  }
  bool where(ConsolePlace* place) override {
    *place = {column_, row_, width_, height_, height_ - 1};
    return true;
  }
  void move_to(int column, int row) override {
    column_ = column;
    row_ = row;
  }
  void blank(int column, int row, int count, uint8_t attribute) override {
    for (int cell = row * width_ + column; count > 0 && cell < width_ * height_;
         ++cell, --count) {
      cells_[size_t(cell / width_)][size_t(cell % width_)] = {" ", attribute};
    }
  }
  void set_attribute(uint8_t attribute) override { attribute_ = attribute; }

  // The rows' text, trailing blanks and trailing empty rows left out.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::vector<Shown>& row : cells_) {
      std::string line;
      for (const Shown& cell : row) line += cell.text;
      line.erase(line.find_last_not_of(' ') + 1);
      out.push_back(line);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  uint8_t attribute_at(int column, int row) const {
    return cells_[size_t(row)][size_t(column)].attribute;
  }
  int row() const { return row_; }

 private:
  struct Shown {
    std::string text = " ";
    uint8_t attribute = 0x07;
  };
  int width_;
  int height_;
  std::vector<std::vector<Shown>> cells_;
  int column_ = 0;
  int row_ = 0;
  uint8_t attribute_ = 0x07;
};

int console_width = 80;
int width_of_console() { return console_width; }

class StepPerformerTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    console_width = 80;
  }
  void TearDown() override { reset_state(); }

  void draw() {
    performer_.perform(renderer_.update(state(), width_of_console), console_);
  }
  void line(const std::string& text) {
    performer_.perform(renderer_.line_above(text, width_of_console), console_);
  }

  // The steps are the Windows console's, whose names are code page 437.
  TerminalRenderer renderer_{ScreenText::kCodePage437};
  StepPerformer performer_{0x07};
  WrappingConsole console_{80, 25};
};

TEST_F(StepPerformerTest, RowsAreABlockBelowTheLinesUpdatedInPlace) {
  line("Syntax: probe");
  put_text(23, 0, "Banner");
  put_text(24, 0, "Processing line: 1");
  draw();
  EXPECT_EQ(console_.lines(),
            (std::vector<std::string>{"Syntax: probe", "Banner",
                                      "Processing line: 1"}));
  EXPECT_EQ(console_.row(), 3);

  clear_row(24);
  put_text(24, 0, "Processing line: 2");
  draw();
  EXPECT_EQ(console_.lines(),
            (std::vector<std::string>{"Syntax: probe", "Banner",
                                      "Processing line: 2"}));
  EXPECT_EQ(console_.row(), 3);

  line("Note");
  EXPECT_EQ(console_.lines(),
            (std::vector<std::string>{"Syntax: probe", "Note", "Banner",
                                      "Processing line: 2"}));
  EXPECT_EQ(console_.row(), 4);
}

// Rows wider than the console take several lines, and a row exactly as
// wide as the console takes one: the console has gone to the next line
// after its last character already, and the line feed after it is not a
// second one.
TEST_F(StepPerformerTest, RowsWiderThanTheConsoleWrapAndStillUpdate) {
  console_width = 40;
  WrappingConsole narrow(40, 25);
  const auto draw_narrow = [&] {
    performer_.perform(renderer_.update(state(), width_of_console), narrow);
  };
  const std::string a(60, 'a'), b(40, 'b'), c(80, 'c');
  put_text(23, 0, a);
  put_text(24, 0, "first");
  draw_narrow();
  EXPECT_EQ(narrow.lines(),
            (std::vector<std::string>{a.substr(0, 40), a.substr(40), "first"}));
  EXPECT_EQ(narrow.row(), 3);

  clear_row(23);
  put_text(23, 0, b);
  clear_row(24);
  put_text(24, 0, "second");
  draw_narrow();
  EXPECT_EQ(narrow.lines(), (std::vector<std::string>{b, "second"}));
  EXPECT_EQ(narrow.row(), 2);

  clear_row(23);
  put_text(23, 0, c);
  put_text(24, 0, "third ");
  draw_narrow();
  EXPECT_EQ(narrow.lines(),
            (std::vector<std::string>{c.substr(0, 40), c.substr(40), "third"}));
  EXPECT_EQ(narrow.row(), 3);

  clear_row(23);
  put_text(23, 0, "short");
  draw_narrow();
  EXPECT_EQ(narrow.lines(), (std::vector<std::string>{"short", "third"}));
  EXPECT_EQ(narrow.row(), 2);
}

TEST_F(StepPerformerTest, ABlockAtTheBottomOfAFullBufferStillUpdates) {
  WrappingConsole small(80, 4);
  const auto perform = [&](const std::string& bytes) {
    performer_.perform(bytes, small);
  };
  for (const char* text : {"1", "2", "3", "4", "5"}) {
    perform(renderer_.line_above(text, width_of_console));
  }
  put_text(23, 0, "Banner");
  put_text(24, 0, "Working");
  perform(renderer_.update(state(), width_of_console));
  EXPECT_EQ(small.lines(),
            (std::vector<std::string>{"5", "Banner", "Working"}));
  clear_row(24);
  put_text(24, 0, "Done");
  perform(renderer_.update(state(), width_of_console));
  EXPECT_EQ(small.lines(), (std::vector<std::string>{"5", "Banner", "Done"}));
  EXPECT_EQ(small.row(), 3);
}

TEST_F(StepPerformerTest, CellsShowInTheirAttributesAndBlanksInTheDefault) {
  ConsoleState& screen = state();
  put_text(24, 0, "Hi there");
  // "Hi" in yellow on blue.
  const uint16_t at = static_cast<uint16_t>(24 * screen.row_width());
  screen.video[at + 1] = 0x1E;
  screen.video[at + 3] = 0x1E;
  draw();
  EXPECT_EQ(console_.lines(), (std::vector<std::string>{"Hi there"}));
  EXPECT_EQ(console_.attribute_at(0, 0), 0x1E);
  EXPECT_EQ(console_.attribute_at(1, 0), 0x1E);
  EXPECT_EQ(console_.attribute_at(2, 0), 0x07);
  EXPECT_EQ(console_.attribute_at(3, 0), 0x07);
  // The update that follows erases in the default colours and writes on in
  // them.
  clear_row(24);
  put_text(24, 0, "Bye");
  draw();
  EXPECT_EQ(console_.lines(), (std::vector<std::string>{"Bye"}));
  EXPECT_EQ(console_.attribute_at(0, 0), 0x07);
  EXPECT_EQ(console_.attribute_at(5, 0), 0x07);
}

}  // namespace
}  // namespace strux::console
