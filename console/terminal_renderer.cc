/*
 * Builds the bytes that keep a block of drawn rows in step with video memory; nothing here writes
 * them out. update and line_above both climb to a row of the block, erase from there down and
 * append rows again. They share drawn_, which has to match what the terminal shows, because the
 * climb is counted from it: the returned bytes must be written in the order of the calls.
 * plain_rows stands apart and keeps no state.
 */
#include "console/terminal_renderer.h"

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/screen_rows.h"

namespace strux::console {
namespace {

// The terminal lines a drawn row takes, wrapped at the terminal's width.
int terminal_lines(int width, int columns) {
  // Rounds up: a row 100 wide on 80 columns takes (100 + 79) / 80 = 2 lines. An empty row still
  // takes one.
  return width <= columns ? 1 : (width + columns - 1) / columns;
}

}  // namespace

std::vector<TerminalRenderer::DrawnRow> TerminalRenderer::block_of(
    const ConsoleState& screen) const {
  std::vector<DrawnRow> block;
  for (uint16_t row = 0; row < screen.rows; ++row) {
    if (!row_written(screen, row)) continue;
    const std::vector<Cell> cells = row_cells(screen, row);
    DrawnRow drawn_row{row, {}, 0};
    drawn_row.text = terminal_line(cells, screen.standard_attribute, text_,
                                   &drawn_row.width);
    block.push_back(std::move(drawn_row));
  }
  return block;
}

// Moves the cursor from below the block up to the start of its line
// `from` and clears the screen from there down.
void TerminalRenderer::append_erase_from(std::string& out, size_t from,
                                         Columns columns) const {
  const int width = columns();
  int up = 0;
  for (size_t i = from; i < drawn_.size(); ++i) {
    up += terminal_lines(drawn_[i].width, width);
  }
  // Terminals take a count of 0 as 1, so the sequence is left out when there is nothing to climb;
  // the cursor would otherwise land on a console line.
  if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
  out += "\r\x1b[J";
}

void TerminalRenderer::append_rows_from(std::string& out,
                                        const std::vector<DrawnRow>& block,
                                        size_t from) {
  for (size_t i = from; i < block.size(); ++i) {
    out += block[i].text;
    out += "\r\n";
  }
}

std::string TerminalRenderer::update(const ConsoleState& screen,
                                     Columns columns) {
  std::vector<DrawnRow> block = block_of(screen);
  size_t first = 0;
  while (first < block.size() && first < drawn_.size() &&
         block[first] == drawn_[first]) {
    ++first;
  }
  // Both ends must be reached: a block that only lost its last rows matches all the way, yet those
  // rows still have to be erased.
  if (first == block.size() && first == drawn_.size()) return {};
  std::string out;
  append_erase_from(out, first, columns);
  append_rows_from(out, block, first);
  // Replaced only now, since the erase above measures the old rows.
  drawn_ = std::move(block);
  return out;
}

std::string TerminalRenderer::line_above(std::string_view text,
                                         Columns columns) const {
  std::string out;
  append_erase_from(out, 0, columns);
  append_cp437(out, text);
  out += "\r\n";
  // The rows as last drawn, not as video memory has them now, so the next update still finds what
  // changed.
  append_rows_from(out, drawn_, 0);
  return out;
}

std::string plain_rows(const ConsoleState& screen, ScreenText text) {
  std::string out;
  for (uint16_t row = 0; row < screen.rows; ++row) {
    if (!row_written(screen, row)) continue;
    out += plain_line(row_cells(screen, row), text);
    out += '\n';
  }
  return out;
}

}  // namespace strux::console
