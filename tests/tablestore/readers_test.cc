// Tables the store writes to real files, opened by independent DBF readers:
// python3-dbfread and shapelib's dbfinfo. A reader that is not installed
// makes its test skip with a message.
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "tests/support/temp_directory.h"
#include "tests/tablestore/store_test_support.h"

namespace strux::tablestore::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// Prints what dbfread makes of a table: the date and record count, one line
// per field, then one line per record. Exceptions go to the output too.
constexpr const char* kDbfreadScript = R"(import sys
import dbfread
table = dbfread.DBF(sys.argv[1], load=True, char_decode_errors="strict")
print(table.date.isoformat(), len(table))
for field in table.fields:
    print(field.name, field.type, field.length, field.decimal_count)
for record in table.records:
    print(list(record.values()))
)";

// Runs `command` through the shell; its standard output and error, and its
// exit status.
std::string run_command(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

bool have_dbfread() {
  int status = 0;
  run_command(std::string(kPython) + " -c 'import dbfread'", &status);
  return status == 0;
}

bool have_dbfinfo() {
  int status = 0;
  run_command("command -v dbfinfo", &status);
  return status == 0;
}

struct ReaderCase {
  int line;
  std::string name;  // of the table, without extension
  std::vector<StructureRow> fields;
};

// The tables of the layout tests, each made as the generation sequence
// makes it; the structure table of the last case keeps its records.
const std::vector<ReaderCase>& reader_cases() {
  static const std::vector<ReaderCase> cases = {
      {__LINE__, "EXAMPLE", {{"NAME", "C", 20, 0}, {"PRICE", "N", 10, 2}}},
      {__LINE__, "EMPTY", {}},
      {__LINE__, "LONGC", {{"NOTE", "C", 44, 1}}},
      {__LINE__,
       "MEMO",
       {{"ID", "N", 5, 0},
        {"REMARK", "M", 10, 0},
        {"WHEN", "D", 8, 0},
        {"OK", "L", 1, 0}}},
  };
  return cases;
}

class ReadersTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    real_.emplace(&posix_);
    real_->fix_date({2026, 12, 22});
    platform::set_current(&*real_);
  }
  void TearDown() override {
    EXPECT_TRUE(real_->open_handles().empty());
    StoreTest::TearDown();
  }

  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }

  // Makes every case's table in the directory, and the structure table
  // S.DBF with three records.
  void make_tables() {
    for (const ReaderCase& row : reader_cases()) {
      SCOPED_TRACE(row.line);
      start_run();
      ASSERT_EQ(run([&] {
                  write_structure(path("T1"), row.fields);
                  create_table_from(path(row.name), path("T1"), at(158));
                  close_table(at(159));
                }),
                0);
    }
    start_run();
    ASSERT_EQ(run([&] {
                write_structure(path("S"), {{"NAME", "C", 20, 0},
                                            {"PRICE", "N", 10, 2},
                                            {"NOTE", "C", 44, 1}});
              }),
              0);
  }

  platform::PosixPlatform posix_;
  std::optional<platform::FaultPlatform> real_;
  test_support::TempDirectory directory_{"strux-readers"};
  const fs::path& dir_ = directory_.root();
};

TEST_F(ReadersTest, DbfreadReadsEveryTableAsWritten) {
  if (!have_dbfread()) {
    GTEST_SKIP() << "python3-dbfread is not installed (apt-get install "
                    "python3-dbfread): the dbfread check is skipped";
  }
  make_tables();
  std::ofstream(path("read.py")) << kDbfreadScript;
  const struct {
    const char* table;
    std::string output;
  } kRows[] = {
      {"EXAMPLE.DBF", "2026-12-22 0\nNAME C 20 0\nPRICE N 10 2\n"},
      {"EMPTY.DBF", "2026-12-22 0\n"},
      {"LONGC.DBF", "2026-12-22 0\nNOTE C 300 0\n"},
      {"MEMO.DBF",
       "2026-12-22 0\nID N 5 0\nREMARK M 10 0\nWHEN D 8 0\nOK L 1 0\n"},
      {"S.DBF",
       "2026-12-22 3\nFIELD_NAME C 10 0\nFIELD_TYPE C 1 0\n"
       "FIELD_LEN N 3 0\nFIELD_DEC N 3 0\n"
       "['NAME', 'C', 20, 0]\n['PRICE', 'N', 10, 2]\n['NOTE', 'C', 44, 1]\n"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.table);
    int status = 0;
    const std::string output = run_command(
        std::string(kPython) + " " + path("read.py") + " " + path(row.table),
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, row.output);
  }
}

TEST_F(ReadersTest, DbfinfoReadsEveryTableAsWritten) {
  if (!have_dbfinfo()) {
    GTEST_SKIP() << "shapelib's dbfinfo is not installed (apt-get install "
                    "shapelib): the dbfinfo check is skipped";
  }
  make_tables();
  auto column = [](const char* name, const char* kind, int width,
                   int decimals) {
    char line[80];
    std::snprintf(line, sizeof line, "%15s\t%15s  (%d,%d)\n", name, kind, width,
                  decimals);
    return std::string(line);
  };
  const struct {
    const char* table;
    std::string columns;
  } kRows[] = {
      {"EXAMPLE.DBF", "2 Columns,  0 Records in file\n" +
                          column("NAME", "string", 20, 0) +
                          column("PRICE", "float", 10, 2)},
      {"EMPTY.DBF", "0 Columns,  0 Records in file\n"},
      // A known failure of this reader (docs/compatibility.md): it takes
      // a C length modulo 256, without a word.
      {"LONGC.DBF",
       "1 Columns,  0 Records in file\n" + column("NOTE", "string", 44, 0)},
      {"MEMO.DBF",
       "4 Columns,  0 Records in file\n" + column("ID", "integer", 5, 0) +
           column("REMARK", "string", 10, 0) +
           // dbfinfo's own word for D and L fields
           column("WHEN", "unknown", 8, 0) + column("OK", "unknown", 1, 0)},
      {"S.DBF", "4 Columns,  3 Records in file\n" +
                    column("FIELD_NAME", "string", 10, 0) +
                    column("FIELD_TYPE", "string", 1, 0) +
                    column("FIELD_LEN", "integer", 3, 0) +
                    column("FIELD_DEC", "integer", 3, 0)},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.table);
    int status = 0;
    const std::string output =
        run_command("dbfinfo " + path(row.table), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "Info for " + path(row.table) + "\n" + row.columns);
  }
}

}  // namespace
}  // namespace strux::tablestore::testing
