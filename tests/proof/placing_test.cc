// Placing a new table and its memo file, all or nothing, with the built
// strux (the crowds on one name are with the other crowds): memo names that
// cannot take the new file, a replaced table's access list and attributes, and
// a second signal at any moment of a run. A run that reports a failure leaves
// both names as they were; an ending by a second signal leaves the old pair,
// the new pair or the new table beside the older memo file, and no temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/proof/process_support.h"
#include "tests/support/process.h"
#include "tests/tool/run_support.h"

namespace strux::proof {
namespace {

namespace fs = std::filesystem;
using tool::testing::Field;
using tool::testing::RunResult;
using tool::testing::table_bytes;

const std::string kDefinition = "name#c#20\r\nnotes#m\r\n";
const std::vector<Field> kFields = {{"NAME", 'C', 20, 0},
                                    {"NOTES", 'M', 10, 0}};
const std::string kOldTable =
    table_bytes({{"OLD", 'C', 3, 0}, {"MEMO", 'M', 10, 0}}, {2025, 1, 2});
const std::string kOldMemo =
    std::string("\x02\x00\x00\x00", 4) + std::string(508, 'o') + "old memo";

// The row of an open-error report, its question at column 65.
std::string open_error_row(int step, const std::string& name, int code) {
  std::string row = "Proc STRUX line " + std::to_string(step) +
                    ", open error " + name + " (" + std::to_string(code) + ")";
  row.resize(65, ' ');
  return row + "Retry? (Y/N)";
}

class PlacingTest : public tool::testing::StruxRunTest {
 protected:
  void SetUp() override {
    StruxRunTest::SetUp();
    write("T.DDF", kDefinition);
  }

  // The names in the work directory beside the definition, the table and
  // the memo file: temporaries of the store, or the structure table.
  std::vector<std::string> others() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work())) {
      const std::string name = entry.path().filename().string();
      if (name != "T.DDF" && name != "T.DBF" && name != "T.DBT") {
        left.push_back(name);
      }
    }
    return left;
  }

  // The first row the run wrote (its report, when it made one).
  static std::string first_row(const RunResult& result) {
    for (const std::string& line : result.lines) {
      if (line.starts_with("Proc ") || line.starts_with("proc ")) return line;
    }
    return "";
  }
};

// A memo name that cannot take the new memo file, found before anything is
// placed: a link to a device, and a FIFO that another process holds open
// for reading. Neither is opened for writing; the run reports the memo
// name, and the old table and the memo name are as they were.
TEST_F(PlacingTest, AMemoNameThatCannotBeReplacedLeavesBothAsTheyWere) {
  const struct {
    int line;
    const char* what;
  } rows[] = {{__LINE__, "link to /dev/null"}, {__LINE__, "FIFO being read"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    for (const std::string& name : others()) fs::remove(work() / name);
    fs::remove(work() / "T.DBT");
    write("T.DBF", kOldTable);
    int reader = -1;
    if (row.line == rows[0].line) {
      fs::create_symlink("/dev/null", work() / "T.DBT");
    } else {
      ASSERT_EQ(::mkfifo((work() / "T.DBT").c_str(), 0644), 0);
      reader = ::open((work() / "T.DBT").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    const RunResult result = run({"t"});
    EXPECT_EQ(result.exit_code, 5) << result.out;
    EXPECT_EQ(first_row(result), open_error_row(159, "T.DBT", 5));
    EXPECT_EQ(read("T.DBF"), kOldTable);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO was written";
      ::close(reader);
      EXPECT_TRUE(fs::is_fifo(work() / "T.DBT"));
    } else {
      EXPECT_EQ(fs::read_symlink(work() / "T.DBT"), "/dev/null");
    }
    for (const std::string& name : others()) {
      EXPECT_TRUE(fuzz::is_structure_table_name(name)) << "left: " << name;
    }
  }
}

// In a shared directory with the sticky bit, another user's T.DBT cannot
// be replaced: only the rename tells, after the table is placed. The table
// is put back: both names hold what they held, byte for byte, and no
// temporary stays. (The run is made as nobody, so the test runs as root.)
TEST_F(PlacingTest, AMemoFileThatTheRenameCannotReplacePutsTheTableBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run strux as nobody";
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(work().c_str(), 01777), 0);
  write("T.DBF", kOldTable);
  write("T.DBT", kOldMemo);
  ASSERT_EQ(::chown((work() / "T.DBF").c_str(), nobody->pw_uid, nobody->pw_gid),
            0);
  // Open for anyone to write, so only the rename finds it is not nobody's.
  ASSERT_EQ(::chmod((work() / "T.DBT").c_str(), 0666), 0);
  const std::string out = (root_ / "logs" / "sticky").string();
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  const pid_t pid =
      test_support::spawn_logged({"setpriv", "--reuid=" + uid, "--regid=" + gid,
                                  "--clear-groups", STRUX_BINARY, "t"},
                                 work().string(), out);
  const int code = test_support::exit_code_of(pid);
  const std::vector<std::string> lines = tool::testing::split_lines(
      tool::testing::with_lf_line_ends(tool::testing::read_file(out)));
  EXPECT_EQ(code, 5);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), open_error_row(159, "T.DBT", 5));
  EXPECT_EQ(read("T.DBF"), kOldTable);
  EXPECT_EQ(read("T.DBT"), kOldMemo);
  for (const std::string& name : others()) {
    EXPECT_TRUE(fuzz::is_structure_table_name(name)) << "left: " << name;
  }
}

#if STRUX_HAVE_ACL
// A table and memo file with an access list (a named user, the group
// narrower than the mask) and an extended attribute of the user's keep
// them when replaced: the same list, the same attribute, the group not
// widened.
TEST_F(PlacingTest, AReplacedTableKeepsItsAccessListAndAttributes) {
  write("T.DBF", kOldTable);
  write("T.DBT", kOldMemo);
  struct Kept {
    std::string acl;
    std::string origin;
  };
  const auto kept = [&](const char* name) {
    const std::string path = (work() / name).string();
    Kept k;
    char bytes[512];
    ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", bytes,
                           sizeof bytes);
    if (n > 0) k.acl.assign(bytes, std::size_t(n));
    n = ::getxattr(path.c_str(), "user.origin", bytes, sizeof bytes);
    if (n > 0) k.origin.assign(bytes, std::size_t(n));
    return k;
  };
  for (const char* name : {"T.DBF", "T.DBT"}) {
    const std::string path = (work() / name).string();
    const std::string command =
        "setfacl -m u:nobody:rw-,g::r--,m::rw- '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "no setfacl, or no access lists on this file system";
    }
    if (::setxattr(path.c_str(), "user.origin", "survey 1998", 11, 0) != 0) {
      GTEST_SKIP() << "no user attributes on this file system";
    }
  }
  const Kept table_before = kept("T.DBF");
  const Kept memo_before = kept("T.DBT");
  ASSERT_FALSE(table_before.acl.empty());
  const RunResult result = run({"t"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  expect_table("T.DBF", kFields);
  expect_memo("T.DBT");
  for (const auto& [name, before] :
       {std::pair{"T.DBF", table_before}, std::pair{"T.DBT", memo_before}}) {
    SCOPED_TRACE(name);
    const Kept after = kept(name);
    EXPECT_EQ(after.acl, before.acl) << "the access list changed";
    EXPECT_EQ(after.origin, "survey 1998");
    struct stat st;
    ASSERT_EQ(::stat((work() / name).c_str(), &st), 0);
    // With an access list the group bits show the mask, rw-.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
  }
}

// A table without an access list, in a directory whose default list gives
// every new file one, stays without one when replaced: its mode is its
// permissions, as before, and nobody else may read it.
TEST_F(PlacingTest, AReplacedTableWithoutAnAccessListGetsNoneOfItsDirectory) {
  write("T.DBF", kOldTable);
  const std::string table = (work() / "T.DBF").string();
  ASSERT_EQ(::chmod(table.c_str(), 0640), 0);
  const std::string command =
      "setfacl -d -m u:nobody:rw- '" + work().string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "no setfacl, or no access lists on this file system";
  }
  const auto access_list_size = [&] {
    return ::getxattr(table.c_str(), "system.posix_acl_access", nullptr, 0);
  };
  ASSERT_LT(access_list_size(), 0);
  const RunResult result = run({"t"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  expect_table("T.DBF", kFields);
  EXPECT_LT(access_list_size(), 0) << "the table took its directory's list";
  struct stat st;
  ASSERT_EQ(::stat(table.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The memo file is new: it is made as the directory's list says.
  char bytes[512];
  EXPECT_GT(::getxattr((work() / "T.DBT").c_str(), "system.posix_acl_access",
                       bytes, sizeof bytes),
            0);
}
#endif

// A run ended by two SIGTERMs, the second at any moment of the run, the
// placing included: 2,000 trials beside an older pair and 1,000 beside an
// older table without memo file. Each leaves the old pair, the new pair, or
// the new table beside the older memo file, and never a temporary.
TEST_F(PlacingTest, ASecondSignalLeavesAWholePairAndNoTemporary) {
  struct Scenario {
    const char* what;
    bool old_memo;
    int trials;
  };
  const Scenario scenarios[] = {{"beside an older pair", true, 2000},
                                {"beside an older table", false, 1000}};
  std::mt19937 draws(20261226);
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    // How long a whole run takes here, so that the signals fall all over it.
    std::vector<double> takes;
    for (int i = 0; i < 9; ++i) {
      write("T.DBF", kOldTable);
      const auto began = std::chrono::steady_clock::now();
      ASSERT_EQ(run({"t"}).exit_code, 0);
      takes.push_back(std::chrono::duration<double, std::micro>(
                          std::chrono::steady_clock::now() - began)
                          .count());
    }
    std::sort(takes.begin(), takes.end());
    const double take = takes[takes.size() / 2];
    std::uniform_real_distribution<double> first(0.3 * take, 1.1 * take);
    std::uniform_real_distribution<double> second(0, 0.2 * take);
    int old_pair = 0;
    int new_pair = 0;
    int new_beside_old = 0;
    for (int trial = 1; trial <= scenario.trials; ++trial) {
      SCOPED_TRACE(trial);
      fs::remove(work() / "T.DBT");
      write("T.DBF", kOldTable);
      if (scenario.old_memo) write("T.DBT", kOldMemo);
      date_before_ = platform_.date();
      const pid_t pid = start({"t"});
      std::this_thread::sleep_for(
          std::chrono::duration<double, std::micro>(first(draws)));
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(
          std::chrono::duration<double, std::micro>(second(draws)));
      ::kill(pid, SIGTERM);
      const RunResult result = finish(pid);
      date_after_ = platform_.date();
      // -1: the signal came before the run had its handlers in place.
      EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 128 + SIGTERM ||
                  result.exit_code == -1)
          << result.exit_code;
      const std::string table = read("T.DBF");
      const std::optional<std::string> memo = fs::exists(work() / "T.DBT")
                                                  ? std::optional(read("T.DBT"))
                                                  : std::nullopt;
      const std::optional<std::string> old_memo =
          scenario.old_memo ? std::optional(kOldMemo) : std::nullopt;
      const bool new_table = table == table_bytes(kFields, date_before_) ||
                             table == table_bytes(kFields, date_after_);
      const bool new_memo = memo.has_value() && memo->size() == 512 &&
                            memo->substr(0, 4) == std::string("\1\0\0\0", 4);
      if (table == kOldTable) {
        EXPECT_EQ(memo, old_memo) << "the old table beside another memo file";
        ++old_pair;
      } else if (new_table && new_memo) {
        ++new_pair;
      } else if (new_table && scenario.old_memo && memo == old_memo) {
        ++new_beside_old;
      } else {
        ADD_FAILURE() << "T.DBF neither old nor new beside its memo file";
      }
      EXPECT_EQ(others(), std::vector<std::string>{}) << "left behind";
      if (HasFailure()) return;
    }
    std::fprintf(stderr,
                 "second signal (%s): %d trials: old pair %d, new pair %d, "
                 "new table beside the older memo file %d\n",
                 scenario.what, scenario.trials, old_pair, new_pair,
                 new_beside_old);
  }
}

// Runs with fewer and fewer descriptors to spare (ulimit -n from 12 down to
// 4), on a definition found only without regard to case: each run either
// makes its pair or ends with the code of what it ran out of (4), said
// where it ran out: the search for the definition ("unable to locate ...
// (4)", never 2), the claim of the structure table's name (step 141, the
// name never used) or of a temporary (step 158). No run leaves a temporary
// of the store, and a report leaves at most the structure table.
TEST_F(PlacingTest, TooFewDescriptorsAreReportedAsWhatTheyAre) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
#endif
  fs::remove(work() / "T.DDF");
  write("t.ddf", kDefinition);
  std::set<std::string> where;
  for (int descriptors = 12; descriptors >= 4; --descriptors) {
    SCOPED_TRACE(testing::Message() << "ulimit -n " << descriptors);
    for (const std::string& name : others()) {
      if (name != "t.ddf") fs::remove(work() / name);
    }
    fs::remove(work() / "T.DBF");
    fs::remove(work() / "T.DBT");
    const std::string out = (root_ / "logs" / "ulimit").string();
    const pid_t pid = test_support::spawn_logged(
        {"sh", "-c",
         "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" T",
         STRUX_BINARY},
        work().string(), out);
    const int code = test_support::exit_code_of(pid);
    const std::string text = tool::testing::read_file(out);
    if (code == 0) {
      EXPECT_TRUE(fs::exists(work() / "T.DBF"));
      EXPECT_TRUE(fs::exists(work() / "T.DBT"));
      continue;
    }
    EXPECT_EQ(code, 4) << text;
    if (text.find("STRUX ERROR: unable to locate T.DDF (4)") !=
        std::string::npos) {
      where.insert("locate");
    } else if (text.find("Proc STRUX line 141, open error t") !=
               std::string::npos) {
      where.insert("141");
    } else if (text.find("Proc STRUX line 158, open error T.DB") !=
               std::string::npos) {
      where.insert("158");
    } else {
      ADD_FAILURE() << "no message for the code: " << text;
    }
    EXPECT_FALSE(fs::exists(work() / "T.DBF"));
    EXPECT_FALSE(fs::exists(work() / "T.DBT"));
    int structure_tables = 0;
    for (const std::string& name : others()) {
      if (name == "t.ddf") continue;
      structure_tables += fuzz::is_structure_table_name(name);
      EXPECT_TRUE(fuzz::is_structure_table_name(name)) << "left: " << name;
    }
    EXPECT_LE(structure_tables, 1);
    // The name of a claim that failed is never used: no structure table.
    if (text.find("line 141") != std::string::npos) {
      EXPECT_EQ(structure_tables, 0);
    }
  }
  EXPECT_EQ(where, (std::set<std::string>{"locate", "141", "158"}))
      << "not every place a descriptor is needed was reached";
}

}  // namespace
}  // namespace strux::proof
