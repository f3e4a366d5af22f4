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

// How the bytes of the screen are shown.
enum class ScreenText {
  // Every byte as the character code page 437 draws for it: the bytes of a
  // name are characters of that code page (Windows).
  kCodePage437,
  // Bytes that form UTF-8 are written as they are, so that a name shows as
  // the user typed it: its bytes are the user's own (Linux). Every other
  // byte, and each byte of a character that would not show as itself (a C1
  // control code, an invisible format character such as the byte-order
  // mark), as its code page 437 character. The bytes of one character share
  // one attribute.
  kUtf8AsTyped,
};

// The form of the system built for (posix_terminal.cc, windows_terminal.cc).
ScreenText system_screen_text();

// A row counts as written once any of its bytes differs from the zero bytes
// video memory starts with.
bool row_written(const std::vector<Cell>& cells);
// The same of a row of the displayed page, read in video memory itself: a
// screen whose rows are mostly never written (every plain run's end) is
// checked without copying out a single row.
bool row_written(const ConsoleState& screen, uint16_t row);

// The row as plain text: its characters in UTF-8, shown as `text` says,
// trailing blanks removed, attributes left out.
std::string plain_line(const std::vector<Cell>& cells, ScreenText text);

// The row for a colour terminal: the colours of the standard attribute are
// the terminal's own default colours, others are ANSI colours; the line
// starts and ends in the default colours. Trailing blanks that show only the
// default background are left out. The characters are shown as `text`
// says; `*width` is the number of terminal columns the line takes.
std::string terminal_line(const std::vector<Cell>& cells,
                          uint8_t standard_attribute, ScreenText text,
                          int* width);

}  // namespace strux::console

#endif  // STRUX_CONSOLE_SCREEN_ROWS_H_
