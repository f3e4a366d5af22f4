// The main module STRUX: the driver, the definition line step, table
// generation, the tool's messages and the naming of its files.
//
// Nothing here ends the process. A run that ends early (ERROROUT, a report of
// the table store, out of memory, a control key) unwinds with
// console::RunEnd; `main` closes what is open, restores the console and
// exits with the code.
#ifndef STRUX_TOOL_STRUX_H_
#define STRUX_TOOL_STRUX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extlib/item.h"

namespace strux::tool {

// The version, which `strux --version` prints and the banner begins with.
inline constexpr std::string_view kVersion = "STRUX 1.0";
// Version text and notice shown on the banner line (row 23).
inline constexpr std::string_view kBanner =
    "STRUX 1.0  dBASE III table generator  -  definition file to empty table";

static_assert(kBanner.starts_with(kVersion));

inline constexpr int kStatusRow = 24;
inline constexpr int kBannerRow = 23;

// The run state of the main procedure, under its own names. The driver, the
// line step and generation all work on it; `main` owns it so that a run that
// ends early can still close the definition file.
struct RunState {
  extlib::Item SDDFNAME;  // definition file name, completed by DBFNAME
  extlib::Item FHDDF = extlib::Item::integer(0);  // its DOS handle
  bool ddf_open = false;  // FHDDF holds a handle not yet closed
  std::string SDBFNAME;   // table file to create
  int32_t INUMFLDS = 0;   // line count, then the number of fields
  // 1-based number of the line being processed, which is the entry of the
  // field lists that its field goes to.
  int32_t II = 1;
  // Blank pieces read as the rest of a line of 512 characters or more: each
  // counts as a line of its own, but fills no entry of the field lists.
  int32_t continuation_pieces = 0;
  extlib::Item SBUFFER = extlib::Item::text("");  // the line just read
  std::string STMPFILE;                           // temporary structure table
  bool stmpfile_held = false;  // STMPFILE is this run's and not yet erased
  // The field lists: parallel arrays whose entries stay nothing until an
  // accepted line fills them. Entry II describes the II-th accepted line.
  extlib::Item AFLDNAME;
  extlib::Item AFLDTYPE;
  extlib::Item AFLDLEN;
  extlib::Item AFLDDEC;

  // The number of the line being read, as messages show it: every piece
  // counts, also a skipped one.
  int32_t line_number() const { return II + continuation_pieces; }
};

// The main procedure: runs one invocation with the blank-separated words of
// the command tail. Returns after a completed run (exit code 0); every
// failure unwinds with console::RunEnd.
void STRUX(RunState& state, const std::vector<std::string>& arguments);

// The words of a command tail: split at blanks and tabs, empty words dropped.
// The tail is the program's arguments after its name, as the system's bytes.
std::vector<std::string> command_words(const std::vector<std::string>& tail);
std::vector<std::string> command_words(int argc, const char* const* argv);

// The argument lists and results of the line step's calls by name, made
// once for the lines of a read loop: the pound sign, a reference to
// state.SBUFFER and the occurrence ATNEXT looks for; the result of _UPPER;
// the numbers the searches give; the character ISALPHA and ISDIGIT test and
// their result. `state` outlives them.
struct LineStepCalls {
  explicit LineStepCalls(RunState& state);
  LineStepCalls(const LineStepCalls&) = delete;
  LineStepCalls& operator=(const LineStepCalls&) = delete;

  extlib::Item pound_line_occurrence[3];
  extlib::Item upper;
  extlib::Item found;
  extlib::Item character[1];
  extlib::Item passed;
};

// Turns state.SBUFFER into entry state.II of the field lists, or closes the
// definition file and ends the run through ERROROUT (exit code 1). The calls
// by name of a read loop's lines can share their items (`calls`, made for
// the same state).
void line_step(RunState& state);
void line_step(RunState& state, LineStepCalls& calls);

// The closing sequence, steps 137 to 164: the structure table, the new
// table from it, the completion message.
void generate_table(RunState& state);

// strux --describe <table>, `arguments` the whole command tail: writes the
// definition of the table named by arguments[1] (completed_table_name) to
// standard output as definition lines, one per field, and returns (exit
// code 0). A table it cannot describe, a missing name included, ends the
// run with the reason on standard error and its exit code.
void describe_table(const std::vector<std::string>& arguments);

// The exit code for a name ISFILE did not find, from the last-error cell:
// 2 when nothing matches, else the code of the search that could not be
// made.
int locate_failure_code();

// The field name kept to its first 10 characters when every character is an
// ASCII letter, a digit or "_"; empty text otherwise (and for empty text).
// The name is a view of the text given.
std::string_view GRABFLDNAM(std::string_view SFLDNAMEST);
// CTYPE when it is not empty and occurs within "CNLDM"; empty text otherwise.
// The type is a view of the text given.
std::string_view GRABFLDTYP(std::string_view CTYPE);
// The numeric value of a text: leading blanks, tabs, CR and LF skipped, then
// an optional sign, digits, and optionally "." and more digits, at most 64
// characters; the first character that does not fit ends it. No digits: 0.
double numeric_value(std::string_view text);
// True for empty text and text of blanks, tabs, CR and LF only.
bool is_blank(std::string_view text);

// Writes sMsg at (iRow, iCol) in attribute iClr over the rest of the row. An
// argument that is not of its kind takes its default: empty text, row 24,
// column 0, the standard attribute. Returns true.
bool STAT_MSG(const extlib::Item& sMsg, const extlib::Item& iRow,
              const extlib::Item& iCol = {}, const extlib::Item& iClr = {});
// The same with the message alone, as every status message is shown: row
// 24, column 0, the standard attribute, with no items made for the
// arguments not given.
bool STAT_MSG(const extlib::Item& sMsg = {});
// A status message shown again and again with a part of it changed (the
// number of the line being read): each show() is STAT_MSG(message()), the
// same calls with the same arguments, from an argument list made once.
class StatusLine {
 public:
  explicit StatusLine(std::string message);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // The message's bytes, to be changed between two shows.
  std::string& message() { return message_.bytes(); }
  void show();

 private:
  extlib::Item message_;
  // PRINT's arguments: row, column, the message (a reference to message_),
  // the attribute STANDARD gives at each show, the width.
  extlib::Item arguments_[5];
};

// Shows sMsg + " (" + code + ")" on the status line, sets the exit code and
// ends the run. Never returns.
[[noreturn]] void ERROROUT(const std::string& sMsg, int IERRORLEVE);
// Writes the usage screen as console lines. Returns true.
bool HOWTO();
// Sets the process exit code; returns the previous one.
int ERRORLEVEL(int code);
// The process exit code now set (0 unless ERROROUT set another).
int ERRORLEVEL();

// Upper-cases the definition file name that SDDF refers to (the caller's
// variable, through a reference item) and gives it ".DDF" when its last path
// component holds no dot; returns the table file name: the name up to and
// including that dot + "DBF", or the name + ".DBF".
std::string DBFNAME(extlib::Item SDDF);

// The name of a table to be looked up, as typed: upper-cased, with ".DBF"
// added when its last path component holds no dot.
std::string completed_table_name(const std::string& typed);

// A name "t" + digits + "_" to eight characters + ".DBF" in the current
// directory that no file had, claimed by creating it exclusively. When the
// claim fails for a reason other than the name being taken, `*claim_code`
// (when given) is that DOS code, and the name is no name of the run's: the
// caller reports it and never uses it; 0 when the run made the (empty) file.
// After a bounded number of draws that all met a taken name, the run ends
// through ERROROUT with the code for "file exists" (80).
std::string GENFNAME(uint16_t* claim_code = nullptr);

}  // namespace strux::tool

#endif  // STRUX_TOOL_STRUX_H_
