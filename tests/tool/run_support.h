// Running the built strux as a user would: in a directory of its own, with
// standard input on /dev/null and standard output in a file, so that it
// prints its final screen rows as plain lines.
#ifndef STRUX_TESTS_TOOL_RUN_SUPPORT_H_
#define STRUX_TESTS_TOOL_RUN_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/dbf_bytes.h"
#include "tests/support/process.h"
#include "tests/support/system_platform.h"
#include "tests/support/temp_directory.h"

namespace strux::tool::testing {

namespace fs = std::filesystem;

using test_support::CurrentTempDirectory;
using test_support::table_bytes;
// One field as the new table's descriptor holds it.
using Field = test_support::TableField;

// What a finished run left: its exit code, its standard output (its line
// ends as "\n"), and that output cut into lines; standard error is in the
// output, or in `errors` (line ends as "\n" too) for a run with errors
// apart.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::vector<std::string> lines;
  std::string errors;
};

// The plain output's line end: CR LF on Windows, as its text files have.
#ifdef _WIN32
inline const std::string kLineEnd = "\r\n";
#else
inline const std::string kLineEnd = "\n";
#endif

// The output with the system's line ends as "\n"; a line end of another
// kind (on Windows, an LF without CR) fails the test.
inline std::string with_lf_line_ends(const std::string& out) {
  std::string text;
  std::size_t at = 0;
  std::size_t end = 0;
  std::ptrdiff_t line_ends = 0;
  while ((end = out.find(kLineEnd, at)) != std::string::npos) {
    text.append(out, at, end - at).push_back('\n');
    at = end + kLineEnd.size();
    ++line_ends;
  }
  text.append(out, at);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), line_ends)
      << "a line end that is not " << (kLineEnd == "\n" ? "LF" : "CR LF")
      << " in " << ::testing::PrintToString(out);
  return text;
}

inline std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory per test; strux runs in it (or in a directory below).
class StruxRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "work");
    fs::create_directory(root_ / "logs");
  }

  fs::path work() const { return root_ / "work"; }

  void write(const std::string& name, const std::string& bytes) const {
    write_file(work() / name, bytes);
  }
  std::string read(const std::string& name) const {
    return read_file(work() / name);
  }
  // The names of the files in the work directory. A run may remove one of
  // its temporaries while the directory is read: such a file is simply not
  // listed, rather than ending the test with an exception.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work())) {
      std::error_code gone;
      if (entry.is_regular_file(gone)) {
        names.insert(entry.path().lexically_relative(work()).string());
      }
    }
    return names;
  }

  // Starts strux with `arguments` in the work directory (or `directory`
  // below it); gives the process id. Output goes to logs/<slot>, standard
  // error too unless `errors_apart`, when it goes to logs/<slot>.err.
  pid_t start(const std::vector<std::string>& arguments, int slot = 0,
              const std::string& directory = "",
              bool errors_apart = false) const {
    const std::string where = (work() / directory).string();
    const fs::path out = root_ / "logs" / std::to_string(slot);
    std::vector<std::string> words = {STRUX_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return test_support::spawn_logged(
        words, where, out, errors_apart ? errors_of(slot) : fs::path());
  }

  RunResult finish(pid_t pid, int slot = 0) const {
    RunResult result;
    result.exit_code = test_support::exit_code_of(pid);
    result.out =
        with_lf_line_ends(read_file(root_ / "logs" / std::to_string(slot)));
    result.lines = split_lines(result.out);
    return result;
  }

  RunResult run(const std::vector<std::string>& arguments,
                const std::string& directory = "") {
    date_before_ = platform_.date();
    RunResult result = finish(start(arguments, 0, directory));
    date_after_ = platform_.date();
    return result;
  }

  // As run, with standard error apart from the output, in `errors`.
  RunResult run_with_errors_apart(const std::vector<std::string>& arguments) {
    date_before_ = platform_.date();
    RunResult result = finish(start(arguments, 0, "", true));
    date_after_ = platform_.date();
    result.errors = with_lf_line_ends(read_file(errors_of(0)));
    return result;
  }

  // Checks the table file byte for byte: the header carries the day of the
  // run (either side of midnight).
  void expect_table(const std::string& name,
                    const std::vector<Field>& fields) const {
    ASSERT_TRUE(fs::exists(work() / name)) << name;
    const std::string actual = read(name);
    if (actual != table_bytes(fields, date_after_)) {
      EXPECT_EQ(actual, table_bytes(fields, date_before_)) << name;
    }
  }

  // The memo file of one 512-byte block whose first word is 1.
  void expect_memo(const std::string& name) const {
    ASSERT_TRUE(fs::exists(work() / name)) << name;
    const std::string memo = read(name);
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(memo.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  }

  fs::path errors_of(int slot) const {
    return root_ / "logs" / (std::to_string(slot) + ".err");
  }

  test_support::SystemPlatform platform_;
  platform::DosDate date_before_{};
  platform::DosDate date_after_{};
  test_support::TempDirectory directory_{"strux-run"};
  const fs::path& root_ = directory_.root();
};

}  // namespace strux::tool::testing

#endif  // STRUX_TESTS_TOOL_RUN_SUPPORT_H_
