// Running the built strux as a user would: in a directory of its own, with
// standard input on /dev/null and standard output in a file, so that it
// prints its final screen rows as plain lines. And the bytes a new empty
// table must have.
#ifndef STRUX_TESTS_TOOL_RUN_SUPPORT_H_
#define STRUX_TESTS_TOOL_RUN_SUPPORT_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_platform.h"

namespace strux::tool::testing {

namespace fs = std::filesystem;

// A new, empty directory under the system's temporary directory.
inline fs::path make_temp_directory(const std::string& prefix) {
  std::string pattern =
      (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
  return pattern;
}

// A new temporary directory that is the current directory while the object
// lives (the tool's names without a directory part go there); removed with
// everything in it at the end.
class CurrentTempDirectory {
 public:
  CurrentTempDirectory()
      : previous_(fs::current_path()), path_(make_temp_directory("strux")) {
    fs::current_path(path_);
  }
  ~CurrentTempDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
  }
  CurrentTempDirectory(const CurrentTempDirectory&) = delete;
  CurrentTempDirectory& operator=(const CurrentTempDirectory&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path previous_;
  fs::path path_;
};

// What a finished run left: its exit code, its standard output, and that
// output cut into lines.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::vector<std::string> lines;
};

// One field as the new table's descriptor holds it.
struct Field {
  std::string name;
  char type;
  int length;
  int decimals;
};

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

// The bytes of a new empty table with these fields, written on `date`.
inline std::string table_bytes(const std::vector<Field>& fields,
                               platform::DosDate date) {
  bool memo = false;
  int record_length = 1;
  for (const Field& field : fields) {
    memo = memo || field.type == 'M';
    record_length += field.length;
  }
  const int header_length = 32 * (static_cast<int>(fields.size()) + 1) + 2;
  std::string bytes(32, '\0');
  bytes[0] = static_cast<char>(memo ? 0x83 : 0x03);
  bytes[1] = static_cast<char>(date.year - 1900);
  bytes[2] = static_cast<char>(date.month);
  bytes[3] = static_cast<char>(date.day);
  bytes[8] = static_cast<char>(header_length & 0xFF);
  bytes[9] = static_cast<char>(header_length >> 8);
  bytes[10] = static_cast<char>(record_length & 0xFF);
  bytes[11] = static_cast<char>(record_length >> 8);
  for (const Field& field : fields) {
    std::string descriptor(32, '\0');
    descriptor.replace(0, field.name.size(), field.name);
    descriptor[11] = field.type;
    descriptor[16] = static_cast<char>(field.length & 0xFF);
    if (field.type == 'C') {
      descriptor[17] = static_cast<char>(field.length >> 8);
    } else if (field.type == 'N') {
      descriptor[17] = static_cast<char>(field.decimals);
    }
    bytes += descriptor;
  }
  bytes += std::string("\x0D\x00\x1A", 3);
  return bytes;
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
    root_ = make_temp_directory("strux-run");
    fs::create_directory(root_ / "work");
    fs::create_directory(root_ / "logs");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "work", fs::perms::owner_all, fs::perm_options::add,
                    ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path work() const { return root_ / "work"; }

  void write(const std::string& name, const std::string& bytes) const {
    write_file(work() / name, bytes);
  }
  std::string read(const std::string& name) const {
    return read_file(work() / name);
  }
  // The names of the files in the work directory.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work())) {
      if (entry.is_regular_file()) {
        names.insert(fs::relative(entry.path(), work()).string());
      }
    }
    return names;
  }

  // Starts strux with `arguments` in the work directory (or `directory`
  // below it); gives the process id. Output goes to logs/<slot>.out.
  pid_t start(const std::vector<std::string>& arguments, int slot = 0,
              const std::string& directory = "") const {
    const std::string where = (work() / directory).string();
    const std::string out = (root_ / "logs" / std::to_string(slot)).string();
    std::vector<std::string> words = {STRUX_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      int in = ::open("/dev/null", O_RDONLY);
      int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || to < 0 || chdir(where.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(to, 1);
      dup2(to, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  RunResult finish(pid_t pid, int slot = 0) const {
    RunResult result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    }
    result.out = read_file(root_ / "logs" / std::to_string(slot));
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

  platform::PosixPlatform platform_;
  platform::DosDate date_before_{};
  platform::DosDate date_after_{};
  fs::path root_;
};

}  // namespace strux::tool::testing

#endif  // STRUX_TESTS_TOOL_RUN_SUPPORT_H_
