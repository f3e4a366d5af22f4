// The store's reports on screen row 0. Each names the caller's procedure and
// step ("Proc STRUX line 152, ..."). A report that ends the run throws
// console::RunEnd with its exit code; `main` then closes every open table.
#ifndef STRUX_TABLESTORE_REPORTS_H_
#define STRUX_TABLESTORE_REPORTS_H_

#include <cstdint>
#include <string_view>

#include "tablestore/tablestore.h"

namespace strux::tablestore {

// Exit codes of the runs a report ends.
inline constexpr int kReportExitCode = 1;
inline constexpr int kDiskFullExitCode = 39;

// "Proc <procedure> line <step>, <description>", then the run ends with
// kReportExitCode.
[[noreturn]] void error_report(Where where, std::string_view description);

// "Proc <procedure> line <step>, open error <file> (<code>)" with
// "Retry? (Y/N)" at column 65, waiting for Y, y, N or n (other keys are
// ignored). Returns with row 0 cleared when the answer is Y; N or the end of
// input ends the run with `code` (1 when it is 0).
void open_error_report(Where where, std::string_view file, uint16_t code);

// "proc <procedure> line <step>, disk full" with "  Continue? " at column
// 61. Returns with row 0 cleared when the key is T, t, Y or y; any other key
// or the end of input ends the run with kDiskFullExitCode.
void disk_full_question(Where where);

}  // namespace strux::tablestore

#endif  // STRUX_TABLESTORE_REPORTS_H_
