// The main procedure: the driver's main sequence, the read loop, and the
// closing sequence that turns the field lists into the table.
#include "tool/strux.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "extlib/files.h"
#include "extlib/lines.h"
#include "platform/platform.h"
#include "tablestore/tablestore.h"
#include "tool/library.h"

namespace strux::tool {

namespace {

constexpr int32_t kMaximumListSize = 4096;
constexpr int kLineFeed = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr int32_t kReadOnly = 0;  // FOPEN's access mode for reading
// FREADLINE's default maximum: a longer line comes in pieces of this many
// bytes.
constexpr uint32_t kPieceLength = 512;
constexpr const char* kProcedure = "STRUX";

constexpr tablestore::Where at_step(int step) { return {kProcedure, step}; }

void create_field_lists(RunState& state) {
  const int32_t size = std::clamp(state.INUMFLDS, 1, kMaximumListSize);
  state.AFLDNAME = extlib::Item::array(static_cast<std::size_t>(size));
  state.AFLDTYPE = extlib::Item::array(static_cast<std::size_t>(size));
  state.AFLDLEN = extlib::Item::array(static_cast<std::size_t>(size));
  state.AFLDDEC = extlib::Item::array(static_cast<std::size_t>(size));
}

const extlib::Element& entry(const extlib::Item& list, int32_t index) {
  return list.elements()[static_cast<std::size_t>(index - 1)];
}

// Closes the definition file and ends the run with the read error of line
// n: the code is FERROR after the close, or 1 when that is 0.
[[noreturn]] void read_error(RunState& state, const std::string& n) {
  lib::FCLOSE({state.FHDDF});
  state.ddf_open = false;
  const int32_t code = whole_of(lib::FERROR({}));
  ERROROUT("STRUX ERROR: file read error at line " + n, code != 0 ? code : 1);
}

// The position of the definition file; false when it cannot be taken.
bool tell(platform::Handle handle, uint32_t* position) {
  const int32_t at = extlib::tell_position(handle);
  *position = static_cast<uint32_t>(at);
  return at != -1;
}

// Whether the piece that FREADLINE took from `from` up to `to` filled its
// 512 bytes without a line end, so that the line goes on in the next piece.
// Only the last byte taken tells: a 511-character line and its line end
// take 512 bytes too. Sets `*position_lost` when looking at that byte
// fails, and the file would be read from elsewhere.
bool piece_was_full(platform::Handle handle, uint32_t from, uint32_t to,
                    bool* position_lost) {
  *position_lost = false;
  if (to - from != kPieceLength) return false;
  uint8_t last = 0;
  if (!extlib::byte_before_position(handle, &last)) {
    *position_lost = true;
    return false;
  }
  const auto line_end = static_cast<uint8_t>(whole_of(lib::NEWLINE({})));
  return last != line_end && last != kCtrlZ;
}

void read_definition(RunState& state) {
  const auto handle = static_cast<platform::Handle>(whole_of(state.FHDDF));
  uint32_t position = 0;
  if (!tell(handle, &position)) read_error(state, "1");
  // The piece before filled 512 bytes: a blank piece now is the rest of
  // that line, not the blank line that ends the definition.
  bool line_goes_on = false;
  // The handle alone, the argument list of FEOF and FREADLINE; the results
  // of FEOF and FERROR, set anew by every call; and the status message,
  // whose storage and arguments serve every line.
  const std::span<const extlib::Item> ddf(&state.FHDDF, 1);
  extlib::Item at_end;
  extlib::Item error;
  const auto failed = [&error] {
    lib::FERROR({}, error);
    return whole_of(error) != 0;
  };
  StatusLine status("Processing line: ");
  LineStepCalls line_calls(state);
  constexpr std::size_t kStatusPrefix = sizeof "Processing line: " - 1;
  for (;;) {
    console::check_control_keys();
    lib::FEOF(ddf, at_end);
    // FEOF answers false when it cannot even learn the position; reading on
    // from an unknown position would drop lines without a word.
    if (failed()) read_error(state, std::to_string(state.line_number()));
    if (at_end.truth()) break;
    // The line's number is written straight into the message's storage.
    char digits[16];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, state.line_number());
    const std::string_view n(digits, std::size_t(written.ptr - digits));
    status.message().replace(kStatusPrefix, std::string::npos, n);
    status.show();
    // The line is read into SBUFFER itself, which no argument refers to.
    lib::FREADLINE(ddf, state.SBUFFER);
    if (failed()) read_error(state, std::string(n));
    uint32_t after = 0;
    bool position_lost = !tell(handle, &after);
    const bool full = !position_lost &&
                      piece_was_full(handle, position, after, &position_lost);
    if (position_lost) read_error(state, std::string(n));
    position = after;
    const bool continuation = line_goes_on;
    line_goes_on = full;
    if (is_blank(state.SBUFFER.bytes())) {
      // A blank line ends the definition; the rest of the file is not read.
      if (!continuation) break;
      ++state.continuation_pieces;
      continue;
    }
    line_step(state, line_calls);
    ++state.II;
    // A definition of more fields than any table holds can only be refused.
    // The lists stop one field past that many, and reading with them: the
    // store refuses those fields at step 158 as it would refuse them all,
    // and no list or structure table grows with the rest of the file.
    if (state.II > tablestore::kMostFields + 1) break;
  }
}

}  // namespace

int locate_failure_code() {
  // A file that is not there is 2; a search that could not be made (no
  // descriptor or memory to spare, a directory that may not be read) says
  // why with its own code, so that a script is not told the file is missing
  // when it is not.
  const int code = whole_of(lib::FERROR({}));
  const bool missing = code == platform::dos::kFileNotFound ||
                       code == platform::dos::kPathNotFound ||
                       code == platform::dos::kNoMoreFiles || code == 0;
  return missing ? platform::dos::kFileNotFound : code;
}

std::vector<std::string> command_words(int argc, const char* const* argv) {
  return command_words(std::vector<std::string>(argv + std::min(argc, 1),
                                                argv + std::max(argc, 1)));
}

std::vector<std::string> command_words(const std::vector<std::string>& tail) {
  std::vector<std::string> words;
  for (const std::string& argument : tail) {
    const std::string_view text = argument;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t start = text.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      std::size_t end = text.find_first_of(" \t", start);
      if (end == std::string_view::npos) end = text.size();
      words.emplace_back(text.substr(start, end - start));
      at = end;
    }
  }
  return words;
}

void STRUX(RunState& state, const std::vector<std::string>& arguments) {
  state = RunState{};
  if (arguments.empty()) {
    HOWTO();
    ERROROUT("STRUX SYNTAX ERROR: strux <DataDefFileName>", 1);
  }
  // The usual ways to ask for help or the version, taken as they stand and
  // only as the first word, are answered; every other word is a name.
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h" || first == "/?") {
    HOWTO();
    return;
  }
  if (first == "--version") {
    console::line_out(kVersion);
    return;
  }
  if (first == "--describe") {
    describe_table(arguments);
    return;
  }
  state.SDDFNAME = text(first);

  state.SDBFNAME = DBFNAME(extlib::Item::reference(&state.SDDFNAME));
  const std::string& ddf_name = state.SDDFNAME.bytes();
  STAT_MSG(text(std::string(kBanner)), number(kBannerRow));

  if (!lib::ISFILE({state.SDDFNAME}).truth()) {
    ERROROUT("STRUX ERROR: unable to locate " + ddf_name,
             locate_failure_code());
  }
  // The definition is only read: opened for reading, a file the user may
  // read but not write (another user's, a read-only checkout) is no error.
  state.FHDDF = lib::FOPEN({state.SDDFNAME, number(kReadOnly)});
  if (whole_of(state.FHDDF) == -1) {
    const std::string message = "STRUX ERROR: unable to open " + ddf_name;
    ERROROUT(message, whole_of(lib::FERROR({})));
  }
  state.ddf_open = true;

  const auto handle = static_cast<platform::Handle>(whole_of(state.FHDDF));
  // A byte-order mark before the first line is no part of it: the lines are
  // read from after it.
  const extlib::TextStart start = extlib::look_at_text(handle);
  if (start.bare_line_feed) lib::NEWLINE({number(kLineFeed)});
  if (start.position_lost) read_error(state, "1");
  state.INUMFLDS = whole_of(lib::FLINECOUNT({state.FHDDF}));
  // The count leaves the last-error cell at 0 when it put the position back;
  // otherwise reading would start wherever the count stopped.
  if (whole_of(lib::FERROR({})) != 0) read_error(state, "1");
  create_field_lists(state);

  read_definition(state);
  generate_table(state);
}

void generate_table(RunState& state) {
  lib::FCLOSE({state.FHDDF});  // step 137
  state.ddf_open = false;
  STAT_MSG(text("Generating file " + state.SDBFNAME));  // step 139
  for (;;) {
    uint16_t claim_code = platform::dos::kOk;
    state.STMPFILE = GENFNAME(&claim_code);  // step 140
    if (claim_code == platform::dos::kOk) break;
    // The creation the name was drawn for cannot be made: reported as the
    // store reports it, and Y draws again.
    tablestore::report_open_error(state.STMPFILE, claim_code, at_step(141));
  }
  state.stmpfile_held = true;

  try {
    tablestore::create_structure_table(state.STMPFILE, at_step(141));
  } catch (const console::RunEnd&) {
    // The claim is an empty file that no structure table came to use; a
    // structure table that was made stays, as after every report.
    if (!tablestore::area_holds_table()) {
      lib::FERASE({text(state.STMPFILE)});
      state.stmpfile_held = false;
    }
    throw;
  }
  tablestore::close_table(at_step(142));
  tablestore::select_free_area();  // step 143
  tablestore::open_table(state.STMPFILE, at_step(144));

  state.INUMFLDS = whole_of(lib::ALEN({state.AFLDNAME}));       // step 146
  for (state.II = 1; state.II <= state.INUMFLDS; ++state.II) {  // 147, 155
    console::check_control_keys();
    tablestore::append_blank(at_step(149));
    tablestore::replace_field(
        "FIELD_NAME", entry(state.AFLDNAME, state.II).bytes(), at_step(150));
    tablestore::replace_field(
        "FIELD_TYPE", entry(state.AFLDTYPE, state.II).bytes(), at_step(151));
    tablestore::replace_field(
        "FIELD_LEN", entry(state.AFLDLEN, state.II).number(), at_step(152));
    tablestore::replace_field(
        "FIELD_DEC", entry(state.AFLDDEC, state.II).number(), at_step(153));
  }
  tablestore::close_table(at_step(157));

  tablestore::create_table_from(state.SDBFNAME, state.STMPFILE, at_step(158));
  tablestore::close_table(at_step(159));
  lib::FERASE({text(state.STMPFILE)});  // step 161
  state.stmpfile_held = false;
  STAT_MSG(text("STRUX finished, " + state.SDBFNAME + " created."));  // 162
}  // step 164: back to the driver, which ends the run with exit code 0

}  // namespace strux::tool
