// The screen as the user sees it, row by row, read from video memory: the
// lines both output forms draw.
#ifndef STRUX_CONSOLE_SCREEN_ROWS_H_
#define STRUX_CONSOLE_SCREEN_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace strux::console {

struct Cell {
  uint8_t character = 0;
  uint8_t attribute = 0;
};

// The cells of a row of the displayed page.
std::vector<Cell> row_cells(const ConsoleState& screen, uint16_t row);

// A row counts as written once any of its bytes differs from the zero bytes
// video memory starts with.
bool row_written(const std::vector<Cell>& cells);

// The row as plain text: its characters in UTF-8, trailing blanks removed,
// attributes left out.
std::string plain_line(const std::vector<Cell>& cells);

// The row for a colour terminal: the colours of the standard attribute are
// the terminal's own default colours, others are ANSI colours; the line
// starts and ends in the default colours. Trailing blanks that show only the
// default background are left out. `*width` is the number of terminal
// columns the line takes.
std::string terminal_line(const std::vector<Cell>& cells,
                          uint8_t standard_attribute, int* width);

}  // namespace strux::console

#endif  // STRUX_CONSOLE_SCREEN_ROWS_H_
