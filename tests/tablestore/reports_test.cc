// The store's reports on row 0, the answers they take, the exit codes of the
// runs they end, and what is left of the files afterwards.
#include "tablestore/reports.h"

#include <set>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "tablestore/table_writer.h"
#include "tests/tablestore/store_test_support.h"

namespace strux::tablestore::testing {
namespace {

using platform::Repeat;
using platform::Service;
namespace dos = platform::dos;
using Names = std::vector<std::string>;

// Row 0 in full, 80 characters, trailing blanks kept.
std::string whole_row0() { return test_support::row_characters(0); }

// `left` from column 0 and `right` from `column`, on an 80-column row.
std::string row(const std::string& left, size_t column = 80,
                const std::string& right = "") {
  std::string text = left;
  text.resize(column, ' ');
  text += right;
  text.resize(80, ' ');
  return text;
}

std::string open_error_row(int step, const std::string& file, int code) {
  return row("Proc STRUX line " + std::to_string(step) + ", open error " +
                 file + " (" + std::to_string(code) + ")",
             65, "Retry? (Y/N)");
}

std::string disk_full_row(int step) {
  return row("proc STRUX line " + std::to_string(step) + ", disk full", 61,
             "  Continue? ");
}

std::string error_row(int step, const std::string& description) {
  return row("Proc STRUX line " + std::to_string(step) + ", " + description);
}

const std::vector<StructureRow> kTwoFields = {{"NAME", "C", 20, 0},
                                              {"PRICE", "N", 10, 2}};
const std::vector<StructureRow> kMemoFields = {{"NAME", "C", 20, 0},
                                               {"REMARK", "M", 10, 0}};

class ReportsTest : public StoreTest {
 protected:
  // The table T.DBF with its memo file T.DBT, as another run left them.
  void existing_table() {
    files_.write_file("T.DBF", "existing table");
    files_.write_file("T.DBT", "existing memo");
  }
  void expect_existing_table_untouched() {
    EXPECT_EQ(file("T.DBF"), "existing table");
    EXPECT_EQ(file("T.DBT"), "existing memo");
  }
  // The bytes of T.DBF as a run without faults makes it from kTwoFields.
  static std::string two_field_table() {
    return header_bytes(0x03, 1990, 5, 17, 0, 98, 31) +
           descriptor_bytes("NAME", 'C', 20, 0) +
           descriptor_bytes("PRICE", 'N', 10, 2) + kTerminator + kEndMark;
  }
};

TEST_F(ReportsTest, ErrorReportClearsRow0InTheStandardAttribute) {
  console::state().standard_attribute = 0x1E;
  console::put_text(0, 0, std::string(80, 'x'));
  EXPECT_EQ(run([] { append_blank(at(149)); }), 1);
  EXPECT_EQ(whole_row0(), error_row(149, "database required"));
  for (const console::Cell& cell : console::row_cells(console::state(), 0)) {
    EXPECT_EQ(cell.attribute, 0x1E);
  }
}

TEST_F(ReportsTest, CreateFailureIsRetriedWithYAndEndsTheRunWithN) {
  faults_.fail(Service::kCreate, 1, dos::kPathNotFound, Repeat::kFromThenOn);
  keys_.type("aY?n");  // keys other than Y and N are ignored
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }), 3);
  EXPECT_EQ(whole_row0(), open_error_row(141, "T1.DBF", 3));
  EXPECT_EQ(faults_.calls(Service::kCreate), 2);
  EXPECT_EQ(keys_.keys_left(), 0u);
  EXPECT_EQ(names(), Names{});
}

TEST_F(ReportsTest, CreateFailureAnsweredYIsRepeatedAndTheRowCleared) {
  faults_.fail(Service::kCreate, 1, dos::kAccessDenied);
  keys_.type("y");
  EXPECT_EQ(run([] { generate("T", kTwoFields); }), 0);
  EXPECT_EQ(row0(), "");
  EXPECT_EQ(file("T.DBF"), two_field_table());
}

TEST_F(ReportsTest, OpenErrorAnsweredNEndsWithTheDosCodeOr1) {
  const struct {
    int line;
    uint16_t code;
    int exit_code;
  } kRows[] = {
      {__LINE__, 5, 5},
      {__LINE__, 2, 2},
      {__LINE__, 0, 1},  // a code of 0 must not tell a batch file "done"
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    keys_.type("N");
    EXPECT_EQ(run([&] { open_error_report(at(158), "X.DBF", row.code); }),
              row.exit_code);
    EXPECT_EQ(whole_row0(), open_error_row(158, "X.DBF", row.code));
  }
}

TEST_F(ReportsTest, ReportOfALongNameStaysOnRow0) {
  const std::string name = std::string(70, 'L') + ".DBF";
  keys_.type("n");
  EXPECT_EQ(run([&] { open_error_report(at(144), name, 2); }), 2);
  // Cut at column 80, with the question over columns 65 to 76.
  std::string expected =
      ("Proc STRUX line 144, open error " + name).substr(0, 80);
  expected.replace(65, 12, "Retry? (Y/N)");
  EXPECT_EQ(whole_row0(), expected);
  EXPECT_FALSE(console::row_written(console::row_cells(console::state(), 1)));
}

TEST_F(ReportsTest, OpenRefusedWith5LeavesTheAreaEmptyWithoutAReport) {
  faults_.fail(Service::kOpen, 1, dos::kAccessDenied);
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }), 1);
  EXPECT_EQ(whole_row0(), error_row(149, "database required"));
  EXPECT_EQ(keys_.reads(), 0);
}

TEST_F(ReportsTest, OtherOpenFailuresAskWhetherToRetry) {
  faults_.fail(Service::kOpen, 1, dos::kTooManyOpenFiles);
  keys_.type("Y");
  EXPECT_EQ(run([] { generate("T", kTwoFields); }), 0);
  EXPECT_EQ(file("T.DBF"), two_field_table());
  EXPECT_EQ(keys_.reads(), 1);
}

TEST_F(ReportsTest, StructureTableOpenRefusedWith5IsAnOpenError) {
  existing_table();
  EXPECT_EQ(run([&] {
              write_structure("T1", kTwoFields);
              faults_.fail(Service::kOpen, 1, dos::kAccessDenied);
              create_table_from("T", "T1", at(158));
            }),
            5);
  EXPECT_EQ(whole_row0(), open_error_row(158, "T1.DBF", 5));
  expect_existing_table_untouched();
  EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT", "T1.DBF"}));
}

TEST_F(ReportsTest, ReadFailureIsAnOpenErrorOfTheTable) {
  faults_.fail(Service::kRead, 1, dos::kReadFault);
  keys_.type("n");
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }), 30);
  EXPECT_EQ(whole_row0(), open_error_row(144, "T1.DBF", 30));
}

TEST_F(ReportsTest, NewTableOrMemoFileThatCannotBeCreatedIsNamed) {
  const struct {
    int line;
    int nth;  // the exclusive create that fails: 1 the table, 2 its memo
    std::string file;
  } kRows[] = {
      {__LINE__, 1, "T.DBF"},
      {__LINE__, 2, "T.DBT"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    existing_table();
    EXPECT_EQ(run([&] {
                write_structure("T1", kMemoFields);
                faults_.fail(Service::kCreateNew, row.nth, dos::kWriteProtect);
              }),
              0);
    keys_.type("n");
    EXPECT_EQ(run([] {
                create_table_from("T", "T1", at(158));
                close_table(at(159));
              }),
              19);
    EXPECT_EQ(whole_row0(), open_error_row(158, row.file, 19));
    expect_existing_table_untouched();
    EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT", "T1.DBF"}));
  }
}

TEST_F(ReportsTest, NewTableReplacesAFileOnlyWhenItCanBeReplaced) {
  const struct {
    int line;
    std::vector<StructureRow> fields;
    std::string read_only;  // the existing file that cannot be replaced
  } kRows[] = {
      {__LINE__, kTwoFields, "T.DBF"},
      {__LINE__, kMemoFields, "T.DBF"},
      {__LINE__, kMemoFields, "T.DBT"},  // found before the table is placed
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    existing_table();
    files_.set_read_only(row.read_only, true);
    keys_.type("N");
    EXPECT_EQ(run([&] { generate("T", row.fields); }), 5);
    EXPECT_EQ(whole_row0(), open_error_row(159, row.read_only, 5));
    expect_existing_table_untouched();
    EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT", "T1.DBF"}));
    files_.set_read_only(row.read_only, false);
  }
}

TEST_F(ReportsTest, ShortRecordWriteAnsweredContinueWritesTheRest) {
  const std::string keys[] = {"Y", "y", "T", "t"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    start_run();
    keys_.type(key);
    EXPECT_EQ(run([&] {
                create_structure_table("T1", at(141));
                close_table(at(142));
                select_free_area();
                open_table("T1", at(144));
                append_blank(at(149));
                replace_field("FIELD_NAME", "NAME", at(150));
                faults_.short_write(1, 5);
                append_blank(at(149));
                close_table(at(157));
              }),
              0);
    EXPECT_EQ(row0(), "");
    EXPECT_EQ(file("T1.DBF"), header_bytes(0x03, 1990, 5, 17, 2, 162, 18) +
                                  structure_descriptors() + kTerminator +
                                  " NAME             " + std::string(18, ' ') +
                                  kEndMark);
    EXPECT_EQ(keys_.reads(), 1);
    keys_ = console::ScriptedKeyboard();
  }
}

TEST_F(ReportsTest, IncompleteWritesAskTheDiskFullQuestion) {
  const struct {
    int line;
    int nth;                         // the write, counted from step 141
    std::optional<uint16_t> stored;  // a short write, else a failing one
    int step;                        // of the question
    std::vector<StructureRow> fields;
  } kRows[] = {
      {__LINE__, 1, 10, 141, kTwoFields},    // layout of the structure table
      {__LINE__, 1, 0, 141, kTwoFields},     // nothing stored at all
      {__LINE__, 2, 3, 149, kTwoFields},     // record 1, written at the append
      {__LINE__, 3, 18, 157, kTwoFields},    // record 2 and its end mark
      {__LINE__, 4, 31, 157, kTwoFields},    // the header of the close
      {__LINE__, 5, 97, 158, kTwoFields},    // layout of the new table
      {__LINE__, 6, 511, 158, kMemoFields},  // the memo block
      {__LINE__, 2, std::nullopt, 149, kTwoFields},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    existing_table();
    if (row.stored) {
      faults_.short_write(row.nth, *row.stored);
    } else {
      faults_.fail(Service::kWrite, row.nth, dos::kGeneralFailure);
    }
    keys_.type("n");
    EXPECT_EQ(run([&] { generate("T", row.fields); }), 39);
    EXPECT_EQ(whole_row0(), disk_full_row(row.step));
    expect_existing_table_untouched();
    EXPECT_EQ(faults_.open_handles(), std::vector<platform::Handle>{});
    files_.remove("T1.DBF");
    EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT"}));
    faults_.clear_faults();
  }
}

TEST_F(ReportsTest, EndOfInputAtAPromptAnswersNo) {
  faults_.fail(Service::kCreate, 1, dos::kAccessDenied, Repeat::kFromThenOn);
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }), 5);
  EXPECT_EQ(keys_.reads(), 1);
  EXPECT_EQ(whole_row0(), open_error_row(141, "T1.DBF", 5));

  faults_.clear_faults();
  faults_.short_write(1, 1, Repeat::kFromThenOn);
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }), 39);
  EXPECT_EQ(keys_.reads(), 2);
  EXPECT_EQ(whole_row0(), disk_full_row(141));
}

// Ctrl-C as the answer ends the run as Ctrl-C does anywhere, not as N and
// not as the other keys a question ignores or takes for "end".
TEST_F(ReportsTest, ControlCAtAPromptEndsTheRunAsControlC) {
  faults_.fail(Service::kCreate, 1, dos::kAccessDenied, Repeat::kFromThenOn);
  keys_.type("a\x03");
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }),
            console::kControlCExitCode);
  EXPECT_EQ(faults_.calls(Service::kCreate), 1);
  EXPECT_EQ(keys_.reads(), 2);

  faults_.clear_faults();
  faults_.short_write(1, 1, Repeat::kFromThenOn);
  keys_.type("\x03");
  EXPECT_EQ(run([] { write_structure("T1", kTwoFields); }),
            console::kControlCExitCode);
  EXPECT_EQ(whole_row0(), disk_full_row(141));
}

TEST_F(ReportsTest, NumberTooLongForItsFieldKeepsItsStars) {
  const struct {
    int line;
    const char* field;
    int step;
    std::string record;
  } kRows[] = {
      {__LINE__, "FIELD_LEN", 152, " BIG       C***   "},
      {__LINE__, "FIELD_DEC", 153, " BIG       C  1***"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    EXPECT_EQ(run([&] {
                create_structure_table("T1", at(141));
                append_blank(at(149));
                replace_field("FIELD_NAME", "BIG", at(150));
                replace_field("FIELD_TYPE", "C", at(151));
                if (row.step == 153) replace_field("FIELD_LEN", 1, at(152));
                replace_field(row.field, 1000, at(row.step));
              }),
              1);
    EXPECT_EQ(whole_row0(), error_row(row.step, "field numeric overflow"));
    // The run's end closes the table as close_table does.
    EXPECT_EQ(file("T1.DBF"), header_bytes(0x03, 1990, 5, 17, 1, 162, 18) +
                                  structure_descriptors() + kTerminator +
                                  row.record + kEndMark);
  }
}

TEST_F(ReportsTest, ReplaceNeedsATableAFieldOfThatNameAndItsKind) {
  const struct {
    int line;
    bool open;
    const char* field;
    bool number;
    std::string description;
  } kRows[] = {
      {__LINE__, false, "FIELD_NAME", false, "database required"},
      {__LINE__, true, "NO_SUCH", false, "field NO_SUCH not found"},
      {__LINE__, true, "FIELD_NAME", true, "data type mismatch"},
      {__LINE__, true, "FIELD_LEN", false, "data type mismatch"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    EXPECT_EQ(run([&] {
                if (row.open) create_structure_table("T1", at(141));
                if (row.number) {
                  replace_field(row.field, 1, at(150));
                } else {
                  replace_field(row.field, "A", at(150));
                }
              }),
              1);
    EXPECT_EQ(whole_row0(), error_row(150, row.description));
  }
}

// Without a current record (a table with no records yet) a replace, of a
// name kept by the one before it too, writes nothing and reports nothing:
// the close makes the same writes as after no replace at all.
TEST_F(ReportsTest, AReplaceWithoutACurrentRecordChangesNothing) {
  int writes[2] = {};
  for (const int times : {0, 2}) {
    start_run();
    const int before = faults_.calls(Service::kWrite);
    EXPECT_EQ(run([&] {
                create_structure_table("T1", at(141));
                for (int time = 0; time < times; ++time) {
                  replace_field("FIELD_NAME", "A", at(150));
                  replace_field("FIELD_LEN", 5, at(152));
                }
                close_table(at(157));
              }),
              0);
    writes[times / 2] = faults_.calls(Service::kWrite) - before;
  }
  EXPECT_EQ(writes[1], writes[0]);
  EXPECT_EQ(row0(), "");
  EXPECT_EQ(file("T1.DBF"), header_bytes(0x03, 1990, 5, 17, 0, 162, 18) +
                                structure_descriptors() + kTerminator +
                                kEndMark);
}

// Once every field's name is kept from the replaces of a record, a name that
// differs from a kept one in any byte (first, middle, last) or in length is
// still looked for, and not found.
TEST_F(ReportsTest, AKeptNameMatchesOnlyItsOwnBytes) {
  const char* const kRows[] = {
      "GIELD_NAME", "FIELD_MAME", "FIELD_NAMF",          "FIELD_LEM",
      "FIELD_DE",   "FIELD",      "FIELD_NAME_AND_MORE",
  };
  for (const char* name : kRows) {
    SCOPED_TRACE(name);
    start_run();
    EXPECT_EQ(run([&] {
                create_structure_table("T1", at(141));
                for (int record = 0; record < 2; ++record) {
                  append_blank(at(149));
                  replace_field("FIELD_NAME", "A", at(150));
                  replace_field("FIELD_TYPE", "C", at(151));
                  replace_field("FIELD_LEN", 1, at(152));
                  replace_field("FIELD_DEC", 0, at(153));
                }
                replace_field(name, "A", at(150));
              }),
              1);
    EXPECT_EQ(whole_row0(),
              error_row(150, "field " + std::string(name) + " not found"));
  }
}

// Fields whose names are 1 to 3, 4 to 7 and 8 to 10 bytes long (names the
// replaces compare in different ways) are found by the replaces of records
// that name them in any order, in upper or lower case, more names than the
// table keeps, and each value reaches its own field; a name one byte off a
// kept one, of each length, is not found.
TEST_F(ReportsTest, ReplacesFindFieldsOfEveryNameLengthInAnyOrder) {
  const std::vector<StructureRow> kFields = {
      {"A", "C", 2, 0},        {"ABC", "N", 3, 0},
      {"ABCD", "C", 2, 0},     {"ABCDEFG", "N", 4, 1},
      {"ABCDEFGH", "C", 3, 0}, {"ABCDEFGHIJ", "N", 2, 0}};
  EXPECT_EQ(run([&] {
              generate("T", kFields);
              open_table("T", at(144));
              append_blank(at(149));
              replace_field("A", "x", at(150));
              replace_field("ABC", 1, at(150));
              replace_field("ABCD", "yz", at(150));
              replace_field("ABCDEFG", 2, at(150));
              replace_field("ABCDEFGH", "QRS", at(150));
              replace_field("ABCDEFGHIJ", 12, at(150));
              append_blank(at(149));
              replace_field("abcdefghij", 7, at(150));
              replace_field("ABCDEFGH", "T", at(150));
              replace_field("abcdefg", -3, at(150));
              replace_field("ABCD", "UVW", at(150));
              replace_field("abc", 45, at(150));
              replace_field("a", "", at(150));
              replace_field("ABC", 6, at(150));
              close_table(at(157));
            }),
            0);
  EXPECT_EQ(file("T.DBF"), header_bytes(0x03, 1990, 5, 17, 2, 226, 17) +
                               descriptor_bytes("A", 'C', 2, 0) +
                               descriptor_bytes("ABC", 'N', 3, 0) +
                               descriptor_bytes("ABCD", 'C', 2, 0) +
                               descriptor_bytes("ABCDEFG", 'N', 4, 1) +
                               descriptor_bytes("ABCDEFGH", 'C', 3, 0) +
                               descriptor_bytes("ABCDEFGHIJ", 'N', 2, 0) +
                               kTerminator + " x   1yz 2.0QRS12" +
                               "     6UV-3.0T   7" + kEndMark);
  for (const char* name : {"B", "ABD", "ABCE", "ABCDEFH", "ABCDEFGI",
                           "ABCDEFGHIK", "ABCDEFGHIJK"}) {
    SCOPED_TRACE(name);
    start_run();
    EXPECT_EQ(run([&] {
                open_table("T", at(144));
                replace_field("A", "x", at(150));
                replace_field("ABC", 1, at(150));
                replace_field("ABCD", "yz", at(150));
                replace_field("ABCDEFG", 2, at(150));
                replace_field("ABCDEFGH", "QRS", at(150));
                replace_field("ABCDEFGHIJ", 12, at(150));
                replace_field(name, "A", at(150));
              }),
              1);
    EXPECT_EQ(whole_row0(),
              error_row(150, "field " + std::string(name) + " not found"));
  }
}

TEST_F(ReportsTest, RunEndingBeforeTheNewTableIsClosedRemovesItsTemporaries) {
  existing_table();
  EXPECT_EQ(run([] {
              write_structure("T1", kMemoFields);
              create_table_from("T", "T1", at(158));
              throw console::RunEnd{130};
            }),
            130);
  expect_existing_table_untouched();
  EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT", "T1.DBF"}));
}

// A temporary name found taken is drawn again: the file under it stays as
// it is, and the table and memo file still come under their own names.
TEST_F(ReportsTest, TemporariesNeverTakeAnExistingName) {
  files_.write_file("~STR0000.TMP", "another run's table");
  EXPECT_EQ(run([this] {
              write_structure("T1", kMemoFields);
              faults_.fail(Service::kCreateNew, 1, dos::kFileExists);
              faults_.fail(Service::kCreateNew, 3, dos::kFileExists);
              create_table_from("T", "T1", at(158));
              EXPECT_EQ(faults_.calls(Service::kCreateNew), 4);
              close_table(at(159));
            }),
            0);
  EXPECT_EQ(names(), (Names{"T.DBF", "T.DBT", "T1.DBF", "~STR0000.TMP"}));
  EXPECT_EQ(file("~STR0000.TMP"), "another run's table");
}

// The temporaries' names are drawn from so many that a run never meets a
// name it drew before, nor one that another run drew: a thousand draws in
// a row give a thousand names, each "~", seven letters or digits, ".TMP".
TEST_F(ReportsTest, TemporaryNamesAreDrawnFromAWideRange) {
  files_.make_directory("DIR");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string name;
    platform::Handle handle = platform::kNoHandle;
    ASSERT_EQ(create_temporary_beside("DIR/T.DBF", &name, &handle), dos::kOk);
    platform::current().close(handle);
    // The record holds a handful of claims at a time; the files stay.
    platform::forget_claimed_files();
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name.substr(0, 5), "DIR/~");
    EXPECT_EQ(name.substr(12), ".TMP");
    for (char c : name.substr(5, 7)) {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << name;
    }
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Every call of a whole generation fails in turn, once, with no key to
// answer: at each stop the run ends non-zero (or succeeds, when the call's
// failure does not matter), nothing is left open, and a run that ends
// non-zero has placed nothing: the table and its memo file are both the
// old ones. Only a remove of an old file kept aside, once the new pair is
// placed, may fail and leave that old file under its temporary name.
TEST_F(ReportsTest, FailureAtAnyCallLeavesOldFilesOrCompleteNewOnes) {
  const std::string new_table = header_bytes(0x83, 1990, 5, 17, 0, 98, 31) +
                                descriptor_bytes("NAME", 'C', 20, 0) +
                                descriptor_bytes("REMARK", 'M', 10, 0) +
                                kTerminator + kEndMark;
  const std::string new_memo = memo_block();
  int completed = 0;
  int kept_aside = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    for (const std::string& name : names()) files_.remove(name);
    existing_table();
    tablestore::reset();
    console::reset_state();
    faults_.clear_faults();
    const int before = faults_.calls();
    faults_.fail(Service::kAny, nth, dos::kAccessDenied);
    const int code = run([] { generate("T", kMemoFields); });
    EXPECT_EQ(faults_.open_handles(), std::vector<platform::Handle>{});
    for (const std::string& name : names()) {
      if (name == "T.DBF" || name == "T.DBT" || name == "T1.DBF") continue;
      // The one thing a failed remove may leave: an old file kept aside.
      EXPECT_EQ(code, 0) << name;
      EXPECT_TRUE(file(name) == "existing table" ||
                  file(name) == "existing memo")
          << name;
      ++kept_aside;
    }
    if (code == 0) {
      ++completed;
      EXPECT_EQ(file("T.DBF"), new_table);
      EXPECT_EQ(file("T.DBT"), new_memo);
    } else {
      expect_existing_table_untouched();
    }
    if (faults_.calls() - before < nth) break;  // the fault was never reached
  }
  EXPECT_GT(completed, 1);   // the closes, whose failure changes nothing
  EXPECT_EQ(kept_aside, 2);  // the removes of the old table and memo file
}

}  // namespace
}  // namespace strux::tablestore::testing
