#include "extlib/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "extlib/families.h"
#include "platform/platform.h"

namespace strux::extlib {
namespace {

// The generator state of RANDOM: 1 at program start, never reset by a run.
uint32_t generator = 1;

constexpr uint32_t kMultiplier = 214013;  // 343FDh
constexpr uint32_t kIncrement = 2531011;  // 269EC3h

// Stores one cell. With the snow flag on, the store waits for the start of
// a retrace, so that the adapter is not reading video memory at the moment
// it changes, and keeps interrupts off from the wait to the store.
void store_word(console::ConsoleState& screen, uint16_t offset,
                uint8_t character, uint8_t attribute) {
  if (screen.snow) {
    console::disable_interrupts();
    while ((console::read_status_port() & 1) != 0) {
    }
    while ((console::read_status_port() & 1) == 0) {
    }
  }
  screen.video[offset] = character;
  screen.video[static_cast<uint16_t>(offset + 1)] = attribute;
  if (screen.snow) console::enable_interrupts();
}

constexpr FunctionEntry kScreenFunctions[] = {
    {"PRINT", PRINT},
    {"STANDARD", STANDARD},
    {"RANDOM", RANDOM},
};

// A block of blank cells in one attribute, made again only when a PRINT
// asks for another: the blanks after a status message, most of its row,
// are one copy of it.
struct BlankCells {
  int attribute = -1;
  uint8_t bytes[256];
};

const BlankCells& blank_cells(uint8_t attribute) {
  static BlankCells blanks;
  if (blanks.attribute != attribute) {
    for (std::size_t b = 0; b < sizeof blanks.bytes; b += 2) {
      blanks.bytes[b] = ' ';
      blanks.bytes[b + 1] = attribute;
    }
    blanks.attribute = attribute;
  }
  return blanks;
}

}  // namespace

void PRINT(Call& call) {
  console::ConsoleState& screen = console::state();
  uint8_t attribute = screen.standard_attribute;
  if (call.arg_count() >= 4) {
    const int16_t a = call.arg_int(4);
    if (a >= 0) attribute = static_cast<uint8_t>(a & 0xFF);
  }
  const std::string_view text = call.arg_text(3);
  const uint16_t count = call.arg_count() >= 5
                             ? static_cast<uint16_t>(call.arg_int(5))
                             : static_cast<uint16_t>(text.size());
  const int16_t column = call.arg_int(2);
  const int16_t row = call.arg_int(1);
  uint16_t offset = static_cast<uint16_t>(
      screen.page_offset + row * screen.row_width() + column * 2);
  const uint16_t last =
      static_cast<uint16_t>(screen.page_offset + screen.screen_size() - 2);

  // Without the snow wait, and unless the offset runs past the end of the
  // segment and on from its start, the cells up to the end of the screen
  // are written in one pass: the text up to its first NUL, then blanks.
  const uint32_t fitting = offset > last ? 0 : (last - offset) / 2u + 1u;
  const uint32_t cells = std::min<uint32_t>(count, fitting);
  if (!screen.snow &&
      (cells == count || uint32_t(offset) + 2u * cells < 0x10000u)) {
    uint8_t* cell = screen.video + offset;
    const std::size_t text_end = std::min(text.find('\0'), text.size());
    const uint32_t text_cells = std::min<uint32_t>(cells, uint32_t(text_end));
    uint32_t i = 0;
    for (; i < text_cells; ++i) {
      cell[2 * i] = static_cast<uint8_t>(text[i]);
      cell[2 * i + 1] = attribute;
    }
    // The blanks to the end of the count: one cell's two bytes, copied
    // along the row in whole blocks of cells.
    if (i < cells) {
      const BlankCells& blanks = blank_cells(attribute);
      constexpr uint32_t kBlockCells = sizeof blanks.bytes / 2;
      for (; i + kBlockCells <= cells; i += kBlockCells) {
        std::memcpy(cell + 2 * i, blanks.bytes, sizeof blanks.bytes);
      }
      std::memcpy(cell + 2 * i, blanks.bytes, 2 * std::size_t(cells - i));
    }
    return;
  }

  // The text ends at its first NUL, at the latest at its terminator; the
  // cells after it are blanks.
  size_t next = 0;
  bool text_ended = false;
  for (uint32_t cell = 0; cell < count; ++cell) {
    uint8_t character = ' ';
    if (!text_ended) {
      const uint8_t byte =
          next < text.size() ? static_cast<uint8_t>(text[next++]) : 0;
      if (byte == 0) {
        text_ended = true;
      } else {
        character = byte;
      }
    }
    if (offset > last) break;
    store_word(screen, offset, character, attribute);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void STANDARD(Call& call) {
  console::ConsoleState& screen = console::state();
  if (call.arg_count() == 1) {
    const uint16_t n = static_cast<uint16_t>(call.arg_int(1));
    screen.standard_foreground = static_cast<uint8_t>(n & 15);
    screen.standard_background = static_cast<uint8_t>((n >> 4) & 15);
  }
  screen.recompute_standard();
  call.return_integer(screen.standard_attribute);
}

void RANDOM(Call& call) {
  const uint8_t hundredths = platform::current().time().hundredths;
  const uint32_t upper = ((generator >> 16) + hundredths) & 0xFFFF;
  generator = (upper << 16) | (generator & 0xFFFF);
  generator = generator * kMultiplier + kIncrement;
  call.return_integer(static_cast<int32_t>((generator >> 16) & 0x7FFF));
}

void reset_screen_state() { generator = 1; }

std::span<const FunctionEntry> screen_functions() { return kScreenFunctions; }

}  // namespace strux::extlib
