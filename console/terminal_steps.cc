/*
 * Takes terminal bytes apart into steps and carries those out as console calls. terminal_steps
 * keeps nothing between calls, so a sequence cut off at the end of its bytes is lost.
 * StepPerformer::perform runs the steps in order and carries two facts on, even into the next
 * call: how far the last cursor-up went, for the erase that follows it, and whether text ended by
 * wrapping, for the line feed that follows it.
 */
#include "console/terminal_steps.h"

#include <string>
#include <string_view>
#include <vector>

namespace strux::console {
namespace {

// ANSI colour numbers (red = 1, blue = 4) as the PC's (blue = 1, red = 4).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute that a colour sequence's parameters ask for.
uint8_t attribute_of(const std::vector<int>& parameters,
                     uint8_t default_attribute) {
  // Each sequence starts from the default, not from the colours in force. With default 0x07, the
  // parameters 0;5;31;44 give 0x07, 0x87, 0x84 and then 0x94.
  uint8_t attribute = default_attribute;
  for (const int parameter : parameters) {
    if (parameter == 0) {
      attribute = default_attribute;
    } else if (parameter == 5) {
      attribute |= 0x80;
    } else if (parameter >= 30 && parameter <= 37) {
      attribute =
          static_cast<uint8_t>((attribute & 0xF0) | kPcColour[parameter - 30]);
    } else if (parameter >= 90 && parameter <= 97) {
      attribute = static_cast<uint8_t>((attribute & 0xF0) | 0x08 |
                                       kPcColour[parameter - 90]);
    } else if (parameter >= 40 && parameter <= 47) {
      // The mask keeps blink and the foreground; the shift binds tighter than the bitwise or.
      attribute = static_cast<uint8_t>((attribute & 0x8F) |
                                       kPcColour[parameter - 40] << 4);
    }
  }
  return attribute;
}

}  // namespace

std::vector<TerminalStep> terminal_steps(std::string_view bytes,
                                         uint8_t default_attribute) {
  std::vector<TerminalStep> steps;
  std::string text;
  const auto end_text = [&] {
    if (text.empty()) return;
    steps.push_back({TerminalStep::Kind::kText, std::move(text)});
    // A moved-from string has no promised content, so it is emptied before more text is gathered.
    text.clear();
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const char byte = bytes[i++];
    if (byte == '\r' || byte == '\n') {
      end_text();
      steps.push_back({byte == '\r' ? TerminalStep::Kind::kReturn
                                    : TerminalStep::Kind::kLineFeed});
      continue;
    }
    if (byte != '\x1b') {
      text += byte;
      continue;
    }
    end_text();
    if (i >= bytes.size() || bytes[i] != '[') continue;
    // A control sequence: numbers split by ';', then its final byte.
    ++i;
    std::vector<int> parameters;
    // -1 means no digit seen yet, which tells a missing number from a written 0: ";5" gives 0 and
    // 5.
    int number = -1;
    while (i < bytes.size() &&
           ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        parameters.push_back(number < 0 ? 0 : number);
        number = -1;
      } else if (number < 100000) {
        // Digits stop counting once the number reaches 100000, so it stays at or below 999999 and
        // cannot overflow.
        number = (number < 0 ? 0 : number * 10) + (bytes[i] - '0');
      }
      ++i;
    }
    if (number >= 0) parameters.push_back(number);
    if (i >= bytes.size()) break;
    const char final_byte = bytes[i++];
    if (final_byte == 'A') {
      const int lines =
          parameters.empty() || parameters[0] == 0 ? 1 : parameters[0];
      steps.push_back({TerminalStep::Kind::kCursorUp, {}, lines});
    } else if (final_byte == 'J' &&
               (parameters.empty() || parameters[0] == 0)) {
      steps.push_back({TerminalStep::Kind::kEraseBelow});
    } else if (final_byte == 'm') {
      steps.push_back({TerminalStep::Kind::kColours,
                       {},
                       0,
                       attribute_of(parameters, default_attribute)});
    }
  }
  end_text();
  return steps;
}

void StepPerformer::perform(std::string_view bytes, ConsoleCalls& console) {
  for (const TerminalStep& step : terminal_steps(bytes, default_attribute_)) {
    ConsolePlace place;
    switch (step.kind) {
      case TerminalStep::Kind::kText:
        console.write_text(step.text);
        // Text steps are never empty, so column 0 after one means the text filled its line: 80
        // characters from column 0 on 80 columns leave the cursor on the next row already.
        wrapped_at_edge_ = console.where(&place) && place.column == 0;
        break;
      case TerminalStep::Kind::kLineFeed:
        // After such a wrap the line feed is already done; another would leave a blank row between
        // two full ones.
        if (!wrapped_at_edge_) console.new_line();
        wrapped_at_edge_ = false;
        break;
      case TerminalStep::Kind::kReturn:
        // wrapped_at_edge_ is left alone, because the renderer ends a row with a return and then a
        // line feed, which still has to see it.
        if (console.where(&place)) console.move_to(0, place.row);
        break;
      case TerminalStep::Kind::kCursorUp:
        if (console.where(&place)) {
          console.move_to(place.column,
                          place.row > step.count ? place.row - step.count : 0);
        }
        lines_up_ = step.count;
        wrapped_at_edge_ = false;
        break;
      case TerminalStep::Kind::kEraseBelow:
        if (console.where(&place)) {
          // Reaches down to where the climb began, even below the window: from row 10 after 3
          // lines up, with the window ending at row 11, rows 10 to 13 are blanked, 4 * 80 = 320
          // cells from column 0.
          int last_row = place.row + lines_up_;
          if (last_row < place.window_bottom) last_row = place.window_bottom;
          if (last_row >= place.height) last_row = place.height - 1;
          const int cells =
              (last_row - place.row + 1) * place.width - place.column;
          if (cells > 0) {
            console.blank(place.column, place.row, cells, default_attribute_);
          }
        }
        // Used once: an erase with no new cursor-up before it reaches only to the window's bottom,
        // or its own row if that is lower.
        lines_up_ = 0;
        break;
      case TerminalStep::Kind::kColours:
        console.set_attribute(step.attribute);
        break;
    }
  }
}

}  // namespace strux::console
