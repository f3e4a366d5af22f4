// strux --describe <table>: the definition of an existing table, one
// definition line per field on standard output, from which strux makes the
// same structure again. The table is only read. Refusals go to standard
// error; nothing of the screen is drawn.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/table_layout.h"
#include "tablestore/table_reader.h"
#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

namespace dbf = tablestore::dbf;
namespace dos = platform::dos;

constexpr int32_t kReadOnly = 0;  // FOPEN's access mode for reading
// DOS "invalid format": the file's bytes are no table.
constexpr int kNotATable = 11;
// A field the definition format cannot express, as a definition line the
// tool refuses.
constexpr int kNotExpressible = 1;
// The most characters a field name keeps (GRABFLDNAM cuts it there).
constexpr std::size_t kNameLength = 10;

// As ERROROUT, with the message on standard error instead of the status
// line: the run draws no screen rows.
[[noreturn]] void describe_error(const std::string& message, int code) {
  console::end_run_if_signalled();
  console::error_line_out(message + " (" + std::to_string(code) + ")");
  ERRORLEVEL(code);
  throw console::RunEnd{code};
}

// Ends the run for field `position` (from 1) of `table`, which the
// definition format cannot express for the reason `problem`.
[[noreturn]] void refuse_field(const std::string& table, std::size_t position,
                               const dbf::Descriptor& field,
                               const std::string& problem) {
  std::string message = "STRUX ERROR: unable to describe ";
  message.append(table).append(", field ").append(std::to_string(position));
  message.append(" [").append(field.name).append("]: ").append(problem);
  describe_error(message, kNotExpressible);
}

// The file's first bytes as the layout needs them (read_table_layout): the
// first kMostLayoutBytes, or the whole file when it is shorter. Gives 0, or
// the DOS code of a read that failed.
uint16_t read_front(platform::Handle handle, std::string* front) {
  tablestore::FileReader reader(handle);
  const uint8_t* bytes = nullptr;
  std::size_t count = tablestore::kMostLayoutBytes;
  uint16_t code = reader.fetch(0, count, &bytes);
  if (code == dos::kOk && bytes == nullptr) {
    // The file ended first: its size is known, and all of it was read.
    count = static_cast<std::size_t>(reader.size().value_or(0));
    code = reader.fetch(0, count, &bytes);
  }
  if (code != dos::kOk) return code;
  if (bytes != nullptr) front->assign(bytes, bytes + count);
  return dos::kOk;
}

// The type byte as a message shows it: its letter, or its value.
std::string type_shown(char type) {
  if (type > ' ' && type < 0x7F) return std::string(1, type);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(type));
  return hex;
}

// The definition line of `field`; or empty text, with `*problem` saying why
// the definition format cannot express the field.
std::string definition_line(const dbf::Descriptor& field,
                            std::string* problem) {
  // The rules a definition line's name and type letter meet, as the line
  // step applies them: the name must come back as it stands, the type
  // letter as it stands, too (the line step upper-cases the line).
  const std::string_view kept = GRABFLDNAM(field.name);
  if (field.name.empty()) {
    *problem = "empty name";
  } else if (kept.empty()) {
    *problem = "name with characters other than letters, digits and _";
  } else if (kept.size() < field.name.size()) {
    *problem =
        "name longer than " + std::to_string(kNameLength) + " characters";
  } else if (GRABFLDTYP(std::string_view(&field.type, 1)).empty()) {
    *problem = "type " + type_shown(field.type) + ", not C, N, D, L or M";
  }
  if (!problem->empty()) return {};
  const std::string length = std::to_string(field.length);
  switch (field.type) {
    case dbf::kCharacter:
      // A longer C field is its length's low byte with the high byte as the
      // decimal count, as the generator reads a C line's two numbers.
      if (field.length <= dbf::kMaxByteLength) {
        return field.name + "#c#" + length;
      }
      return field.name + "#c#" + std::to_string(field.length & 0xFF) + "#" +
             std::to_string(field.length >> 8);
    case dbf::kNumeric:
      // One byte holds an N field's length: every one can be written.
      return field.name + "#n#" + length + "#" + std::to_string(field.decimals);
    default:
      break;
  }
  const struct {
    char type;
    uint16_t length;
    const char* line_type;
  } kFixed[] = {{dbf::kDate, dbf::kDateLength, "#d"},
                {dbf::kLogical, dbf::kLogicalLength, "#l"},
                {dbf::kMemo, dbf::kMemoLength, "#m"}};
  for (const auto& fixed : kFixed) {
    if (field.type != fixed.type) continue;
    if (field.length != fixed.length) {
      *problem = std::string(1, field.type) + " length " + length + ", not " +
                 std::to_string(fixed.length);
      return {};
    }
    return field.name + fixed.line_type;
  }
  return {};
}

}  // namespace

void describe_table(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    describe_error("STRUX SYNTAX ERROR: strux --describe <table>", 1);
  }
  const std::string name = completed_table_name(arguments[1]);
  if (!lib::ISFILE({text(name)}).truth()) {
    describe_error("STRUX ERROR: unable to locate " + name,
                   locate_failure_code());
  }
  const extlib::Item handle = lib::FOPEN({text(name), number(kReadOnly)});
  if (whole_of(handle) == -1) {
    describe_error("STRUX ERROR: unable to open " + name,
                   whole_of(lib::FERROR({})));
  }
  std::string front;
  uint16_t code = dos::kOk;
  try {
    code = read_front(static_cast<platform::Handle>(whole_of(handle)), &front);
  } catch (...) {
    lib::FCLOSE({handle});
    throw;
  }
  lib::FCLOSE({handle});
  if (code != dos::kOk) {
    describe_error("STRUX ERROR: file read error in " + name, code);
  }

  const tablestore::TableLayout layout = tablestore::read_table_layout(
      {reinterpret_cast<const uint8_t*>(front.data()), front.size()});
  if (!layout.fault.empty()) {
    describe_error(
        "STRUX ERROR: not a dBASE table " + name + ": " + layout.fault,
        kNotATable);
  }
  // Every field is looked at before a line is written: a refused table
  // writes no part of a definition.
  std::vector<std::string> lines;
  lines.reserve(layout.fields.size());
  for (const dbf::Descriptor& field : layout.fields) {
    std::string problem;
    lines.push_back(definition_line(field, &problem));
    if (!problem.empty()) refuse_field(name, lines.size(), field, problem);
  }
  for (const std::string& line : lines) {
    console::check_control_keys();
    console::line_out(line);
  }
}

}  // namespace strux::tool
