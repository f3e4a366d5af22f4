// The tool's screen output and its way out on failure: STAT_MSG, ERROROUT,
// HOWTO and the process exit code.
#include <string>
#include <utility>

#include "console/console.h"
#include "console/run_end.h"
#include "platform/platform.h"
#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

constexpr int kScreenColumns = 80;

int exit_code = 0;

// The usage screen, one console line each; an empty entry is a line break
// alone.
constexpr const char* kUsageLines[] = {
    "",
    "Syntax: STRUX <ddfname>",
    "               ddfname = Data Definition File name",
    "",
    "DDF format:  fieldname#fieldtype#fieldlen#fielddec",
    "   Example:",
    "             firstname#c#15",
    "             lastname#c#25",
    "             salary#n#10#2",
    "             notes#m",
    "",
    "Use the '#' (pound) sign to seperate field definition elements",
    "STRUX will assume standard lengths for the following types: ",
    "             D [date]    = 08",
    "             L [logical] = 01",
    "             M [memo]    = 10",
    "",
    "",
};

}  // namespace

bool STAT_MSG(const extlib::Item& sMsg, const extlib::Item& iRow,
              const extlib::Item& iCol, const extlib::Item& iClr) {
  // PRINT's arguments are made in place; the message is passed as a
  // reference to the caller's string, which PRINT only reads, so a long
  // message is not copied for every line.
  const extlib::Item& given = sMsg.value();
  extlib::Item arguments[] = {
      iRow.value().is_number() ? iRow.value() : number(kStatusRow),
      iCol.value().is_number() ? iCol.value() : number(0),
      given.is_string()
          ? extlib::Item::reference(const_cast<extlib::Item*>(&given))
          : text(""),
      iClr.value().is_number() ? iClr.value() : lib::STANDARD({}),
      {},
  };
  arguments[4] = number(kScreenColumns - whole_of(arguments[1]));
  // Video memory only: the user sees it at the next control-key check at the
  // top of a loop pass, or when the run ends, so a long run does not draw
  // every line number twice.
  lib::PRINT(arguments);
  return true;
}

bool STAT_MSG(const extlib::Item& sMsg) {
  const extlib::Item& given = sMsg.value();
  extlib::Item arguments[] = {
      number(kStatusRow),
      number(0),
      given.is_string()
          ? extlib::Item::reference(const_cast<extlib::Item*>(&given))
          : text(""),
      lib::STANDARD({}),
      number(kScreenColumns),
  };
  lib::PRINT(arguments);
  return true;
}

StatusLine::StatusLine(std::string message)
    : message_(text(std::move(message))),
      arguments_{number(kStatusRow),
                 number(0),
                 extlib::Item::reference(&message_),
                 {},
                 number(kScreenColumns)} {}

void StatusLine::show() {
  lib::STANDARD({}, arguments_[3]);
  lib::PRINT(arguments_);
}

[[noreturn]] void ERROROUT(const std::string& sMsg, int IERRORLEVE) {
  // A failure that a signal caused (a system call it interrupted) ends the
  // run as the signal does.
  console::end_run_if_signalled();
  STAT_MSG(text(sMsg + " (" + std::to_string(IERRORLEVE) + ")"));
  ERRORLEVEL(IERRORLEVE);
  throw console::RunEnd{IERRORLEVE};
}

bool HOWTO() {
  for (const char* line : kUsageLines) console::line_out(line);
  return true;
}

int ERRORLEVEL(int code) {
  int previous = exit_code;
  exit_code = code;
  return previous;
}

int ERRORLEVEL() { return exit_code; }

}  // namespace strux::tool
