// Video memory, the console state over it, the simulated status port, and
// the row output of the table store's reports.
#include <array>
#include <cstring>

#include "console/console.h"
#include "console/session.h"
#include "platform/platform.h"
#include "platform/static_layout.h"

namespace strux::console {
namespace {

// The whole video segment, so that any 16-bit offset addresses a byte of it.
// It starts zeroed, as all static memory does; until the state that hands
// out its address is asked for, nothing can have written it, and a reset
// then leaves its 64 KiB untouched (filling them would fault in every page).
// A run touches the start of it, one screen: on a page of its own, apart
// from the small objects of the process, which a page of it between them
// would spread over one page more.
STRUX_ZEROED_APART alignas(4096) std::array<uint8_t, 65536> video_memory{};
bool video_handed_out = false;

// The simulated 3DAh: bit 0 is 1 on one read in three, the first read
// included, as if the program starts in the middle of a retrace.
uint32_t port_reads = 0;
bool interrupt_flag = true;

ConsoleState initial_state() {
  ConsoleState initial;
  initial.video = video_memory.data();
  return initial;
}

ConsoleState console_state = initial_state();

// Stores one cell at a 16-bit offset of the video segment.
void store_cell(uint16_t offset, uint8_t character, uint8_t attribute) {
  video_handed_out = true;
  video_memory[offset] = character;
  video_memory[static_cast<uint16_t>(offset + 1)] = attribute;
}

uint16_t cell_offset(const ConsoleState& screen, uint16_t row,
                     uint16_t column) {
  return static_cast<uint16_t>(screen.page_offset + row * screen.row_width() +
                               column * 2);
}

}  // namespace

void ConsoleState::recompute_standard() {
  standard_attribute =
      static_cast<uint8_t>(standard_background * 16 + standard_foreground);
}

ConsoleState& state() {
  video_handed_out = true;
  return console_state;
}

void reset_state() {
  if (video_handed_out) video_memory.fill(0);
  video_handed_out = false;
  console_state = initial_state();
  port_reads = 0;
  interrupt_flag = true;
  forget_lines_written();
  platform::forget_ending_signal();
}

uint8_t read_status_port() { return (port_reads++ % 3 == 0) ? 0x01 : 0x00; }

uint32_t status_port_reads() { return port_reads; }

void disable_interrupts() { interrupt_flag = false; }
void enable_interrupts() { interrupt_flag = true; }
bool interrupts_enabled() { return interrupt_flag; }

void clear_row(uint16_t row) {
  const ConsoleState& screen = state();
  uint16_t offset = cell_offset(screen, row, 0);
  for (uint16_t column = 0; column < screen.columns; ++column) {
    store_cell(offset, ' ', screen.standard_attribute);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void put_text(uint16_t row, uint16_t column, std::string_view text) {
  const ConsoleState& screen = state();
  // Like screen output, text runs on into the next row and stops at the
  // last cell of the screen.
  const uint16_t last =
      static_cast<uint16_t>(screen.page_offset + screen.screen_size() - 2);
  uint16_t offset = cell_offset(screen, row, column);
  for (char character : text) {
    if (offset > last) break;
    store_cell(offset, static_cast<uint8_t>(character),
               screen.standard_attribute);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

}  // namespace strux::console
