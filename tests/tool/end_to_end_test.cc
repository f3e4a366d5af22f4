// The built strux run as a user runs it: exit codes, the final screen rows on
// standard output, and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/tool/run_support.h"
#include "tool/strux.h"

namespace strux::tool::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kBannerLine(kBanner);

std::string finished(const std::string& table) {
  return "STRUX finished, " + table + " created.";
}

// A name made of a letter and a number ("L1").
std::string numbered(char letter, int number) {
  std::string name(1, letter);
  name += std::to_string(number);
  return name;
}

// The definition lines joined with CR LF after each.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The usage screen: console lines go to standard output as lines of their
// own.
const std::string kUsage =
    "\n"
    "Syntax: STRUX <ddfname>\n"
    "               ddfname = Data Definition File name\n"
    "\n"
    "DDF format:  fieldname#fieldtype#fieldlen#fielddec\n"
    "   Example:\n"
    "             firstname#c#15\n"
    "             lastname#c#25\n"
    "             salary#n#10#2\n"
    "             notes#m\n"
    "\n"
    "Use the '#' (pound) sign to seperate field definition elements\n"
    "STRUX will assume standard lengths for the following types: \n"
    "             D [date]    = 08\n"
    "             L [logical] = 01\n"
    "             M [memo]    = 10\n"
    "\n"
    "\n";

const std::vector<Field> kStaffFields = {{"FIRSTNAME", 'C', 15, 0},
                                         {"LASTNAME", 'C', 25, 0},
                                         {"SALARY", 'N', 10, 2},
                                         {"HIRED", 'D', 8, 0},
                                         {"NOTES", 'M', 10, 0}};

TEST_F(StruxRunTest, MakesTheTableAndItsMemoFileAndNothingElse) {
  write("staff.ddf", crlf({"firstname#c#15", "lastname#c#25", "salary#n#10#2",
                           "hired#d", "notes#m"}));
  RunResult result = run({"staff"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("STAFF.DBF")}));
  expect_table("STAFF.DBF", kStaffFields);
  expect_memo("STAFF.DBT");
  // The temporary structure table is gone.
  EXPECT_EQ(files(),
            (std::set<std::string>{"staff.ddf", "STAFF.DBF", "STAFF.DBT"}));
}

TEST_F(StruxRunTest, DefinitionLinesBecomeFields) {
  // The line step's rules in full are line_step_test's; these rows follow
  // lines through to the table's bytes and the messages on standard output.
  // Each line follows a first line ID#N#4, so errors name line 2.
  const struct {
    int line;
    std::string definition;
    std::optional<Field> field;  // none: the run fails with `message`
    std::string message = "";
  } kRows[] = {
      {__LINE__, "firstname#c#15", Field{"FIRSTNAME", 'C', 15, 0}},
      {__LINE__, "salary#n#10#2", Field{"SALARY", 'N', 10, 2}},
      {__LINE__, "notes#m", Field{"NOTES", 'M', 10, 0}},
      {__LINE__, "born#d#20", Field{"BORN", 'D', 8, 0}},
      {__LINE__, "flag#l#5#2", Field{"FLAG", 'L', 1, 0}},
      // Lengths are rounded half away from zero.
      {__LINE__, "qty#n#10.5#1", Field{"QTY", 'N', 11, 1}},
      {__LINE__, "qty#n#10.4#1.5", Field{"QTY", 'N', 10, 2}},
      {__LINE__, "customer_number#n#6", Field{"CUSTOMER_N", 'N', 6, 0}},
      // A decimal count on a character field adds 256 to its length.
      {__LINE__, "note#c#44#1", Field{"NOTE", 'C', 300, 0}},
      // There are no comments: text after a field is one more part.
      {__LINE__, "note#c#10 # 2 lines max", Field{"NOTE", 'C', 522, 0}},
      {__LINE__, "qty#n#5 # 3 digits", Field{"QTY", 'N', 5, 3}},
      {__LINE__, "first name#c#10", std::nullopt,
       "STRUX ERROR: invalid field name found on line 2 [FIRST NAME] (1)"},
      // A code page 437 letter is no letter (0x82 is shown as its glyph).
      {__LINE__, "caf\x82#c#1", std::nullopt,
       "STRUX ERROR: invalid field name found on line 2 [CAF\xC3\xA9] (1)"},
      {__LINE__, "name#x#10", std::nullopt,
       "STRUX ERROR: invalid field type found on line 2 [X] (1)"},
      {__LINE__, "name c 10", std::nullopt,
       "STRUX ERROR: invalid DDF format found on line 2 (1)"},
  };

  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('L', ++index);
    write(base + ".DDF", crlf({"id#n#4", row.definition}));
    RunResult result = run({base});
    if (row.field) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(base + ".DBF")}));
      expect_table(base + ".DBF", {{"ID", 'N', 4, 0}, *row.field});
      EXPECT_EQ(fs::exists(work() / (base + ".DBT")), row.field->type == 'M');
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.lines, (Lines{kBannerLine, row.message}));
      EXPECT_FALSE(fs::exists(work() / (base + ".DBF")));
    }
  }
  // A failed line leaves nothing behind but the definition files.
  for (const std::string& name : files()) {
    EXPECT_TRUE(name.ends_with(".DDF") || name.ends_with(".DBF") ||
                name.ends_with(".DBT"))
        << name;
    EXPECT_NE(name[0], 't') << name;
  }
}

TEST_F(StruxRunTest, RepeatedNamesGiveRepeatedFields) {
  write("TWICE.DDF", crlf({"customer_number#n#6", "customer_name#c#30"}));
  RunResult result = run({"twice"});
  EXPECT_EQ(result.exit_code, 0);
  expect_table("TWICE.DBF",
               {{"CUSTOMER_N", 'N', 6, 0}, {"CUSTOMER_N", 'C', 30, 0}});
}

TEST_F(StruxRunTest, ABlankLineEndsTheDefinition) {
  const struct {
    int line;
    std::string blank;
  } kRows[] = {
      {__LINE__, ""},
      {__LINE__, "   "},
      {__LINE__, " \t "},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('B', ++index);
    // What follows the blank line is never read, bad lines included.
    write(base + ".DDF",
          crlf({"a#c#1", "b#n#2", row.blank, "c#c#3", "not a definition"}));
    RunResult result = run({base});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(base + ".DBF")}));
    expect_table(base + ".DBF", {{"A", 'C', 1, 0}, {"B", 'N', 2, 0}});
  }
}

TEST_F(StruxRunTest, AnEmptyDefinitionGivesATableWithoutFields) {
  const struct {
    int line;
    std::string definition;
  } kRows[] = {
      {__LINE__, ""},
      {__LINE__, "\r\n"},
      {__LINE__, "\r\nname#c#10\r\n"},  // a blank first line
      {__LINE__, "\n"},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('E', ++index);
    write(base + ".DDF", row.definition);
    RunResult result = run({base});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(base + ".DBF")}));
    expect_table(base + ".DBF", {});
    EXPECT_EQ(read(base + ".DBF").size(), 35u);
  }
}

TEST_F(StruxRunTest, EveryKindOfLineEndGivesTheSameTable) {
  const std::vector<std::string> lines = {
      "firstname#c#15", "lastname#c#25", "salary#n#10#2", "hired#d", "notes#m"};
  auto joined = [&](const std::vector<std::string>& ends) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i];
    return text;
  };
  const struct {
    int line;
    std::string definition;
  } kRows[] = {
      {__LINE__, joined({"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"})},
      {__LINE__, joined({"\n", "\n", "\n", "\n", "\n"})},
      {__LINE__, joined({"\n", "\n", "\n", "\n", ""})},  // no final end
      {__LINE__, joined({"\r\n", "\r\n", "\r\n", "\r\n", ""})},
      {__LINE__, joined({"\r\n", "\n", "\r\n", "\n", "\r\n"})},  // mixed
      {__LINE__, joined({"\r\n", "\r\n", "\r\n", "\r\n", "\n"})},
      {__LINE__, joined({"\r", "\r", "\r", "\r", "\r"})},  // CR alone
      // An LF file ends its definition at a blank line, as a CR LF file does.
      {__LINE__, joined({"\n", "\n", "\n", "\n", "\n\nextra#c#1\n"})},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('N', ++index);
    write(base + ".DDF", row.definition);
    RunResult result = run({base});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(base + ".DBF")}));
    expect_table(base + ".DBF", kStaffFields);
    expect_memo(base + ".DBT");
  }
}

// Editors on Windows may save a text with the UTF-8 byte-order mark first:
// the three bytes at the very start of the file are no part of the first
// line, and the lines and their numbers are as without them. Anywhere else
// they are bytes of a line as any others (shown as their code page 437
// characters, so that a message shows them).
TEST_F(StruxRunTest, AByteOrderMarkOpeningTheFileIsNoPartOfTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string shown = "\u2229\u2557\u2510";  // the mark's glyphs
  std::string long_first = "name#c#5";
  long_first.resize(512, ' ');
  const struct {
    int line;
    std::string definition;
    std::vector<Field> fields;  // when the run succeeds
    std::string message = "";   // the last line of a run that fails
  } kRows[] = {
      {__LINE__,
       mark + crlf({"name#c#5", "age#n#3"}),
       {{"NAME", 'C', 5, 0}, {"AGE", 'N', 3, 0}}},
      {__LINE__,
       mark + "name#c#5\nage#n#3\n",  // LF line ends
       {{"NAME", 'C', 5, 0}, {"AGE", 'N', 3, 0}}},
      // The first line's pieces start after the mark: 512 characters fill
      // one, and the blank rest of that line does not end the definition.
      {__LINE__,
       mark + crlf({long_first, "age#n#3"}),
       {{"NAME", 'C', 5, 0}, {"AGE", 'N', 3, 0}}},
      {__LINE__, mark, {}},                           // no lines at all
      {__LINE__, mark + crlf({"", "name#c#5"}), {}},  // a blank first line
      // Line numbers are the file's own.
      {__LINE__,
       mark + crlf({"name c 5"}),
       {},
       "STRUX ERROR: invalid DDF format found on line 1 (1)"},
      {__LINE__,
       mark + crlf({"name#c#5", "age#x#3"}),
       {},
       "STRUX ERROR: invalid field type found on line 2 [X] (1)"},
      // Only the first three bytes of the file are skipped.
      {__LINE__,
       mark + mark + crlf({"name#c#5"}),
       {},
       "STRUX ERROR: invalid field name found on line 1 [" + shown +
           "NAME] (1)"},
      {__LINE__,
       crlf({"name#c#5", mark + "age#n#3"}),
       {},
       "STRUX ERROR: invalid field name found on line 2 [" + shown +
           "AGE] (1)"},
      {__LINE__,
       " " + mark + crlf({"name#c#5"}),
       {},
       "STRUX ERROR: invalid field name found on line 1 [ " + shown +
           "NAME] (1)"},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('M', ++index);
    write(base + ".DDF", row.definition);
    RunResult result = run({base});
    if (row.message.empty()) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(base + ".DBF")}));
      expect_table(base + ".DBF", row.fields);
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.lines, (Lines{kBannerLine, row.message}));
      EXPECT_FALSE(fs::exists(work() / (base + ".DBF")));
    }
  }
}

TEST_F(StruxRunTest, LongLinesAreReadInPiecesAndNoPieceIsDropped) {
  // 600 characters: a piece of 512 and one of 88, each a line of its own.
  // The file has two line ends but gives three fields.
  std::string first = "longfield#c#10";
  first.resize(512, ' ');
  std::string second = "second#n#8#2";
  second.resize(88, ' ');
  write("LONG.DDF", first + second + "\r\nlast#l");
  RunResult result = run({"long"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("LONG.DBF")}));
  expect_table(
      "LONG.DBF",
      {{"LONGFIELD", 'C', 10, 0}, {"SECOND", 'N', 8, 2}, {"LAST", 'L', 1, 0}});
}

// The piece after a piece of 512 bytes without a line end is the rest of
// that line: blank, it is skipped, and reading goes on. It still counts as a
// line. A blank line after a shorter piece ends the definition.
TEST_F(StruxRunTest, ABlankRestOfALongLineDoesNotEndReading) {
  auto padded = [](std::string line, std::size_t length) {
    line.resize(length, ' ');
    return line;
  };
  const std::vector<Field> three = {
      {"NAME", 'C', 5, 0}, {"AGE", 'N', 3, 0}, {"CITY", 'C', 20, 0}};
  const struct {
    int line;
    std::string definition;
    std::vector<Field> fields;
  } rows[] = {
      // Exactly 512 characters: the piece after it is empty.
      {__LINE__, crlf({padded("NAME#C#5", 512), "AGE#N#3", "CITY#C#20"}),
       three},
      // 1,024 characters: the second piece is blanks, the third empty.
      {__LINE__, crlf({padded("NAME#C#5", 1024), "AGE#N#3", "CITY#C#20"}),
       three},
      // Read with LF as the line end (the other lines end in LF alone): the
      // CR of a 511-character line is its 512th byte.
      {__LINE__, padded("NAME#C#5", 511) + "\r\nAGE#N#3\nCITY#C#20\n", three},
      // 511 characters and an LF are 512 bytes too, but the line ended: the
      // blank line after it ends the definition.
      {__LINE__,
       padded("NAME#C#5", 511) + "\n\nAGE#N#3\nCITY#C#20\n",
       {{"NAME", 'C', 5, 0}}},
      // A blank line after the rest of a long line still ends it.
      {__LINE__,
       crlf({padded("NAME#C#5", 512), "", "AGE#N#3"}),
       {{"NAME", 'C', 5, 0}}},
      // A line of 512 blanks is a blank line: nothing comes before it.
      {__LINE__, crlf({padded("", 512), "AGE#N#3"}), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    write("EXACT.DDF", row.definition);
    RunResult result = run({"exact"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("EXACT.DBF")}));
    expect_table("EXACT.DBF", row.fields);
  }

  // Line numbers count the skipped piece: the file's third line is line 4.
  write("EXACT.DDF", crlf({padded("NAME#C#5", 512), "AGE#N#3", "bad"}));
  RunResult result = run({"exact"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.lines.back(),
            "STRUX ERROR: invalid DDF format found on line 4 (1)");
}

TEST_F(StruxRunTest, ALastLineWithoutLineEndIsKept) {
  write("TAIL.DDF", "a#c#1\r\nb#c#2\r\nc#c#3");
  RunResult result = run({"tail"});
  EXPECT_EQ(result.exit_code, 0);
  expect_table("TAIL.DBF",
               {{"A", 'C', 1, 0}, {"B", 'C', 2, 0}, {"C", 'C', 3, 0}});
}

TEST_F(StruxRunTest, WithoutAnArgumentShowsTheUsageScreen) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"  "}}) {
    SCOPED_TRACE(arguments.size());
    RunResult result = run(arguments);
    EXPECT_EQ(result.exit_code, 1);
    // No banner: the status line is the only row written.
    EXPECT_EQ(result.out,
              kUsage + "STRUX SYNTAX ERROR: strux <DataDefFileName> (1)\n");
    EXPECT_TRUE(files().empty());
  }
}

// Asking for help or the version is a completed run; no file is looked
// for. Only these words, as they stand, are taken so.
TEST_F(StruxRunTest, HelpAndVersionAreAnsweredWithExitCode0) {
  const struct {
    int line;
    std::vector<std::string> arguments;
    std::string out;
  } rows[] = {
      {__LINE__, {"--help"}, kUsage},
      {__LINE__, {"-h"}, kUsage},
      {__LINE__, {"/?"}, kUsage},
      {__LINE__, {"--help", "staff"}, kUsage},
      {__LINE__, {"--version"}, "STRUX 1.0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    RunResult result = run(row.arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, row.out);
    EXPECT_TRUE(files().empty());
  }
  // Any other word is a definition file name, as before.
  for (const std::string word : {"--HELP", "-H", "-v", "--version=1", "help",
                                 "--DESCRIBE", "--describe=t"}) {
    SCOPED_TRACE(word);
    RunResult result = run({word});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(
        result.lines.back().starts_with("STRUX ERROR: unable to locate "))
        << result.lines.back();
  }
}

TEST_F(StruxRunTest, AMissingDefinitionFileIsNamedCompleted) {
  RunResult result = run({"test"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.lines,
            (Lines{kBannerLine, "STRUX ERROR: unable to locate TEST.DDF (2)"}));
  EXPECT_TRUE(files().empty());

  // A directory of that name is no definition file.
  fs::create_directory(work() / "DIR.DDF");
  result = run({"dir"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.lines.back(), "STRUX ERROR: unable to locate DIR.DDF (2)");
}

// The definition is only read, so a file without write permission is
// read like any other, whoever runs the tool.
TEST_F(StruxRunTest, AReadOnlyDefinitionFileIsRead) {
  write("RO.DDF", crlf({"a#c#1", "b#n#3"}));
  fs::permissions(work() / "RO.DDF", fs::perms(0444));
  RunResult result = run({"ro"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("RO.DBF")}));
  expect_table("RO.DBF", {{"A", 'C', 1, 0}, {"B", 'N', 3, 0}});
  EXPECT_EQ(fs::status(work() / "RO.DDF").permissions(), fs::perms(0444));
  EXPECT_EQ(read("RO.DDF"), crlf({"a#c#1", "b#n#3"}));
}

TEST_F(StruxRunTest, FurtherArgumentsChangeNothing) {
  write("ONE.DDF", crlf({"a#c#1"}));
  RunResult result = run({"one", "two", "three"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("ONE.DBF")}));
  EXPECT_FALSE(fs::exists(work() / "TWO.DBF"));
  // The command tail is split at blanks, as DOS splits it.
  result = run({"one two"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.lines, (Lines{kBannerLine, finished("ONE.DBF")}));
}

TEST_F(StruxRunTest, NamesAreCompletedWithoutRegardToCase) {
  fs::create_directories(work() / "sub");
  fs::create_directories(work() / "my.dir");
  write("cust.ddf", crlf({"custno#n#6"}));
  write("my.dir/parcel.ddf", crlf({"parcel_id#c#12"}));
  write("defs.txt", crlf({"code#c#3"}));

  const struct {
    int line;
    std::string argument;
    std::string directory;  // where strux runs, below the work directory
    std::string shown;      // the table name as the message shows it
    std::string table;      // the file made, from the work directory
    std::vector<Field> fields;
  } kRows[] = {
      {__LINE__, "Cust", "", "CUST.DBF", "CUST.DBF", {{"CUSTNO", 'N', 6, 0}}},
      // The table goes beside the definition file, not into ".DBF".
      {__LINE__,
       "../cust",
       "sub",
       "../CUST.DBF",
       "CUST.DBF",
       {{"CUSTNO", 'N', 6, 0}}},
      {__LINE__,
       "..\\cust",
       "sub",
       "..\\CUST.DBF",
       "CUST.DBF",
       {{"CUSTNO", 'N', 6, 0}}},
      // A dot in a directory is no extension.
      {__LINE__,
       "my.dir/parcel",
       "",
       "MY.DIR/PARCEL.DBF",
       "my.dir/PARCEL.DBF",
       {{"PARCEL_ID", 'C', 12, 0}}},
      {__LINE__, "defs.txt", "", "DEFS.DBF", "DEFS.DBF", {{"CODE", 'C', 3, 0}}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    fs::remove(work() / row.table);
    RunResult result = run({row.argument}, row.directory);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, finished(row.shown)}));
    expect_table(row.table, row.fields);
  }
  EXPECT_FALSE(fs::exists(work() / ".DBF"));
  EXPECT_FALSE(fs::exists(work() / "sub" / ".DBF"));
}

// On Linux a name is the user's own bytes: one in UTF-8 is shown as it was
// typed, in the finished message, in the name not found and in a field name
// refused. Only A-Z are upper-cased, so "caf\u00E9" makes "CAF\u00E9.DBF",
// and "CAF\u00C9" does not find "caf\u00E9.ddf". On Windows the command line
// comes in UTF-16 and names are in code page 437
// (windows_command_line_test.cc).
TEST_F(StruxRunTest, ANameInUtf8IsShownAsTyped) {
#ifdef _WIN32
  GTEST_SKIP() << "names are code page 437 on Windows: "
                  "windows_command_line_test.cc";
#else
  const std::string e_acute = "\xC3\xA9";
  const std::string biao = "\xE8\xA1\xA8";  // a wide character
  write("caf" + e_acute + ".ddf", crlf({"name#c#10"}));
  write(biao + ".ddf", crlf({"name#c#10"}));
  write("price.ddf", crlf({"prix_" + e_acute + "#n#5"}));
  const struct {
    int line;
    std::string argument;
    int exit_code;
    std::string message;
    std::string table;  // the file made, if any
  } kRows[] = {
      {__LINE__, "caf" + e_acute, 0, finished("CAF" + e_acute + ".DBF"),
       "CAF" + e_acute + ".DBF"},
      {__LINE__, biao, 0, finished(biao + ".DBF"), biao + ".DBF"},
      // \u00C9 is no A-Z: it is not folded to \u00E9.
      {__LINE__, "CAF\xC3\x89", 2,
       "STRUX ERROR: unable to locate CAF\xC3\x89.DDF (2)", ""},
      {__LINE__, "price", 1,
       "STRUX ERROR: invalid field name found on line 1 [PRIX_" + e_acute +
           "] (1)",
       ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    RunResult result = run({row.argument});
    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_EQ(result.lines, (Lines{kBannerLine, row.message}));
    if (!row.table.empty()) {
      expect_table(row.table, {{"NAME", 'C', 10, 0}});
    }
  }
#endif
}

TEST_F(StruxRunTest, AnExistingTableIsReplacedAndAnUnusedMemoFileKept) {
  write("KEEP.DBF", "old table");
  write("KEEP.DBT", "old memo");
  write("KEEP.DDF", crlf({"a#c#1"}));
  RunResult result = run({"keep"});
  EXPECT_EQ(result.exit_code, 0);
  expect_table("KEEP.DBF", {{"A", 'C', 1, 0}});
  EXPECT_EQ(read("KEEP.DBT"), "old memo");
}

TEST_F(StruxRunTest, ANumberTooWideForTheStructureTableStopsTheRun) {
  const struct {
    int line;
    std::string definition;
    int step;
  } kRows[] = {
      {__LINE__, "big#c#1000", 152},
      {__LINE__, "big#n#999.5", 152},  // rounds to 1000
      {__LINE__, "neg#n#-100", 152},
      {__LINE__, "big#n#10#1000", 153},
      {__LINE__, "neg#c#10#-99.5", 153},
  };
  int index = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const std::string base = numbered('O', ++index);
    write(base + ".DDF", crlf({"a#c#1", row.definition}));
    RunResult result = run({base});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.lines,
              (Lines{"Proc STRUX line " + std::to_string(row.step) +
                         ", field numeric overflow",
                     kBannerLine, "Generating file " + base + ".DBF"}));
    EXPECT_FALSE(fs::exists(work() / (base + ".DBF")));
  }
}

TEST_F(StruxRunTest, RunsInParallelInOneDirectoryKeepTheirOwnFields) {
  constexpr int kRuns = 16;
  std::vector<std::vector<Field>> expected(kRuns);
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> lines;
    for (int field = 0; field < 40; ++field) {
      const std::string name =
          numbered('R', run) + "_F" + std::to_string(field);
      lines.push_back(name + "#c#" + std::to_string(run + field + 1));
      expected[run].push_back({name, 'C', run + field + 1, 0});
    }
    write(numbered('P', run) + ".DDF", crlf(lines));
  }
  date_before_ = platform_.date();
  std::vector<pid_t> pids;
  for (int run = 0; run < kRuns; ++run) {
    pids.push_back(start({numbered('p', run)}, run));
  }
  std::vector<RunResult> results;
  for (int run = 0; run < kRuns; ++run) {
    results.push_back(finish(pids[run], run));
  }
  date_after_ = platform_.date();
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::string table = numbered('P', run) + ".DBF";
    EXPECT_EQ(results[run].exit_code, 0) << results[run].out;
    EXPECT_EQ(results[run].lines, (Lines{kBannerLine, finished(table)}));
    expect_table(table, expected[run]);
  }
  EXPECT_EQ(files().size(), 2u * kRuns);  // no temporary file left
}

}  // namespace
}  // namespace strux::tool::testing
