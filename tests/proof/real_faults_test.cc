// The faults of a real system, once each, with the built strux: a full disk
// (a small tmpfs, or a small ext4 image, in a private mount namespace), a
// current directory the user may not write, and a read-only definition
// file. Each run has an older table and memo file of the same names beside
// it; a run that does not complete leaves them exactly as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/tool/run_support.h"

namespace strux::proof {
namespace {

namespace fs = std::filesystem;
using tool::testing::Field;
using tool::testing::read_file;
using tool::testing::RunResult;
using tool::testing::split_lines;
using tool::testing::StruxRunTest;
using tool::testing::table_bytes;

constexpr int kSkipped = 77;

const std::string kDefinition =
    "firstname#c#15\r\nlastname#c#25\r\nsalary#n#10#2\r\nhired#d\r\n"
    "notes#m\r\n";
const std::vector<Field> kFields = {{"FIRSTNAME", 'C', 15, 0},
                                    {"LASTNAME", 'C', 25, 0},
                                    {"SALARY", 'N', 10, 2},
                                    {"HIRED", 'D', 8, 0},
                                    {"NOTES", 'M', 10, 0}};
const std::string kOldTable = table_bytes({{"OLD", 'C', 3, 0}}, {2025, 1, 2});
const std::string kOldMemo(512, 'm');

// Runs `argv` in `directory` with standard input on /dev/null and standard
// output and error into `out`; gives the exit code (-1 for a signal).
int run_program(const std::vector<std::string>& argv, const fs::path& directory,
                const fs::path& out) {
  return test_support::exit_code_of(
      test_support::spawn_logged(argv, directory, out));
}

class RealFaultsTest : public StruxRunTest {
 protected:
  void write_staff_files(const fs::path& directory) const {
    tool::testing::write_file(directory / "staff.ddf", kDefinition);
    tool::testing::write_file(directory / "STAFF.DBF", kOldTable);
    tool::testing::write_file(directory / "STAFF.DBT", kOldMemo);
  }

  // Runs `strux staff` in the work directory, as nobody when the test runs
  // as root (root may read and write any file); the root and the logs are
  // opened up for that user, the work directory gets `work_mode`. Gives the
  // exit code; the output goes to logs/<name>.out, named in `*out`.
  int run_as_nobody(const std::string& name, fs::perms work_mode,
                    fs::path* out) const {
    fs::permissions(root_, fs::perms(0755));
    fs::permissions(work(), work_mode);
    fs::permissions(root_ / "logs", fs::perms(0777));
    *out = root_ / "logs" / (name + ".out");
    std::vector<std::string> command = {STRUX_BINARY, "staff"};
    if (geteuid() == 0) {
      command.insert(command.begin(), {"setpriv", "--reuid=nobody",
                                       "--regid=nogroup", "--clear-groups"});
    }
    return run_program(command, work(), *out);
  }

  // The names in `directory` other than those given.
  static std::set<std::string> others(const fs::path& directory,
                                      const std::set<std::string>& known) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (!known.contains(name)) names.insert(name);
    }
    return names;
  }
};

// The disk fills at each stage of the generation in turn: before the
// structure table, before the new table, before its memo file, and not at
// all. The file system is a tmpfs of 64 pages in a mount namespace of the
// run's own, filled up to the given number of free pages.
TEST_F(RealFaultsTest, AFullDiskEndsTheRunAndKeepsTheOldFiles) {
  const fs::path seed = root_ / "seed";
  fs::create_directory(seed);
  write_staff_files(seed);
  const char* kScript = R"(
    set -u
    mount -t tmpfs -o size=256k strux-full "$1" 2>/dev/null || exit 77
    cd "$1" && cp "$2"/* . || exit 126
    dd if=/dev/zero of=filler bs=4096 2>/dev/null
    if [ "$4" -gt 0 ]; then truncate -s -$(( $4 * 4096 )) filler; fi
    "$3" staff </dev/null >"$5/out" 2>&1
    echo $? >"$5/code"
    rm filler
    mkdir "$5/files" && cp * "$5/files/"
  )";
  bool completed = false;
  bool disk_full = false;
  for (int free_pages : {0, 1, 2, 3, 6}) {
    SCOPED_TRACE(testing::Message() << free_pages << " pages free");
    const fs::path mount_point = root_ / ("disk" + std::to_string(free_pages));
    const fs::path results = root_ / ("results" + std::to_string(free_pages));
    fs::create_directory(mount_point);
    fs::create_directory(results);
    const int status = run_program(
        {"unshare", "-m", "--propagation", "private", "sh", "-c", kScript, "sh",
         mount_point.string(), seed.string(), STRUX_BINARY,
         std::to_string(free_pages), results.string()},
        root_, results / "unshare.out");
    if (status == kSkipped || status == 127 || status == 1) {
      GTEST_SKIP() << "SKIP: no private mount namespace with a tmpfs here ("
                   << read_file(results / "unshare.out") << ")";
    }
    ASSERT_EQ(status, 0) << read_file(results / "unshare.out");
    const int code = std::atoi(read_file(results / "code").c_str());
    const std::vector<std::string> lines =
        split_lines(read_file(results / "out"));
    const fs::path files = results / "files";
    std::fprintf(stderr, "full disk, %d pages free: exit code %d, %s\n",
                 free_pages, code, lines.empty() ? "" : lines.front().c_str());
    if (code == 0) {
      completed = true;
      EXPECT_EQ(read_file(files / "STAFF.DBF"),
                table_bytes(kFields, platform_.date()));
      EXPECT_EQ(read_file(files / "STAFF.DBT").substr(0, 4),
                std::string("\x01\x00\x00\x00", 4));
      EXPECT_EQ(others(files, {"staff.ddf", "STAFF.DBF", "STAFF.DBT"}),
                std::set<std::string>{});
    } else {
      ASSERT_FALSE(lines.empty());
      // The disk-full question on row 0, answered by the end of input.
      EXPECT_EQ(code, 39) << read_file(results / "out");
      EXPECT_TRUE(lines.front().starts_with("proc STRUX line ") &&
                  lines.front().find(", disk full") != std::string::npos &&
                  lines.front().ends_with("Continue?"))
          << lines.front();
      disk_full = true;
      EXPECT_EQ(read_file(files / "STAFF.DBF"), kOldTable);
      EXPECT_EQ(read_file(files / "STAFF.DBT"), kOldMemo);
      // Only the structure table may stay, as after any run that ends early.
      for (const std::string& name :
           others(files, {"staff.ddf", "STAFF.DBF", "STAFF.DBT"})) {
        EXPECT_TRUE(name.starts_with("t") && name.ends_with(".DBF"))
            << "left behind: " << name;
      }
    }
  }
  EXPECT_TRUE(disk_full) << "no run found the disk full";
  EXPECT_TRUE(completed) << "no run had room enough to complete";
}

// A file size limit (ulimit -f, in KiB) below what the run writes: past the
// limit a write fails as on a full disk, and the run ends at the disk-full
// question instead of being killed halfway. At 1 KiB the structure table
// outgrows it while its records are written, at 2 KiB the new table (3,235
// bytes) at step 158.
TEST_F(RealFaultsTest, AFileSizeLimitIsADiskFullAndLeavesNoTemporaries) {
  std::string definition;
  for (int i = 0; i < 99; ++i) {
    definition.append("f").append(std::to_string(i)).append("#c#1\r\n");
  }
  definition += "notes#m\r\n";
  const struct {
    int line;
    int limit_kib;
    std::string report;
  } kRows[] = {
      {__LINE__, 1, "proc STRUX line 149, disk full"},
      {__LINE__, 2, "proc STRUX line 158, disk full"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    for (const auto& entry : fs::directory_iterator(work())) {
      fs::remove(entry.path());
    }
    tool::testing::write_file(work() / "staff.ddf", definition);
    tool::testing::write_file(work() / "STAFF.DBF", kOldTable);
    tool::testing::write_file(work() / "STAFF.DBT", kOldMemo);
    const fs::path out = root_ / "logs" / "limit.out";
    const int status =
        run_program({"bash", "-c", "ulimit -f \"$1\" && exec \"$2\" staff",
                     "bash", std::to_string(row.limit_kib), STRUX_BINARY},
                    work(), out);
    const std::vector<std::string> lines = split_lines(read_file(out));
    EXPECT_EQ(status, 39) << read_file(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with(row.report) &&
                lines.front().ends_with("Continue?"))
        << lines.front();
    EXPECT_EQ(read("STAFF.DBF"), kOldTable);
    EXPECT_EQ(read("STAFF.DBT"), kOldMemo);
    // The structure table stays after the report; nothing of the new table.
    for (const std::string& name :
         others(work(), {"staff.ddf", "STAFF.DBF", "STAFF.DBT"})) {
      EXPECT_TRUE(name.starts_with("t") && name.ends_with("_.DBF"))
          << "left behind: " << name;
    }
  }
}

// The disk fills while the structure table's records are written, one
// after the other (the writes the platform gathers): the record that finds
// no room is the one reported, at its step, and the structure table left
// behind holds every record before it, byte for byte, and of that one what
// fitted. On a tmpfs and on an ext4 image, each filled up to two pages (8
// KiB) free: the structure table's header and its first records fit, its
// 1,000 records (18,000 bytes) do not.
TEST_F(RealFaultsTest, AFullDiskDuringTheRecordsIsReportedAtTheRecord) {
  const fs::path seed = root_ / "seed";
  fs::create_directory(seed);
  constexpr int kFields = 1000;
  std::string definition;
  std::string records;
  for (int i = 1; i <= kFields; ++i) {
    std::string name = "F";
    name.append(std::to_string(i));
    definition.append(name).append("#c#1\r\n");
    char record[19];
    std::snprintf(record, sizeof record, " %-10sC  1  0", name.c_str());
    records += record;
  }
  tool::testing::write_file(seed / "many.ddf", definition);
  tool::testing::write_file(seed / "MANY.DBF", kOldTable);
  // $5 mounts the file system on $1.
  const char* kScript = R"(
    set -u
    eval "$5" || exit 77
    cd "$1" && cp "$2"/* . || exit 126
    dd if=/dev/zero of=filler bs=4096 2>/dev/null
    truncate -s -8192 filler
    "$3" many </dev/null >"$4/out" 2>&1
    echo $? >"$4/code"
    rm filler
    mkdir "$4/files" && cp * "$4/files/"
    cd / && umount "$1"
  )";
  const struct {
    int line;
    const char* file_system;
    const char* mount;
    // The size of the structure table left behind, where the file system
    // gives the room exactly (0: not known beforehand).
    std::size_t structure_size;
  } rows[] = {
      // Two pages: every byte of them is the structure table's.
      {__LINE__, "tmpfs",
       R"(mount -t tmpfs -o size=256k strux-full "$1" 2>/dev/null)", 8192},
      // ext4 keeps room of its own aside: the records stop near 8 KiB.
      {__LINE__, "ext4",
       R"(dd if=/dev/zero of="$4/disk.img" bs=1M count=8 2>/dev/null &&
          mkfs.ext4 -q -F "$4/disk.img" >/dev/null 2>&1 &&
          mount -o loop "$4/disk.img" "$1" 2>/dev/null &&
          rmdir "$1/lost+found")",
       0},
  };
  std::string skipped;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const fs::path mount_point = root_ / row.file_system;
    const fs::path results = root_ / (std::string(row.file_system) + ".out");
    fs::create_directory(mount_point);
    fs::create_directory(results);
    const int status =
        run_program({"unshare", "-m", "--propagation", "private", "sh", "-c",
                     kScript, "sh", mount_point.string(), seed.string(),
                     STRUX_BINARY, results.string(), row.mount},
                    root_, results / "unshare.out");
    if (status == kSkipped || status == 127 || status == 1) {
      skipped += std::string(" no ") + row.file_system + " (" +
                 read_file(results / "unshare.out") + ")";
      continue;
    }
    ASSERT_EQ(status, 0) << read_file(results / "unshare.out");
    EXPECT_EQ(std::atoi(read_file(results / "code").c_str()), 39);
    const std::vector<std::string> lines =
        split_lines(read_file(results / "out"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("proc STRUX line 149, disk full") &&
                lines.front().ends_with("Continue?"))
        << lines.front();
    const fs::path files = results / "files";
    EXPECT_EQ(read_file(files / "MANY.DBF"), kOldTable);
    const std::set<std::string> left = others(files, {"many.ddf", "MANY.DBF"});
    ASSERT_EQ(left.size(), 1u);
    const std::string structure = read_file(files / *left.begin());
    if (row.structure_size != 0) {
      EXPECT_EQ(structure.size(), row.structure_size);
    }
    ASSERT_GT(structure.size(), 162u);
    const std::string stored = structure.substr(162);
    // Every whole record before the one that found the disk full, and of
    // that one what fitted: more than a few records, fewer than all.
    EXPECT_GT(stored.size(), 100u * 18);
    EXPECT_LT(stored.size(), records.size());
    EXPECT_EQ(stored, records.substr(0, stored.size()));
  }
  if (skipped.size() > 0) {
    GTEST_SKIP() << "SKIP: no private mount namespace with" << skipped;
  }
}

// As an unprivileged user in a directory owned by root: the structure
// table cannot be created, the open-error report for step 141 names it, and
// the end of input answers N with the DOS code 5.
TEST_F(RealFaultsTest, AnUnwritableDirectoryEndsTheRunAtTheStructureTable) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIP: needs root to become nobody";
  write_staff_files(work());
  // The user may read and write the definition file but not the directory.
  fs::permissions(work() / "staff.ddf", fs::perms(0666));
  fs::path out;
  const int status = run_as_nobody("nobody", fs::perms(0755), &out);
  if (status == 126 || status == 127) {
    GTEST_SKIP() << "SKIP: cannot run as nobody: " << read_file(out);
  }
  const std::vector<std::string> lines = split_lines(read_file(out));
  ASSERT_EQ(lines.size(), 3u) << read_file(out);
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(lines[0].starts_with("Proc STRUX line 141, open error t") &&
              lines[0].find(".DBF (5)") != std::string::npos &&
              lines[0].ends_with("Retry? (Y/N)"))
      << lines[0];
  EXPECT_EQ(lines[2], "Generating file STAFF.DBF");
  EXPECT_EQ(read("STAFF.DBF"), kOldTable);
  EXPECT_EQ(read("STAFF.DBT"), kOldMemo);
  EXPECT_EQ(files(),
            (std::set<std::string>{"staff.ddf", "STAFF.DBF", "STAFF.DBT"}));
}

// The definition is opened for reading only: without write permission it
// is read, for root as for anyone, and it is left as it was.
TEST_F(RealFaultsTest, AReadOnlyDefinitionFileIsRead) {
  write_staff_files(work());
  fs::permissions(work() / "staff.ddf", fs::perms(0444));
  const RunResult result = run({"staff"});
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines.back(), "STRUX finished, STAFF.DBF created.");
  expect_table("STAFF.DBF", kFields);
  expect_memo("STAFF.DBT");
  EXPECT_EQ(read("staff.ddf"), kDefinition);
  EXPECT_EQ(fs::status(work() / "staff.ddf").permissions(), fs::perms(0444));
  EXPECT_EQ(files(),
            (std::set<std::string>{"staff.ddf", "STAFF.DBF", "STAFF.DBT"}));
}

// A definition file the user may not read cannot be opened: DOS code 5.
// Root reads any file, so as root the run is made as nobody.
TEST_F(RealFaultsTest, ADefinitionFileTheUserMayNotReadCannotBeOpened) {
  write_staff_files(work());
  fs::permissions(work() / "staff.ddf", fs::perms(0222));
  fs::path out;
  const int status = run_as_nobody("unreadable", fs::perms(0777), &out);
  if (status == 126 || status == 127) {
    GTEST_SKIP() << "SKIP: cannot run as nobody: " << read_file(out);
  }
  const std::vector<std::string> lines = split_lines(read_file(out));
  EXPECT_EQ(status, 5);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "STRUX ERROR: unable to open STAFF.DDF (5)");
  EXPECT_EQ(read("STAFF.DBF"), kOldTable);
  EXPECT_EQ(read("STAFF.DBT"), kOldMemo);
  EXPECT_EQ(files(),
            (std::set<std::string>{"staff.ddf", "STAFF.DBF", "STAFF.DBT"}));
}

}  // namespace
}  // namespace strux::proof
