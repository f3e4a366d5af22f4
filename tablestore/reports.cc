#include "tablestore/reports.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/run_end.h"
#include "platform/platform.h"

namespace strux::tablestore {

namespace {

constexpr uint16_t kReportRow = 0;
constexpr uint16_t kRetryColumn = 65;
constexpr uint16_t kContinueColumn = 61;

// "<lead> <procedure> line <step>, <description>" alone on row 0.
void show(std::string_view lead, Where where, std::string_view description) {
  // A failure that a signal caused (a system call it interrupted) ends the
  // run as the signal does, without a report.
  console::end_run_if_signalled();
  std::string text(lead);
  text += ' ';
  text += where.procedure;
  text += " line ";
  text += std::to_string(where.step);
  text += ", ";
  text += description;
  // The report stays on its row: a long file name is cut at the row's end.
  text.resize(std::min<size_t>(text.size(), console::state().columns));
  console::clear_row(kReportRow);
  console::put_text(kReportRow, 0, text);
}

// The key that answers a question. Ctrl-C ends the run here as anywhere:
// a terminal gives it as SIGINT, which ends the wait; a pipe or a file gives
// it as a byte.
int answer_key() {
  const int key = console::keyboard().read_key();
  if (key == console::kControlC) console::end_run_for_control_c();
  return key;
}

}  // namespace

void error_report(Where where, std::string_view description) {
  show("Proc", where, description);
  throw console::RunEnd{kReportExitCode};
}

void open_error_report(Where where, std::string_view file, uint16_t code) {
  std::string description = "open error ";
  description += file;
  description += " (" + std::to_string(code) + ")";
  show("Proc", where, description);
  console::put_text(kReportRow, kRetryColumn, "Retry? (Y/N)");
  console::refresh();
  for (;;) {
    const int key = answer_key();
    if (key == 'Y' || key == 'y') {
      console::clear_row(kReportRow);
      return;
    }
    if (key == 'N' || key == 'n' || key == console::kEndOfInput) {
      throw console::RunEnd{code != 0 ? int(code) : kReportExitCode};
    }
  }
}

void disk_full_question(Where where) {
  show("proc", where, "disk full");
  console::put_text(kReportRow, kContinueColumn, "  Continue? ");
  console::refresh();
  const int key = answer_key();
  if (key == 'T' || key == 't' || key == 'Y' || key == 'y') {
    console::clear_row(kReportRow);
    return;
  }
  throw console::RunEnd{kDiskFullExitCode};
}

}  // namespace strux::tablestore
