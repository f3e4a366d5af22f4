// The renderer's bytes taken apart into the steps a console performs that
// takes no control sequences (one that only moves its cursor, writes text
// and sets its colours through calls): pure, no console needed.
//
// The renderer uses few sequences, and only these are understood: the
// cursor up n lines (ESC [ n A), the erase from the cursor to the end of the
// screen (ESC [ J), the colours (ESC [ 0 ; ... m), carriage return and line
// feed. Any other sequence is dropped.
#ifndef STRUX_CONSOLE_TERMINAL_STEPS_H_
#define STRUX_CONSOLE_TERMINAL_STEPS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strux::console {

struct TerminalStep {
  enum class Kind {
    kText,        // `text` (UTF-8) at the cursor, which moves on
    kCursorUp,    // `count` lines up, in the same column
    kReturn,      // to the start of the line
    kLineFeed,    // to the line below
    kEraseBelow,  // blanks from the cursor to the end of the screen
    kColours,     // text from here on in `attribute`
  };
  Kind kind;
  std::string text = {};
  int count = 0;
  uint8_t attribute = 0;
  bool operator==(const TerminalStep&) const = default;
};

// The steps of `bytes`. Colours come as PC attributes (foreground in bits
// 0-3, background in bits 4-6, blink in bit 7), the layout of a Windows
// console's attributes too: the default colours (ESC [ 0 m) are
// `default_attribute`, the console's own colours when the session started.
std::vector<TerminalStep> terminal_steps(std::string_view bytes,
                                         uint8_t default_attribute);

// Where a console's cursor is, and how big its screen buffer and window
// are; rows and columns from 0.
struct ConsolePlace {
  int column = 0;
  int row = 0;
  int width = 80;          // columns of the buffer, where text wraps
  int height = 25;         // rows of the buffer
  int window_bottom = 24;  // the last row of the buffer on show
};

// The calls of a console that takes no control sequences (on Windows, the
// console's cursor, fill and attribute calls).
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;
  // Text at the cursor, which moves on; past the last column the text goes
  // on at the start of the next line at once.
  virtual void write_text(std::string_view utf8) = 0;
  // The cursor to the start of the next line, the buffer scrolled at its
  // bottom.
  virtual void new_line() = 0;
  // False when the console cannot say.
  virtual bool where(ConsolePlace* place) = 0;
  virtual void move_to(int column, int row) = 0;
  // `cells` blanks in `attribute` from (column, row) on, running into the
  // rows below; the cursor stays.
  virtual void blank(int column, int row, int cells, uint8_t attribute) = 0;
  // The attribute of the text written from here on.
  virtual void set_attribute(uint8_t attribute) = 0;
};

// Carries the renderer's bytes out on a console that takes no control
// sequences, so that it shows what a terminal would. It keeps what one
// update leaves for the next: a terminal holds the cursor in the last column
// after text that fills a line, where such a console has gone on to the
// next line already.
class StepPerformer {
 public:
  explicit StepPerformer(uint8_t default_attribute = 0x07)
      : default_attribute_(default_attribute) {}
  void perform(std::string_view bytes, ConsoleCalls& console);

 private:
  uint8_t default_attribute_;
  // The lines of the last cursor-up: the erase below must clear what was
  // drawn down to there.
  int lines_up_ = 0;
  bool wrapped_at_edge_ = false;
};

}  // namespace strux::console

#endif  // STRUX_CONSOLE_TERMINAL_STEPS_H_
