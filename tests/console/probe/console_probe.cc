// A small program on the console layer, run by the console tests as the
// tool would run: start, a script of console actions from the command line,
// the run's end by any path, finish.
//
// Actions, one per argument (TEXT may hold \xNN escapes):
//   line:TEXT            console line output
//   error:TEXT           a message line on standard error
//   put:ROW:COL:TEXT     text in the standard attribute
//   cells:ROW:COL:ATTR:TEXT  text in attribute ATTR (decimal)
//   clear:ROW            blank a row
//   standard:ATTR        the standard attribute
//   refresh              draw what changed
//   check                the control-key check of a loop pass
//   key                  read a key; a console line "key N" shows it
//   await                read a key and show nothing of it
//   waiting              a console line "waiting N" with key_waiting()
//   typed                control-key checks until key_waiting() is true
//   loop                 control-key checks until the run is ended
//   spin                 loop without any check, as a run stuck elsewhere
//   end:CODE             end the run early with CODE
//   claim:NAME           make the file NAME as the run claims a temporary
//                        name (create new), and keep it open
//   restart              finish the session and start another, as a second
//                        run in the same process does
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "platform/platform.h"

namespace {

using namespace strux;

#ifdef _WIN32
void nap() { Sleep(1); }
[[noreturn]] void stall() {
  for (;;) Sleep(INFINITE);
}
#else
void nap() { usleep(1000); }
[[noreturn]] void stall() {
  for (;;) pause();
}
#endif

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(
          std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The fields of "name:a:b:rest", split at the first `count` colons.
std::vector<std::string> fields(std::string_view action, int count) {
  std::vector<std::string> parts;
  for (int i = 0; i < count; ++i) {
    const size_t colon = action.find(':');
    if (colon == std::string_view::npos) break;
    parts.emplace_back(action.substr(0, colon));
    action.remove_prefix(colon + 1);
  }
  parts.emplace_back(action);
  return parts;
}

void put_cells(int row, int column, int attribute, const std::string& text) {
  console::ConsoleState& screen = console::state();
  uint16_t offset = static_cast<uint16_t>(
      screen.page_offset + row * screen.row_width() + column * 2);
  for (char character : text) {
    screen.video[offset] = static_cast<uint8_t>(character);
    screen.video[static_cast<uint16_t>(offset + 1)] =
        static_cast<uint8_t>(attribute);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void run_action(std::string_view action) {
  const std::string name(action.substr(0, action.find(':')));
  if (name == "line") {
    console::line_out(unescape(fields(action, 1)[1]));
  } else if (name == "error") {
    console::error_line_out(unescape(fields(action, 1)[1]));
  } else if (name == "put") {
    const auto f = fields(action, 3);
    console::put_text(std::stoi(f[1]), std::stoi(f[2]), unescape(f[3]));
  } else if (name == "cells") {
    const auto f = fields(action, 4);
    put_cells(std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]),
              unescape(f[4]));
  } else if (name == "clear") {
    console::clear_row(std::stoi(fields(action, 1)[1]));
  } else if (name == "standard") {
    console::ConsoleState& screen = console::state();
    const int attribute = std::stoi(fields(action, 1)[1]);
    screen.standard_foreground = attribute & 15;
    screen.standard_background = (attribute >> 4) & 15;
    screen.recompute_standard();
  } else if (name == "refresh") {
    console::refresh();
  } else if (name == "check") {
    console::check_control_keys();
  } else if (name == "key") {
    console::line_out("key " + std::to_string(console::keyboard().read_key()));
  } else if (name == "await") {
    console::keyboard().read_key();
  } else if (name == "waiting") {
    console::line_out(std::string("waiting ") +
                      (console::keyboard().key_waiting() ? "1" : "0"));
  } else if (name == "typed") {
    while (!console::keyboard().key_waiting()) {
      console::check_control_keys();
      nap();
    }
  } else if (name == "loop") {
    for (;;) {
      console::check_control_keys();
      nap();
    }
  } else if (name == "spin") {
    stall();
  } else if (name == "restart") {
    console::finish();
    console::start();
  } else if (name == "claim") {
    platform::Handle handle = platform::kNoHandle;
    if (platform::current().create_new(fields(action, 1)[1], 0, &handle) != 0) {
      std::abort();
    }
  } else if (name == "end") {
    throw console::RunEnd{std::stoi(fields(action, 1)[1])};
  } else {
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  console::start();
  int code = 0;
  try {
    for (int i = 1; i < argc; ++i) run_action(argv[i]);
  } catch (const console::RunEnd& end) {
    code = end.exit_code;
  }
  console::finish();
  return code & 0xFF;
}
