// The built strux in crowds and under signals: many runs at once in one
// directory, on names of their own and on one name, a long run stopped by
// SIGINT or SIGTERM, and a run started with its standard streams closed. The
// crowd runs on Windows too; the signals, pipes and process groups are POSIX's
// (Ctrl-C on Windows is the console's tests').
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/proof/process_support.h"
#endif
#include "tests/tool/run_support.h"

namespace strux::proof {
namespace {

using tool::testing::Field;
using tool::testing::read_file;
using tool::testing::RunResult;
using tool::testing::StruxRunTest;

constexpr int kCrowd = 32;
constexpr int kRounds = 10;

// The fields of run `i` of a crowd: from 1 to 7 fields whose names carry
// the run's number, every third run with a memo field.
std::vector<Field> crowd_fields(int i) {
  std::vector<Field> fields;
  const std::string number = std::to_string(i);
  for (int j = 0; j <= i % 7; ++j) {
    std::string name = "R";
    name.append(number).append("F").append(std::to_string(j));
    fields.push_back({name, 'C', 1 + i + j, 0});
  }
  fields.push_back({std::string("N").append(number), 'N', 8, i % 5});
  if (i % 3 == 0) {
    fields.push_back({std::string("M").append(number), 'M', 10, 0});
  }
  return fields;
}

std::string definition_of(const std::vector<Field>& fields) {
  std::string text;
  for (const Field& field : fields) {
    text.append(field.name).append("#").append(1, field.type);
    if (field.type == 'C' || field.type == 'N') {
      text.append("#").append(std::to_string(field.length));
      if (field.type == 'N') {
        text.append("#").append(std::to_string(field.decimals));
      }
    }
    text.append("\r\n");
  }
  return text;
}

std::string crowd_name(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "D%02d", i);
  return name;
}

class CrowdsAndSignalsTest : public StruxRunTest {
 protected:
  // Every run's table is right, and the directory holds the definitions,
  // the tables and their memo files only.
  void expect_crowd_done(const std::vector<RunResult>& results) {
    std::set<std::string> expected;
    for (int i = 0; i < kCrowd; ++i) {
      SCOPED_TRACE(crowd_name(i));
      const std::string base = crowd_name(i);
      EXPECT_EQ(results[i].exit_code, 0) << results[i].out;
      ASSERT_FALSE(results[i].lines.empty());
      EXPECT_EQ(results[i].lines.back(),
                "STRUX finished, " + base + ".DBF created.");
      expect_table(base + ".DBF", crowd_fields(i));
      expected.insert(base + ".DDF");
      expected.insert(base + ".DBF");
      if (i % 3 == 0) {
        expect_memo(base + ".DBT");
        expected.insert(base + ".DBT");
      }
    }
    EXPECT_EQ(files(), expected) << "temporaries left behind";
  }
};

TEST_F(CrowdsAndSignalsTest, ThirtyTwoRunsAtOnceInOneDirectoryTenTimes) {
  for (int i = 0; i < kCrowd; ++i) {
    write(crowd_name(i) + ".DDF", definition_of(crowd_fields(i)));
  }
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    date_before_ = platform_.date();
    std::vector<pid_t> pids;
    for (int i = 0; i < kCrowd; ++i) pids.push_back(start({crowd_name(i)}, i));
    std::vector<RunResult> results;
    for (int i = 0; i < kCrowd; ++i) results.push_back(finish(pids[i], i));
    date_after_ = platform_.date();
    expect_crowd_done(results);
    if (HasFailure()) break;
    std::fprintf(stderr, "crowd round %d of %d passed\n", round, kRounds);
  }
}

// Runs side by side on one name, round after round, each with a memo
// field: every run exits 0 (a run whose own placing succeeded has placed
// its table, whatever a later run puts under the name), and after each
// round the name holds a whole table of the definition beside a valid memo
// file, and nothing else is left. 552 runs in crowds of 2, 8 and 64 on
// Linux; 120 in crowds of 2, 4 and 8 on Windows, where a run takes longer.
TEST_F(CrowdsAndSignalsTest, RunsSideBySideOnOneNameAllPlaceTheirTable) {
  const std::vector<Field> fields = {{"NAME", 'C', 20, 0},
                                     {"NOTES", 'M', 10, 0}};
  write("T.DDF", definition_of(fields));
  const struct {
    int runs;
    int rounds;
  } crowds[] =
#ifdef _WIN32
      {{2, 20}, {4, 10}, {8, 5}};
#else
      {{2, 60}, {8, 30}, {64, 3}};
#endif
  int runs = 0;
  for (const auto& crowd : crowds) {
    for (int round = 1; round <= crowd.rounds; ++round) {
      SCOPED_TRACE(testing::Message()
                   << crowd.runs << " at once, round " << round);
      date_before_ = platform_.date();
      std::vector<pid_t> pids;
      for (int i = 0; i < crowd.runs; ++i) pids.push_back(start({"t"}, i));
      for (int i = 0; i < crowd.runs; ++i) {
        const RunResult result = finish(pids[i], i);
        EXPECT_EQ(result.exit_code, 0) << result.out;
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines.back(), "STRUX finished, T.DBF created.");
        ++runs;
      }
      date_after_ = platform_.date();
      expect_table("T.DBF", fields);
      expect_memo("T.DBT");
      EXPECT_EQ(files(), (std::set<std::string>{"T.DDF", "T.DBF", "T.DBT"}))
          << "left behind";
      if (HasFailure()) return;
    }
  }
  std::fprintf(stderr, "same-name crowds: %d runs, all exit 0\n", runs);
}

#ifndef _WIN32
using tool::testing::table_bytes;

// Where in a long run the signal comes.
enum class Moment { kReading, kGenerating };

// A pipe whose descriptors close when the test's object goes.
struct Pipe {
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
  }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  void close_write_end() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

// The names in the work directory that are neither `kept` nor old files.
std::vector<std::string> left_behind(const std::set<std::string>& names,
                                     const std::set<std::string>& kept) {
  std::vector<std::string> left;
  for (const std::string& name : names) {
    if (!kept.contains(name)) left.push_back(name);
  }
  return left;
}

TEST_F(CrowdsAndSignalsTest, ASignalEndsALongRunAndDamagesNothing) {
  // 2,000,000 lines (26 MB): far more than a table can hold, so a run that
  // is not stopped ends with the store's refusal at step 158; before that it
  // counts the lines for some tens of milliseconds (the lines are counted at
  // memory speed, so a shorter file is counted before a look finds it
  // open), reads one more than a table holds and fills the structure table
  // with them.
  std::string long_definition;
  for (int i = 0; i < 2000000; ++i) {
    long_definition.append("f").append(std::to_string(i)).append("#c#1\r\n");
  }
  write("LONG.DDF", long_definition);
  const std::string old_table = table_bytes({{"OLD", 'C', 3, 0}}, {2025, 1, 2});
  const std::string old_memo(512, 'm');
  const struct {
    int line;
    int signal;
    Moment moment;
  } kRows[] = {
      {__LINE__, SIGINT, Moment::kReading},
      {__LINE__, SIGTERM, Moment::kGenerating},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    for (const std::string& name : files()) {
      if (name != "LONG.DDF") fs::remove(work() / name);
    }
    write("LONG.DBF", old_table);
    write("LONG.DBT", old_memo);
    const fs::path definition = work() / "LONG.DDF";
    const fs::path out = root_ / "logs" / "long.out";
    pid_t pid = -1;
    if (row.moment == Moment::kReading) {
      pid = start({"long"});
      // The run holds the definition open only while it counts and reads
      // its lines (the platform reads at positions of its own, so the
      // descriptor's position shows nothing of how far it has come). The
      // run stands still while it is looked at, so the signal comes at a
      // moment the look saw.
      const bool caught = signal_when(pid, row.signal, [&] {
        return position_in(pid, definition).has_value();
      });
      ASSERT_TRUE(caught) << "the run ended before it could be signalled";
    } else {
      // Filling the structure table takes a few milliseconds. A file size
      // limit below its size makes a write of it a full disk, and the run
      // waits there for the answer to "Continue?", which never comes: the
      // signal comes while the structure table is open and half written.
      Pipe keys;
      const int to =
          open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      pid =
          spawn({"bash", "-c", "ulimit -f 8 && exec \"$0\" long", STRUX_BINARY},
                work(), keys.ends[0], to);
      close(to);
      const bool waiting = wait_while_running(pid, [&] {
        for (const std::string& name : files()) {
          if (name.starts_with("t") &&
              position_in(pid, work() / name).has_value() && sleeping(pid)) {
            return true;
          }
        }
        return false;
      });
      ASSERT_TRUE(waiting) << "the run did not wait while generating";
      ASSERT_EQ(kill(pid, row.signal), 0);
    }
    const int exit_code = row.moment == Moment::kReading ? finish(pid).exit_code
                                                         : wait_guarded(pid);
    EXPECT_EQ(exit_code, 128 + row.signal);
    EXPECT_EQ(read("LONG.DBF"), old_table);
    EXPECT_EQ(read("LONG.DBT"), old_memo);
    // An interruption is no report: the structure table goes too.
    EXPECT_EQ(files(),
              (std::set<std::string>{"LONG.DDF", "LONG.DBF", "LONG.DBT"}));
  }
}

// Standard output is a pipe that is full and that nobody reads, so the run
// blocks in its last write, after the table is in place. One SIGTERM ends
// the wait and the run, with 143.
TEST_F(CrowdsAndSignalsTest, OneSignalEndsARunBlockedInAWriteToAFullPipe) {
  const std::vector<Field> fields = crowd_fields(4);
  write("STAFF.DDF", definition_of(fields));
  Pipe out;
  const int flags = fcntl(out.ends[1], F_GETFL);
  fcntl(out.ends[1], F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(out.ends[1], filler.data(), filler.size()) > 0) {
  }
  while (::write(out.ends[1], "x", 1) > 0) {
  }
  fcntl(out.ends[1], F_SETFL, flags);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  date_before_ = platform_.date();
  const pid_t pid = spawn({STRUX_BINARY, "staff"}, work(), in, out.ends[1]);
  close(in);
  out.close_write_end();
  const bool blocked = wait_while_running(pid, [&] {
    const std::set<std::string> names = files();
    return names == std::set<std::string>{"STAFF.DDF", "STAFF.DBF"} &&
           sleeping(pid);
  });
  ASSERT_TRUE(blocked) << "the run ended with standard output full";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_guarded(pid), 143);
  date_after_ = platform_.date();
  expect_table("STAFF.DBF", fields);
  EXPECT_EQ(files(), (std::set<std::string>{"STAFF.DDF", "STAFF.DBF"}));
}

// `timeout` sends its signal to the run and then to the run's process
// group, so the second one comes at once and ends the process in the
// handler. The run waits at a question (an old memo file it may not
// replace, and an answer that never comes) while its structure table and
// both temporaries of the new table exist: none of them stays.
TEST_F(CrowdsAndSignalsTest, TimeoutsTwoSignalsLeaveNoTemporaryBehind) {
  write("STAFF.DDF", "name#c#10\r\nnotes#m\r\n");
  const std::string old_table = table_bytes({{"OLD", 'C', 3, 0}}, {2025, 1, 2});
  const std::string old_memo(512, 'm');
  const std::set<std::string> old_files = {"STAFF.DDF", "STAFF.DBF",
                                           "STAFF.DBT"};
  const struct {
    int line;
    bool real_timeout;  // else both signals are sent here, as timeout does
  } kRows[] = {
      {__LINE__, false},
      {__LINE__, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    for (const std::string& name : files()) {
      if (name != "STAFF.DDF") fs::remove(work() / name);
    }
    write("STAFF.DBF", old_table);
    write("STAFF.DBT", old_memo);
    fs::permissions(work() / "STAFF.DBT", fs::perms(0444));
    Pipe keys;  // held open and never written: the question waits
    const int out = open((root_ / "logs" / "timeout.out").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> argv = {STRUX_BINARY, "staff"};
    if (row.real_timeout) {
      argv.insert(argv.begin(),
                  {"timeout", "--preserve-status", "-s", "TERM", "1"});
    }
    const pid_t pid = spawn(argv, work(), keys.ends[0], out);
    close(out);
    if (!row.real_timeout) {
      const bool waiting = wait_while_running(pid, [&] {
        return left_behind(files(), old_files).size() == 3 && sleeping(pid);
      });
      ASSERT_TRUE(waiting) << "the run did not wait at the question";
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      ASSERT_EQ(kill(-pid, SIGTERM), 0);
    }
    // The second signal ends the run in its handler with 143; when it comes
    // only after the run has already cleaned up and handed signals back, it
    // ends the process itself, which the shell reports as 143 all the same.
    EXPECT_EQ(shell_status_guarded(pid), 143)
        << read_file(root_ / "logs" / "timeout.out");
    EXPECT_EQ(left_behind(files(), old_files), std::vector<std::string>{});
    EXPECT_EQ(read("STAFF.DBF"), old_table);
    EXPECT_EQ(read("STAFF.DBT"), old_memo);
  }
}

TEST_F(CrowdsAndSignalsTest, ARunWithItsStandardStreamsClosedCompletes) {
  const std::vector<Field> fields = crowd_fields(3);
  write("CLOSED.DDF", definition_of(fields));
  date_before_ = platform_.date();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // strux closed <&- >&- 2>&-
    if (chdir(work().c_str()) != 0) _exit(126);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    execl(STRUX_BINARY, STRUX_BINARY, "closed", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  date_after_ = platform_.date();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_table("CLOSED.DBF", fields);
  expect_memo("CLOSED.DBT");
  EXPECT_EQ(files(),
            (std::set<std::string>{"CLOSED.DDF", "CLOSED.DBF", "CLOSED.DBT"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace strux::proof
