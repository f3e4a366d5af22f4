// strux --describe run as a user runs it: the definition on standard output
// and nothing else, the refusals on standard error with their exit codes,
// the table left as it was, and the definition turned back into the table.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/dbf_bytes.h"
#include "tests/tool/run_support.h"

namespace strux::tool::testing {
namespace {

using test_support::descriptor_bytes;
using test_support::header_bytes;
using test_support::kEndMark;
using test_support::kTerminator;
using test_support::zeros;

// A table's header with these lengths, of `version`, dated 3 March 2021,
// followed by `descriptors`, a lone 0x0D (as many writers end them) and
// `after` (records, a later version's bytes).
std::string table_of(const std::string& descriptors, uint16_t record_length,
                     uint8_t version = 0x03, const std::string& after = "",
                     uint16_t extra_header = 0) {
  const auto header_length =
      static_cast<uint16_t>(32 + descriptors.size() + 1 + extra_header);
  return header_bytes(version, 2021, 3, 3, 0, header_length, record_length) +
         descriptors + "\x0D" + zeros(extra_header) + after;
}

class DescribeTest : public StruxRunTest {
 protected:
  // Describes `table` and checks that the run left it as it was.
  RunResult describe(const std::string& table, const std::string& typed) {
    const std::string before = read(table);
    const auto changed = fs::last_write_time(work() / table);
    RunResult result = run_with_errors_apart({"--describe", typed});
    EXPECT_EQ(read(table), before) << table;
    EXPECT_EQ(fs::last_write_time(work() / table), changed) << table;
    return result;
  }
};

TEST_F(DescribeTest, TheDefinitionMakesTheSameTableAgain) {
  write("staff.ddf",
        "first#c#15\r\nsalary#n#10#2\r\nhired#d\r\nok#l\r\n"
        "notes#m\r\nlong_note#c#44#1\r\nwide#c#255\r\n"
        "c256#c#0#1\r\ncode#c\r\nratio#n#5#9\r\n");
  ASSERT_EQ(run({"staff"}).exit_code, 0);
  const std::vector<Field> fields = {
      {"FIRST", 'C', 15, 0}, {"SALARY", 'N', 10, 2}, {"HIRED", 'D', 8, 0},
      {"OK", 'L', 1, 0},     {"NOTES", 'M', 10, 0},  {"LONG_NOTE", 'C', 300, 0},
      {"WIDE", 'C', 255, 0}, {"C256", 'C', 256, 0},  {"CODE", 'C', 0, 0},
      {"RATIO", 'N', 5, 9}};
  expect_table("STAFF.DBF", fields);

  const RunResult described = describe("STAFF.DBF", "staff");
  EXPECT_EQ(described.exit_code, 0);
  EXPECT_EQ(described.errors, "");
  // Nothing but the definition: no banner, no status row.
  EXPECT_EQ(described.out,
            "FIRST#c#15\nSALARY#n#10#2\nHIRED#d\nOK#l\nNOTES#m\n"
            "LONG_NOTE#c#44#1\nWIDE#c#255\nC256#c#0#1\nCODE#c#0\n"
            "RATIO#n#5#9\n");

  // The output as a definition file, with the system's line ends.
  write("again.ddf", read_file(root_ / "logs" / "0"));
  ASSERT_EQ(run({"again"}).exit_code, 0);
  expect_table("AGAIN.DBF", fields);
  expect_memo("AGAIN.DBT");
}

TEST_F(DescribeTest, ATableWithoutFieldsIsAnEmptyDefinition) {
  write("empty.ddf", "");
  ASSERT_EQ(run({"empty"}).exit_code, 0);
  const RunResult described = describe("EMPTY.DBF", "empty");
  EXPECT_EQ(described.exit_code, 0);
  EXPECT_EQ(described.out, "");
  EXPECT_EQ(described.errors, "");
}

// The name is completed as a definition's is, and found in any case; a
// name with an extension is the file's whole name.
TEST_F(DescribeTest, TheTableNameIsCompletedAndFoundInAnyCase) {
  const std::string table =
      table_of(descriptor_bytes("ID", 'N', 4, 0), 5) + kEndMark;
  write("parts.dbf", table);
  write("export.dat", table);
  for (const std::string typed :
       {"parts", "PARTS", "Parts.Dbf", "export.dat", "EXPORT.DAT"}) {
    SCOPED_TRACE(typed);
    const std::string file =
        typed[0] == 'e' || typed[0] == 'E' ? "export.dat" : "parts.dbf";
    const RunResult described = describe(file, typed);
    EXPECT_EQ(described.exit_code, 0);
    EXPECT_EQ(described.out, "ID#n#4#0\n");
    EXPECT_EQ(described.errors, "");
  }
  // export has an extension of its own: EXPORT.DBF is another name.
  const RunResult missing = run_with_errors_apart({"--describe", "export"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.errors, "STRUX ERROR: unable to locate EXPORT.DBF (2)\n");
}

// Other writers' headers: a terminator without the 0x00 after it, later
// versions' version bytes and the bytes they keep after the terminator,
// records, lower-case names; each written back as the store writes it.
TEST_F(DescribeTest, TablesOfOtherWritersAreDescribed) {
  const struct {
    int line;
    std::string bytes;
    std::string out;
  } kRows[] = {
      {__LINE__,
       table_of(descriptor_bytes("NAME", 'C', 20, 0) +
                    descriptor_bytes("AREA", 'N', 12, 3),
                33, 0x03, std::string(2 * 33, ' ') + kEndMark),
       "NAME#c#20\nAREA#n#12#3\n"},
      // A later version's header: 263 bytes after the terminator.
      {__LINE__,
       table_of(descriptor_bytes("CODE", 'C', 5, 0), 6, 0x30, "", 263),
       "CODE#c#5\n"},
      {__LINE__,
       table_of(descriptor_bytes("REMARK", 'M', 10, 0) +
                    descriptor_bytes("DAY", 'D', 8, 0),
                19, 0xF5),
       "REMARK#m\nDAY#d\n"},
      {__LINE__,
       table_of(descriptor_bytes("note", 'M', 10, 0) +
                    descriptor_bytes("flag", 'L', 1, 0),
                12, 0x8B),
       "note#m\nflag#l\n"},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = "W" + std::to_string(++index);
    write(base + ".DBF", row.bytes);
    const RunResult described = describe(base + ".DBF", base);
    EXPECT_EQ(described.exit_code, 0);
    EXPECT_EQ(described.out, row.out);
    EXPECT_EQ(described.errors, "");
  }
}

// Each refusal names the table, the field and the reason on standard error,
// writes nothing on standard output, and leaves the table as it was.
TEST_F(DescribeTest, WhatCannotBeDescribedIsRefusedWithItsReason) {
  const std::string name = descriptor_bytes("NAME", 'C', 20, 0);
  const struct {
    int line;
    std::string bytes;
    std::string message;  // after "STRUX ERROR: "
    int code;
  } kRows[] = {
      // Bytes that are no table: 11, DOS's "invalid format".
      {__LINE__, "not a table",
       "not a dBASE table T.DBF: 11 bytes, shorter than the 32-byte header",
       11},
      {__LINE__, table_of(name, 21).substr(0, 60),
       "not a dBASE table T.DBF: header length 65, past the end of the file "
       "at 60 bytes",
       11},
      {__LINE__, header_bytes(3, 2021, 1, 1, 0, 64, 21) + name + kTerminator,
       "not a dBASE table T.DBF: no header terminator (0D) within the header "
       "length 64",
       11},
      {__LINE__, header_bytes(3, 2021, 1, 1, 0, 80, 21) + name + name,
       "not a dBASE table T.DBF: header length 80 ends inside field "
       "descriptor 2",
       11},
      {__LINE__, table_of(name, 22),
       "not a dBASE table T.DBF: record length 22 does not match its fields, "
       "which take 21",
       11},
      // Fields the definition format cannot express: 1, as a line refused.
      {__LINE__, table_of(name + descriptor_bytes("AMOUNT", 'F', 19, 4), 40),
       "unable to describe T.DBF, field 2 [AMOUNT]: type F, not C, N, D, L or "
       "M",
       1},
      {__LINE__, table_of(descriptor_bytes("ID", 'I', 4, 0), 5),
       "unable to describe T.DBF, field 1 [ID]: type I, not C, N, D, L or M",
       1},
      {__LINE__, table_of(descriptor_bytes("FLAGS", '0', 1, 0), 2),
       "unable to describe T.DBF, field 1 [FLAGS]: type 0, not C, N, D, L or "
       "M",
       1},
      {__LINE__, table_of(descriptor_bytes("X", '\x01', 1, 0), 2),
       "unable to describe T.DBF, field 1 [X]: type 0x01, not C, N, D, L or "
       "M",
       1},
      // A type letter in lower case would come back in upper case.
      {__LINE__, table_of(descriptor_bytes("LOW", 'c', 1, 0), 2),
       "unable to describe T.DBF, field 1 [LOW]: type c, not C, N, D, L or M",
       1},
      {__LINE__, table_of(name + descriptor_bytes("", 'C', 1, 0), 22),
       "unable to describe T.DBF, field 2 []: empty name", 1},
      {__LINE__, table_of(descriptor_bytes("FIRST NAME", 'C', 1, 0), 2),
       "unable to describe T.DBF, field 1 [FIRST NAME]: name with characters "
       "other than letters, digits and _",
       1},
      {__LINE__, table_of(descriptor_bytes("ELEVENCHARS", 'C', 1, 0), 2),
       "unable to describe T.DBF, field 1 [ELEVENCHARS]: name longer than 10 "
       "characters",
       1},
      {__LINE__, table_of(descriptor_bytes("BORN", 'D', 10, 0), 11),
       "unable to describe T.DBF, field 1 [BORN]: D length 10, not 8", 1},
      {__LINE__, table_of(descriptor_bytes("OK", 'L', 2, 0), 3),
       "unable to describe T.DBF, field 1 [OK]: L length 2, not 1", 1},
      // A memo field of four bytes, as a later version keeps a block number.
      {__LINE__, table_of(descriptor_bytes("NOTES", 'M', 4, 0), 5, 0x30),
       "unable to describe T.DBF, field 1 [NOTES]: M length 4, not 10", 1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    write("T.DBF", row.bytes);
    const RunResult described = describe("T.DBF", "t");
    EXPECT_EQ(described.exit_code, row.code);
    EXPECT_EQ(described.out, "");
    EXPECT_EQ(described.errors, "STRUX ERROR: " + row.message + " (" +
                                    std::to_string(row.code) + ")\n");
  }
  EXPECT_EQ(files(), std::set<std::string>{"T.DBF"});
}

TEST_F(DescribeTest, AMissingTableOrNoNameIsRefused) {
  fs::create_directory(work() / "DIR.DBF");
  const struct {
    int line;
    std::vector<std::string> arguments;
    std::string errors;
    int code;
  } kRows[] = {
      {__LINE__,
       {"--describe", "none"},
       "STRUX ERROR: unable to locate NONE.DBF (2)\n",
       2},
      // A directory is no table.
      {__LINE__,
       {"--describe", "dir"},
       "STRUX ERROR: unable to locate DIR.DBF (2)\n",
       2},
      {__LINE__,
       {"--describe"},
       "STRUX SYNTAX ERROR: strux --describe <table> (1)\n",
       1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const RunResult result = run_with_errors_apart(row.arguments);
    EXPECT_EQ(result.exit_code, row.code);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.errors, row.errors);
  }
  EXPECT_TRUE(files().empty());
}

// The table is only read: one that nobody may write is described.
TEST_F(DescribeTest, AReadOnlyTableIsDescribed) {
  write("RO.DBF", table_of(descriptor_bytes("ID", 'C', 3, 0), 4) + kEndMark);
  fs::permissions(work() / "RO.DBF", fs::perms(0444));
  const RunResult described = describe("RO.DBF", "ro");
  fs::permissions(work() / "RO.DBF", fs::perms(0644));
  EXPECT_EQ(described.exit_code, 0);
  EXPECT_EQ(described.out, "ID#c#3\n");
  EXPECT_EQ(described.errors, "");
}

#ifndef _WIN32
// A FIFO under the table's name is no table: it is not looked for, let
// alone opened and waited on.
TEST_F(DescribeTest, AFifoUnderTheNameIsNoTable) {
  ASSERT_EQ(::mkfifo((work() / "PIPE.DBF").c_str(), 0644), 0);
  const RunResult result = run_with_errors_apart({"--describe", "pipe"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.errors, "STRUX ERROR: unable to locate PIPE.DBF (2)\n");
}
#endif

}  // namespace
}  // namespace strux::tool::testing
