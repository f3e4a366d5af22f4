// A directory shared with someone hostile, or merely crowded: a file the run
// made under a temporary name swapped for a link (or another file) between
// two of its calls, a FIFO under the new table's name, a replaced table of
// another owner, and a directory of ten thousand names. No file outside the
// run is touched, no run waits for ever, a replaced table keeps its mode and
// owner, and a crowded directory is not read entry by entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_keyboard.h"
#include "fuzz/fuzz_support.h"
#include "platform/fault_platform.h"
#include "platform/posix/posix_platform.h"
#include "tests/proof/process_support.h"
#include "tests/support/in_process_run.h"
#include "tests/support/screen_rows.h"
#include "tests/tool/run_support.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::proof {
namespace {

namespace fs = std::filesystem;
using platform::Handle;
using platform::Service;
using tool::testing::CurrentTempDirectory;
using tool::testing::read_file;
using tool::testing::write_file;

const std::string kDefinition = "name#c#20\r\nnotes#m\r\n";
const std::string kVictim = "a table of someone else's, not to be touched";
const std::string kOldTable =
    tool::testing::table_bytes({{"OLD", 'C', 3, 0}}, {2025, 1, 2});

// The row of an open-error report, its question at column 65.
std::string open_error_row(int step, const std::string& name, int code) {
  std::string row = "Proc STRUX line " + std::to_string(step) +
                    ", open error " + name + " (" + std::to_string(code) + ")";
  row.resize(65, ' ');
  return row + "Retry? (Y/N)";
}

// Every open, create, rename, exchange and flush a run makes, in order: the
// kind, its number among the calls of that kind, and the name (a rename's
// source).
struct NamedCall {
  Service kind;
  int nth;
  std::string name;
};

class NameLog : public platform::FaultPlatform {
 public:
  using FaultPlatform::FaultPlatform;
  const std::vector<NamedCall>& log() const { return log_; }

  uint16_t open(const std::string& name, uint8_t mode, Handle* h) override {
    note(Service::kOpen, name);
    return FaultPlatform::open(name, mode, h);
  }
  uint16_t create(const std::string& name, uint8_t a, Handle* h) override {
    note(Service::kCreate, name);
    return FaultPlatform::create(name, a, h);
  }
  uint16_t rename(const std::string& from, const std::string& to) override {
    note(Service::kRename, from);
    return FaultPlatform::rename(from, to);
  }
  uint16_t exchange(const std::string& from, const std::string& to,
                    bool* kept) override {
    note(Service::kExchange, from);
    return FaultPlatform::exchange(from, to, kept);
  }
  uint16_t flush(const std::string& name) override {
    note(Service::kFlush, name);
    return FaultPlatform::flush(name);
  }

 private:
  void note(Service kind, const std::string& name) {
    log_.push_back({kind, calls(kind) + 1, name});
  }
  std::vector<NamedCall> log_;
};

struct Outcome {
  int exit_code = -1;
  std::string row0;
  std::string status;
  std::vector<NamedCall> log;
};

// One in-process run of "strux t" in the current directory on the POSIX
// platform, through a fault platform that `arm` prepares; no key is
// pressed, so every question is answered by the end of input.
Outcome run_t(const std::function<void(NameLog&)>& arm) {
  NameLog racer(&platform::current());
  // A fixed clock: every run draws the same structure table name.
  racer.fix_date({2026, 12, 24});
  racer.fix_time({12, 0, 0, 0});
  arm(racer);
  console::ScriptedKeyboard keys;
  platform::set_current(&racer);
  console::set_keyboard(&keys);
  Outcome outcome;
  outcome.exit_code = test_support::run_in_process({"t"});
  platform::set_current(nullptr);
  console::set_keyboard(nullptr);
  outcome.row0 = test_support::row_text(0);
  outcome.status = test_support::row_text(tool::kStatusRow);
  outcome.log = racer.log();
  EXPECT_TRUE(racer.open_handles().empty()) << "handles left open";
  return outcome;
}

// The store's temporaries: "~", seven letters and digits, ".TMP".
bool is_store_temporary(const std::string& name) {
  const std::string leaf = fs::path(name).filename().string();
  return leaf.size() == 12 && leaf[0] == '~' && leaf.ends_with(".TMP");
}

// How the racer replaces the file: with a symbolic link to the victim, with
// a hard link to it, or with a new file of its own.
enum class Swap { kSymlink, kHardLink, kOtherFile };

// At each point where the run names a file it made under a temporary name
// again, the racer puts something else in its place just before the call.
// The run reports (and does not finish), the victim is untouched, and the
// old table of the name asked for stays as it was when the swap came
// before it was placed.
TEST(HostileDirectoryTest, ARacerSwapsTheFileTheRunMadeBeforeItIsNamedAgain) {
  struct Case {
    int line;
    Service kind;
    bool store_temporary;  // else the structure table
    int occurrence;        // among the calls of that kind on such a name
    Swap swap;
    std::function<std::string(const std::string& structure)> row0;
    int exit_code;
  };
  const Case cases[] = {
      // Step 141 creates the claimed structure table again.
      {__LINE__, Service::kCreate, false, 1, Swap::kSymlink,
       [](const std::string& s) { return open_error_row(141, s, 5); }, 5},
      {__LINE__, Service::kCreate, false, 1, Swap::kHardLink,
       [](const std::string& s) { return open_error_row(141, s, 5); }, 5},
      // Step 144: the refused open leaves the area empty, without a report;
      // the first append finds no table.
      {__LINE__, Service::kOpen, false, 1, Swap::kSymlink,
       [](const std::string&) {
         return std::string("Proc STRUX line 149, database required");
       },
       1},
      {__LINE__, Service::kOpen, false, 1, Swap::kOtherFile,
       [](const std::string&) {
         return std::string("Proc STRUX line 149, database required");
       },
       1},
      // Step 158 reads the structure table.
      {__LINE__, Service::kOpen, false, 2, Swap::kSymlink,
       [](const std::string& s) { return open_error_row(158, s, 5); }, 5},
      {__LINE__, Service::kOpen, false, 2, Swap::kHardLink,
       [](const std::string& s) { return open_error_row(158, s, 5); }, 5},
      // Step 159: T.DBT is a new name beside an older T.DBF, so the memo
      // file's bytes are flushed, the memo file placed, then the table.
      {__LINE__, Service::kFlush, true, 1, Swap::kSymlink,
       [](const std::string&) { return open_error_row(159, "T.DBT", 5); }, 5},
      {__LINE__, Service::kExchange, true, 1, Swap::kSymlink,
       [](const std::string&) { return open_error_row(159, "T.DBT", 5); }, 5},
      {__LINE__, Service::kExchange, true, 1, Swap::kOtherFile,
       [](const std::string&) { return open_error_row(159, "T.DBT", 5); }, 5},
      {__LINE__, Service::kExchange, true, 2, Swap::kSymlink,
       [](const std::string&) { return open_error_row(159, "T.DBF", 5); }, 5},
      {__LINE__, Service::kExchange, true, 2, Swap::kHardLink,
       [](const std::string&) { return open_error_row(159, "T.DBF", 5); }, 5},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    CurrentTempDirectory dir;
    fs::create_directory("elsewhere");
    const fs::path victim = fs::absolute("elsewhere/VICTIM.DBF");
    write_file(victim, kVictim);
    write_file("t.ddf", kDefinition);
    write_file("T.DBF", kOldTable);

    // A first run unhindered shows where the run names such a file.
    const Outcome clean = run_t([](NameLog&) {});
    ASSERT_EQ(clean.exit_code, 0) << clean.row0;
    fs::remove("T.DBF");
    fs::remove("T.DBT");
    write_file("T.DBF", kOldTable);
    int nth = 0;
    int seen = 0;
    for (const NamedCall& call : clean.log) {
      if (call.kind != row.kind) continue;
      const bool temporary = is_store_temporary(call.name);
      if (temporary != row.store_temporary) continue;
      if (!temporary && !fuzz::is_structure_table_name(call.name)) continue;
      if (++seen == row.occurrence) {
        nth = call.nth;
        break;
      }
    }
    ASSERT_NE(nth, 0) << "no such call";

    // The same run again (the same structure table name: RANDOM starts
    // afresh; the store's temporaries are drawn anew), with the racer at
    // that call, on the name the call is given.
    const Outcome raced = run_t([&](NameLog& racer) {
      racer.before(row.kind, nth, [&] {
        const std::string name = racer.log().back().name;
        fs::remove(name);
        switch (row.swap) {
          case Swap::kSymlink:
            fs::create_symlink(victim, name);
            break;
          case Swap::kHardLink:
            fs::create_hard_link(victim, name);
            break;
          case Swap::kOtherFile:
            write_file(name, kVictim);
            break;
        }
      });
    });
    std::string structure;
    for (const NamedCall& call : clean.log) {
      if (fuzz::is_structure_table_name(call.name)) structure = call.name;
    }
    EXPECT_EQ(raced.row0, row.row0(structure));
    EXPECT_EQ(raced.exit_code, row.exit_code);
    EXPECT_EQ(raced.status, "Generating file T.DBF");
    EXPECT_EQ(read_file(victim), kVictim) << "the victim was written";
    EXPECT_FALSE(fs::is_symlink("T.DBF"));
    // Nothing is placed: the old table stays, and the memo file placed
    // before a table that could not follow is taken back.
    EXPECT_EQ(read_file("T.DBF"), kOldTable);
    EXPECT_FALSE(fs::exists(fs::symlink_status("T.DBT")));
  }
}

// A claim of the structure table's name that fails for another reason than
// the name being taken (no room for a file) hands out no name: the run
// reports the creation at step 141 with that code, and a link that another
// has put under the name is never followed.
TEST(HostileDirectoryTest, AClaimThatFailsHandsOutNoName) {
  CurrentTempDirectory dir;
  fs::create_directory("elsewhere");
  const fs::path victim = fs::absolute("elsewhere/VICTIM.DBF");
  write_file("t.ddf", kDefinition);
  // The name every run of the fixed clock draws first.
  std::string structure;
  for (const NamedCall& call : run_t([](NameLog&) {}).log) {
    if (fuzz::is_structure_table_name(call.name)) structure = call.name;
  }
  ASSERT_FALSE(structure.empty());
  fs::remove("T.DBF");
  fs::remove("T.DBT");
  fs::create_symlink(victim, structure);
  const Outcome outcome = run_t([](NameLog& racer) {
    racer.fail(Service::kCreateNew, 1, platform::dos::kHandleDiskFull);
  });
  EXPECT_EQ(outcome.row0, open_error_row(141, structure, 39));
  EXPECT_EQ(outcome.exit_code, 39);
  EXPECT_FALSE(fs::exists(victim)) << "the link was followed";
  EXPECT_TRUE(fs::is_symlink(structure));
  EXPECT_FALSE(fs::exists("T.DBF"));
}

// Ten thousand names in the directory, taken by dangling links: every
// name of the form ~STR0000.TMP to ~STR9999.TMP that a run could once draw
// for its temporaries. The run still makes its table, claims its names by
// the exclusive create alone and reads the directory at most a few times
// (not once per name tried).
TEST(HostileDirectoryTest, ACrowdedDirectoryIsNotReadForEveryNameTried) {
  CurrentTempDirectory dir;
  write_file("t.ddf", kDefinition);
  for (int number = 0; number < 10000; ++number) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "~STR%04d.TMP", number);
    fs::create_symlink("nowhere", leaf);
  }
  const uint64_t before = platform::directory_listings();
  const Outcome outcome = run_t([](NameLog&) {});
  const uint64_t listings = platform::directory_listings() - before;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.row0;
  EXPECT_EQ(outcome.status, "STRUX finished, T.DBF created.");
  EXPECT_LE(listings, 3u);
  EXPECT_TRUE(fs::is_regular_file("T.DBF"));
  EXPECT_TRUE(fs::is_regular_file("T.DBT"));
}

class HostileDirectoryRunTest : public tool::testing::StruxRunTest {};

// A FIFO under the name of the new table or of its memo file is not a file
// the table can replace: the run ends at once with the open-error report,
// and the FIFO stays.
TEST_F(HostileDirectoryRunTest, AFifoUnderTheTablesNameIsRefusedAtOnce) {
  for (const std::string fifo : {"T.DBF", "T.DBT"}) {
    SCOPED_TRACE(fifo);
    fs::remove_all(work());
    fs::create_directory(work());
    write("t.ddf", kDefinition);
    ASSERT_EQ(::mkfifo((work() / fifo).c_str(), 0644), 0);
    const fs::path out = root_ / "logs" / "fifo";
    const int in = ::open("/dev/null", O_RDONLY);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(to, 0);
    // A run that waits on the FIFO is killed after a minute (-2).
    const pid_t pid = spawn({STRUX_BINARY, "t"}, work(), in, to);
    ::close(in);
    ::close(to);
    EXPECT_EQ(wait_guarded(pid), 5);
    const std::vector<std::string> lines =
        tool::testing::split_lines(read_file(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), open_error_row(159, fifo, 5));
    EXPECT_TRUE(fs::is_fifo(work() / fifo));
  }
}

// Replacing T.DBF and T.DBT (placed together by an exchange), or T.DBF
// alone (placed by a rename), keeps the mode of the files replaced, and as
// root their owner and group too.
TEST_F(HostileDirectoryRunTest, AReplacedTableKeepsItsModeAndOwner) {
  const bool root = geteuid() == 0;
  const struct passwd* nobody = root ? getpwnam("nobody") : nullptr;
  const struct {
    int line;
    std::string definition;
    std::vector<const char*> replaced;
  } cases[] = {
      {__LINE__, kDefinition, {"T.DBF", "T.DBT"}},
      {__LINE__, "name#c#20\r\ncount#n#5\r\n", {"T.DBF"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    write("t.ddf", row.definition);
    for (const char* name : row.replaced) {
      write(name, kOldTable);
      ASSERT_EQ(::chmod((work() / name).c_str(), 0600), 0);
      if (nobody != nullptr) {
        ASSERT_EQ(
            ::chown((work() / name).c_str(), nobody->pw_uid, nobody->pw_gid),
            0);
      }
    }
    ASSERT_EQ(run({"t"}).exit_code, 0);
    for (const char* name : row.replaced) {
      SCOPED_TRACE(name);
      struct stat st;
      ASSERT_EQ(::stat((work() / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_NE(read(name), kOldTable) << "not replaced";
      if (nobody != nullptr) {
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nobody->pw_gid);
      }
    }
  }
  if (nobody == nullptr) {
    GTEST_SKIP() << "owners are kept only where the run may give them (root)";
  }
}

}  // namespace
}  // namespace strux::proof
