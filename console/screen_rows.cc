#include "console/screen_rows.h"

#include "console/cp437.h"

namespace strux::console {
namespace {

bool is_blank(const Cell& cell) {
  return cell.character == ' ' || cell.character == 0;
}

bool never_written(const Cell& cell) {
  return cell.character == 0 && cell.attribute == 0;
}

// The PC's colour numbers (blue = 1, red = 4) in ANSI order (red = 1,
// blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell's colours differ from the standard attribute: -1 where they are
// the same, so the terminal's default colour stands in.
struct Style {
  int foreground = -1;
  int background = -1;
  bool blink = false;
  bool operator==(const Style&) const = default;
};

Style style_of(const Cell& cell, uint8_t standard) {
  Style style;
  if (never_written(cell)) return style;
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  if (foreground != (standard & 0x0F)) style.foreground = foreground;
  if (background != ((standard >> 4) & 0x07)) style.background = background;
  style.blink = (cell.attribute & 0x80) != 0 && (standard & 0x80) == 0;
  return style;
}

void append_style(std::string& out, const Style& style) {
  out += "\x1b[0";
  if (style.foreground >= 0) {
    const int base = style.foreground < 8 ? 30 : 90;
    out += ';';
    out += std::to_string(base + kAnsiColour[style.foreground & 7]);
  }
  if (style.background >= 0) {
    out += ';';
    out += std::to_string(40 + kAnsiColour[style.background]);
  }
  if (style.blink) out += ";5";
  out += 'm';
}

}  // namespace

std::vector<Cell> row_cells(const ConsoleState& screen, uint16_t row) {
  std::vector<Cell> cells(screen.columns);
  uint16_t offset =
      static_cast<uint16_t>(screen.page_offset + row * screen.row_width());
  for (Cell& cell : cells) {
    cell.character = screen.video[offset];
    cell.attribute = screen.video[static_cast<uint16_t>(offset + 1)];
    offset = static_cast<uint16_t>(offset + 2);
  }
  return cells;
}

bool row_written(const std::vector<Cell>& cells) {
  for (const Cell& cell : cells) {
    if (!never_written(cell)) return true;
  }
  return false;
}

std::string plain_line(const std::vector<Cell>& cells) {
  size_t end = cells.size();
  while (end > 0 && is_blank(cells[end - 1])) --end;
  std::string line;
  for (size_t i = 0; i < end; ++i) line += cp437_utf8(cells[i].character);
  return line;
}

std::string terminal_line(const std::vector<Cell>& cells,
                          uint8_t standard_attribute, int* width) {
  size_t end = cells.size();
  while (end > 0 && is_blank(cells[end - 1]) &&
         style_of(cells[end - 1], standard_attribute).background < 0 &&
         !style_of(cells[end - 1], standard_attribute).blink) {
    --end;
  }
  std::string line;
  Style current;
  for (size_t i = 0; i < end; ++i) {
    const Style style = style_of(cells[i], standard_attribute);
    if (!(style == current)) {
      append_style(line, style);
      current = style;
    }
    line += cp437_utf8(cells[i].character);
  }
  if (!(current == Style{})) line += "\x1b[0m";
  *width = static_cast<int>(end);
  return line;
}

}  // namespace strux::console
