// A definition far longer than any table can hold: the run keeps its memory
// within what a table can hold, refuses the definition at step 158 as it
// would refuse its first 2,047 fields, and writes a structure table of no
// more than those.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/proof/process_support.h"
#endif
#include "tests/tool/run_support.h"

namespace strux::proof {
namespace {

namespace fs = std::filesystem;
using tool::testing::read_file;
using tool::testing::split_lines;
using tool::testing::StruxRunTest;

#ifndef _WIN32  // GNU time, which measures the peak memory, is Linux's
// No definition may take more than this, whatever its length.
constexpr long kMemoryCeilingKib = 64 * 1024;
constexpr int kLines = 1'000'000;

TEST_F(StruxRunTest, AMillionLineDefinitionIsRefusedWithinTheMemoryCeiling) {
  {
    std::string definition;
    definition.reserve(16 * 1024 * 1024);
    for (int i = 0; i < kLines; ++i) {
      definition.append("f").append(std::to_string(i)).append("#c#1\r\n");
    }
    write("LONG.DDF", definition);
  }
  // GNU time runs the run and gives its peak resident set: a child of a
  // process of its own size, not a copy of this test.
  const fs::path out = root_ / "logs" / "long.out";
  const fs::path peak = root_ / "logs" / "long.peak";
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int to =
      ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_TRUE(in >= 0 && to >= 0);
  const pid_t pid = spawn(
      {"/usr/bin/time", "-f", "%M", "-o", peak.string(), STRUX_BINARY, "long"},
      work(), in, to);
  ::close(in);
  ::close(to);
  const int exit_code = wait_guarded(pid);
  if (exit_code == 127) GTEST_SKIP() << "SKIP: no /usr/bin/time";
  // The figure is the last line (a failing command's status comes first).
  const std::vector<std::string> figures = split_lines(read_file(peak));
  const long peak_kib = figures.empty() ? 0 : std::atol(figures.back().c_str());
  std::fprintf(stderr, "%d lines: peak resident set %ld KiB\n", kLines,
               peak_kib);
  EXPECT_GT(peak_kib, 0) << read_file(peak);
  EXPECT_LT(peak_kib, kMemoryCeilingKib);

  // The same report as for the whole definition: the 2,047th field is the
  // one no header can describe.
  EXPECT_EQ(exit_code, 1);
  const std::vector<std::string> lines = split_lines(read_file(out));
  ASSERT_EQ(lines.size(), 3u) << read_file(out);
  EXPECT_EQ(lines[0],
            "Proc STRUX line 158, field F2046 header length over 65535");
  EXPECT_EQ(lines[2], "Generating file LONG.DBF");
  // The structure table stays after the report, with 2,047 records: the
  // header, one record per field read and the end mark.
  std::set<std::string> others = files();
  others.erase("LONG.DDF");
  ASSERT_EQ(others.size(), 1u);
  const std::string structure = *others.begin();
  EXPECT_TRUE(structure.starts_with("t") && structure.ends_with("_.DBF"))
      << structure;
  EXPECT_EQ(fs::file_size(work() / structure), 162u + 2047u * 18u + 1u);
}

#endif  // _WIN32

// Around the most fields a table holds. Every line up to the 2,047th field
// is read and checked as before; what comes after it is not read.
TEST_F(StruxRunTest, ReadingStopsOneFieldPastTheMostATableHolds) {
  auto fields = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text.append("l").append(std::to_string(i)).append("#l\r\n");
    }
    return text;
  };
  const struct {
    int line;
    std::string definition;
    int exit_code;
    std::string message;  // the report or the status line
  } kRows[] = {
      // As many as a table holds: made.
      {__LINE__, fields(2046), 0, "STRUX finished, LIMIT.DBF created."},
      // A bad line that is read is reported as ever.
      {__LINE__, fields(2046) + "bad line\r\n", 1,
       "STRUX ERROR: invalid DDF format found on line 2047 (1)"},
      // One more field: refused, and the bad line after it is not read.
      {__LINE__, fields(2047) + "bad line\r\n", 1,
       "Proc STRUX line 158, field L2046 header length over 65535"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    for (const std::string& name : files()) fs::remove(work() / name);
    write("LIMIT.DDF", row.definition);
    const tool::testing::RunResult result = run({"limit"});
    EXPECT_EQ(result.exit_code, row.exit_code);
    ASSERT_FALSE(result.lines.empty());
    // A store report is the first line, the status line the last.
    EXPECT_EQ(row.message.starts_with("Proc ") ? result.lines.front()
                                               : result.lines.back(),
              row.message);
  }
}

}  // namespace
}  // namespace strux::proof
