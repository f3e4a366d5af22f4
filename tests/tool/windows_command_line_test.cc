// strux.exe takes its command line as Windows hands it over, in UTF-16, and
// its words become names in code page 437, as every name is: a definition
// whose name has a letter beyond ASCII is found whatever the system's own
// code page, and a character code page 437 lacks never lets the name find
// another file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/tool/run_support.h"

namespace strux::tool::testing {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public StruxRunTest {
 protected:
  // Runs strux.exe in the work directory with the command line `tail`
  // after its name, its output into logs/wide; gives the exit code.
  int run_wide(const std::wstring& tail) {
    return test_support::exit_code_of(test_support::spawn_logged_line(
        L"\"" + fs::path(STRUX_BINARY).wstring() + L"\" " + tail, work(),
        root_ / "logs" / "wide"));
  }
  // The last line the run wrote.
  std::string last_line() const {
    const std::vector<std::string> lines =
        split_lines(with_lf_line_ends(read_file(root_ / "logs" / "wide")));
    return lines.empty() ? std::string() : lines.back();
  }
  void write_wide(const std::wstring& name, const std::string& bytes) {
    std::ofstream(work() / fs::path(name), std::ios::binary) << bytes;
  }
  bool exists_wide(const std::wstring& name) {
    return fs::exists(work() / fs::path(name));
  }
};

TEST_F(CommandLineTest, ANameBeyondAsciiIsTakenInCodePage437) {
  // é is byte 0x82 in code page 437 (and 0xE9 in the ANSI code pages).
  write_wide(L"caf\u00e9.ddf", "name#c#10\r\n");
  EXPECT_EQ(run_wide(L"caf\u00e9"), 0);
  EXPECT_EQ(last_line(), "STRUX finished, CAF\u00e9.DBF created.");
  EXPECT_TRUE(exists_wide(L"CAF\u00e9.DBF"));
  // Only ASCII letters are upper-cased: the table's name keeps é.
  bool spelled = false;
  for (const auto& entry : fs::directory_iterator(work())) {
    spelled = spelled || entry.path().filename().wstring() == L"CAF\u00e9.DBF";
  }
  EXPECT_TRUE(spelled);
}

// A name is shown as the console shows it: its bytes are characters of
// code page 437, even where they would form UTF-8 (as \u251C\u2310, bytes C3
// A9, would), which the Linux build writes as they are.
TEST_F(CommandLineTest, ANameIsShownAsTheConsoleShowsIt) {
  write_wide(L"\u251C\u2310.ddf", "name#c#10\r\n");
  EXPECT_EQ(run_wide(L"\u251C\u2310"), 0);
  EXPECT_EQ(last_line(), "STRUX finished, \u251C\u2310.DBF created.");
  EXPECT_TRUE(exists_wide(L"\u251C\u2310.DBF"));
}

// Windows matches names without regard to case in letters beyond ASCII
// too, \u00C9 and \u00E9 alike: CAF\u00C9 finds caf\u00E9.ddf, and a
// table made as CAF\u00C9.DBF is the one caf\u00E9 replaces. (Linux folds
// only A-Z.)
TEST_F(CommandLineTest, WindowsFoldsTheCaseOfLettersBeyondAscii) {
  write_wide(L"caf\u00e9.ddf", "name#c#10\r\n");
  EXPECT_EQ(run_wide(L"CAF\u00c9"), 0);
  EXPECT_EQ(last_line(), "STRUX finished, CAF\u00c9.DBF created.");
  EXPECT_EQ(run_wide(L"caf\u00e9"), 0);
  EXPECT_EQ(last_line(), "STRUX finished, CAF\u00e9.DBF created.");
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(work())) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::wstring>{L"CAF\u00c9.DBF", L"caf\u00e9.ddf"}));
}

TEST_F(CommandLineTest, ACharacterCodePage437LacksFindsNoOtherFile) {
  // Code page 437 has no œ: a best fit (o) would find OUVRE.DDF, a
  // wildcard (?) XUVRE.DDF.
  write_wide(L"ouvre.ddf", "name#c#10\r\n");
  write_wide(L"xuvre.ddf", "name#c#10\r\n");
  EXPECT_EQ(run_wide(L"\u0153uvre"), 2);
  EXPECT_EQ(last_line(), "STRUX ERROR: unable to locate |UVRE.DDF (2)");
  EXPECT_FALSE(exists_wide(L"OUVRE.DBF"));
  EXPECT_FALSE(exists_wide(L"XUVRE.DBF"));
}

}  // namespace
}  // namespace strux::tool::testing
