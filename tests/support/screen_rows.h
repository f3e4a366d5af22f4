// Reading the screen back in tests: the characters of a row as video memory
// holds them (one PC byte a cell), or as the user sees it in plain form.
#ifndef STRUX_TESTS_SUPPORT_SCREEN_ROWS_H_
#define STRUX_TESTS_SUPPORT_SCREEN_ROWS_H_

#include <string>

#include "console/console.h"
#include "console/screen_rows.h"

namespace strux::test_support {

// The characters of `count` cells of screen row `row` from column `from`,
// blanks kept.
inline std::string row_characters(int row, int from = 0, int count = -1) {
  const console::ConsoleState& screen = console::state();
  if (count < 0) count = screen.columns - from;
  std::string text;
  const uint8_t* cell =
      screen.video + screen.page_offset + row * screen.row_width();
  for (int column = from; column < from + count; ++column) {
    text += static_cast<char>(cell[2 * column]);
  }
  return text;
}

// The characters of the whole row, trailing blanks removed.
inline std::string row_text(int row) {
  std::string text = row_characters(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The row as plain output shows it on this system: UTF-8, trailing blanks
// removed.
inline std::string row_as_seen(int row) {
  return console::plain_line(
      console::row_cells(console::state(), static_cast<uint16_t>(row)),
      console::system_screen_text());
}

}  // namespace strux::test_support

#endif  // STRUX_TESTS_SUPPORT_SCREEN_ROWS_H_
