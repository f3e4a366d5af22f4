// Drawing video memory to the user, as bytes: pure, no terminal needed.
//
// Terminal form: the written rows are a block of lines below the console
// lines. Each update compares the rows with what was drawn last and redraws
// the block from the first line that changed; the cursor rests on the line
// below the block. Plain form: each written row as one line, in row order,
// trailing blanks removed. Both show the screen's bytes in one of the forms
// of ScreenText (screen_rows.h); console lines are shown in code page 437.
#ifndef STRUX_CONSOLE_TERMINAL_RENDERER_H_
#define STRUX_CONSOLE_TERMINAL_RENDERER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_rows.h"

namespace strux::console {

class TerminalRenderer {
 public:
  // The width of the terminal in columns, asked only when lines already
  // drawn are to be erased (they may have wrapped).
  using Columns = int (*)();

  // Shows the screen's bytes as `text` says.
  explicit TerminalRenderer(ScreenText text) : text_(text) {}

  // The bytes that bring a terminal showing the last drawn block up to date
  // with the written rows of `screen`, in one piece; empty when no row
  // changed. What they draw becomes the last drawn block.
  std::string update(const ConsoleState& screen, Columns columns);
  // The bytes that put a console line above the block: the block erased, the
  // line in the PC character set translated, the block drawn again below it.
  std::string line_above(std::string_view text, Columns columns) const;
  // Nothing drawn: a new session starts below whatever the terminal shows.
  void forget() { drawn_.clear(); }

 private:
  // A row of the block as it was last drawn.
  struct DrawnRow {
    uint16_t row;
    std::string text;
    int width;
    bool operator==(const DrawnRow&) const = default;
  };

  std::vector<DrawnRow> block_of(const ConsoleState& screen) const;
  void append_erase_from(std::string& out, size_t from, Columns columns) const;
  static void append_rows_from(std::string& out,
                               const std::vector<DrawnRow>& block, size_t from);

  ScreenText text_;
  std::vector<DrawnRow> drawn_;
};

// The plain form's end of a run: each written row of `screen` as one line
// ending in '\n', in row order, trailing blanks removed, its bytes shown as
// `text` says.
std::string plain_rows(const ConsoleState& screen, ScreenText text);

}  // namespace strux::console

#endif  // STRUX_CONSOLE_TERMINAL_RENDERER_H_
