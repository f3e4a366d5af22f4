#include "console/screen_rows.h"

#include <cstring>
#include <span>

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

// A character that a run of cells holds in UTF-8: its code and the number
// of cells its bytes take, 0 when the bytes there form no character.
struct Utf8Character {
  char32_t code = 0;
  size_t length = 0;
};

// The character whose UTF-8 form starts at cells[at] and ends before
// cells[end]. Only the shortest form of a character counts, and no
// surrogate or code beyond U+10FFFF: the bytes of such a form are bytes of
// the PC character set as any others.
Utf8Character utf8_at(const std::vector<Cell>& cells, size_t at, size_t end) {
  const uint8_t lead = cells[at].character;
  size_t length = 0;
  char32_t code = 0;
  // The range of the byte after the lead byte; every later one is 80-BF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // shorter forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // shorter forms
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {};
  }
  if (end - at < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const Cell& cell = cells[at + i];
    if (cell.character < low || cell.character > high ||
        cell.attribute != cells[at].attribute) {
      return {};
    }
    low = 0x80;
    high = 0xBF;
    code = code << 6 | (cell.character & 0x3F);
  }
  return {code, length};
}

struct CodeRange {
  char32_t first;
  char32_t last;
};

bool in_ranges(char32_t code, std::span<const CodeRange> ranges) {
  for (const CodeRange& range : ranges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

// Characters that would not show as themselves: the C1 control codes, which
// a terminal may obey, and the invisible format characters (the byte-order
// mark, the soft hyphen, zero-width characters, direction marks and
// overrides), which would hide bytes of a name or reorder what is shown.
constexpr CodeRange kNotShownAsThemselves[] = {
    {0x0080, 0x009F}, {0x00AD, 0x00AD},   {0x061C, 0x061C}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E},   {0x2060, 0x206F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
};
// Combining marks, which take no column of their own.
constexpr CodeRange kCombining[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};
// The wide characters of East Asian scripts (and pictographs), which take
// two columns.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int columns_of(char32_t code) {
  if (in_ranges(code, kCombining)) return 0;
  return in_ranges(code, kWide) ? 2 : 1;
}

// Printable ASCII, most of any row, is itself in either form.
bool is_printable_ascii(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Appends the character that starts at cells[at], as `text` shows it, adds
// the terminal columns it takes to `*columns`, and gives the number of cells
// it took.
size_t append_character(std::string& out, const std::vector<Cell>& cells,
                        size_t at, size_t end, ScreenText text, int* columns) {
  if (is_printable_ascii(cells[at].character)) {
    out += static_cast<char>(cells[at].character);
    *columns += 1;
    return 1;
  }
  if (text == ScreenText::kUtf8AsTyped) {
    const Utf8Character character = utf8_at(cells, at, end);
    if (character.length > 0 &&
        !in_ranges(character.code, kNotShownAsThemselves)) {
      for (size_t i = at; i < at + character.length; ++i) {
        out += static_cast<char>(cells[i].character);
      }
      *columns += columns_of(character.code);
      return character.length;
    }
  }
  out += cp437_utf8(cells[at].character);
  *columns += 1;
  return 1;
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

namespace {

// Whether any of the `size` bytes at `bytes` differs from zero, taken eight
// at a time.
bool any_byte_set(const uint8_t* bytes, size_t size) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    seen |= word;
  }
  for (; i < size; ++i) seen |= bytes[i];
  return seen != 0;
}

}  // namespace

bool row_written(const ConsoleState& screen, uint16_t row) {
  constexpr size_t kSegment = 65536;
  // A row's cells run on from the end of the segment at its start, as
  // row_cells reads them.
  const size_t start =
      static_cast<uint16_t>(screen.page_offset + row * screen.row_width());
  const size_t size = size_t(screen.columns) * 2;
  if (size >= kSegment) return any_byte_set(screen.video, kSegment);
  if (start + size <= kSegment) {
    return any_byte_set(screen.video + start, size);
  }
  return any_byte_set(screen.video + start, kSegment - start) ||
         any_byte_set(screen.video, start + size - kSegment);
}

std::string plain_line(const std::vector<Cell>& cells, ScreenText text) {
  size_t end = cells.size();
  while (end > 0 && is_blank(cells[end - 1])) --end;
  std::string line;
  line.reserve(end);
  int columns = 0;
  for (size_t i = 0; i < end;) {
    if (is_printable_ascii(cells[i].character)) {
      line += static_cast<char>(cells[i++].character);
      continue;
    }
    i += append_character(line, cells, i, end, text, &columns);
  }
  return line;
}

std::string terminal_line(const std::vector<Cell>& cells,
                          uint8_t standard_attribute, ScreenText text,
                          int* width) {
  size_t end = cells.size();
  while (end > 0 && is_blank(cells[end - 1]) &&
         style_of(cells[end - 1], standard_attribute).background < 0 &&
         !style_of(cells[end - 1], standard_attribute).blink) {
    --end;
  }
  std::string line;
  Style current;
  int columns = 0;
  for (size_t i = 0; i < end;) {
    const Style style = style_of(cells[i], standard_attribute);
    if (!(style == current)) {
      append_style(line, style);
      current = style;
    }
    i += append_character(line, cells, i, end, text, &columns);
  }
  if (!(current == Style{})) line += "\x1b[0m";
  *width = columns;
  return line;
}

}  // namespace strux::console
