// The local time read from a zone file, against the C library's localtime_r
// with TZ naming the same file: every zone the system has, at instants far
// back, on each side of every transition the reading finds, at every few
// weeks between 1800 and 2150, now and far ahead; and small files made here
// of the kinds the reading leaves to the C library.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/zone_time.h"
#include "tests/support/temp_directory.h"

namespace strux::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo";

// Sets TZ to name a zone file (or unsets it) for the C library, and puts
// back what it was.
class ZoneVariable {
 public:
  ZoneVariable() {
    if (const char* was = std::getenv("TZ")) saved_ = was, had_ = true;
  }
  ~ZoneVariable() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  void name_file(const std::string& path) {
    ::setenv("TZ", (":" + path).c_str(), 1);
    ::tzset();
  }
  void unset() {
    ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

std::string describe(const struct tm& t) {
  char text[160];
  std::snprintf(
      text, sizeof text,
      "%d-%02d-%02d %02d:%02d:%02d wday %d yday %d isdst %d gmtoff %ld",
      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
      t.tm_wday, t.tm_yday, t.tm_isdst, long(t.tm_gmtoff));
  return text;
}

bool same(const struct tm& a, const struct tm& b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min &&
         a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
         a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
         a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff;
}

// What one zone file gave: instants compared, those the reading answered,
// and the first difference from the C library.
struct ZoneResult {
  int compared = 0;
  int answered = 0;
  std::string difference;
};

// Compares the reading of the zone file at `path` with localtime_r (TZ
// naming that file) at `instants` and at each side of the ends of every
// span the reading finds.
ZoneResult compare_zone(const std::string& path,
                        std::vector<int64_t> instants) {
  ZoneVariable zone;
  zone.name_file(path);
  ZoneResult result;
  ZoneSpan span;
  bool have = false;
  std::set<int64_t> probed;
  for (std::size_t i = 0; i < instants.size() && result.difference.empty();
       ++i) {
    const int64_t when = instants[i];
    struct tm expected {};
    const time_t as_time = time_t(when);
    const bool known = localtime_r(&as_time, &expected) != nullptr;
    ++result.compared;
    if (!have || when < span.from || when >= span.until) {
      ZoneSpan found;
      have = read_zone_span(path.c_str(), when, &found);
      if (!have) continue;
      if (when < found.from || when >= found.until) {
        result.difference = "span [" + std::to_string(found.from) + ", " +
                            std::to_string(found.until) + ") for " +
                            std::to_string(when);
        break;
      }
      if (probed.insert(found.from).second) {
        // Each side of both ends of a span the first time it is found.
        for (int64_t end : {found.from, found.until}) {
          if (end <= INT64_MIN + 1 || end >= INT64_MAX - 1) continue;
          for (int64_t side : {end - 1, end, end + 1}) {
            if (side != when) instants.push_back(side);
          }
        }
      }
      span = found;
    }
    ++result.answered;
    struct tm local {};
    local_time_in_span(when, span, &local);
    if (!known || !same(local, expected)) {
      result.difference = "at " + std::to_string(when) + ": " +
                          describe(local) + ", the C library " +
                          (known ? describe(expected) : "refused it");
    }
  }
  return result;
}

// Every few weeks from 1800 to 2150, with instants far back, at the ends of
// 32-bit time, now and far ahead.
std::vector<int64_t> instants_to_compare() {
  std::vector<int64_t> instants = {-1'000'000'000'000'000,
                                   -100'000'000'000,
                                   -5'000'000'000,
                                   INT32_MIN - int64_t(1),
                                   INT32_MIN,
                                   -1,
                                   0,
                                   1,
                                   INT32_MAX,
                                   INT32_MAX + int64_t(1),
                                   int64_t(std::time(nullptr)),
                                   16'725'225'600 /* 2500 */,
                                   32'503'680'000 /* 3000 */,
                                   1'000'000'000'000,
                                   1'000'000'000'000'000};
  for (int64_t when = -5'364'662'400; when < 5'680'281'600;
       when += 41 * 86400 + 3607) {
    instants.push_back(when);
  }
  return instants;
}

bool is_zone_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string(magic, 4) == "TZif";
}

TEST(ZoneTimeTest, EveryZoneOfTheSystemIsAnsweredAsTheCLibraryAnswersIt) {
  if (!fs::is_directory(kZoneDirectory)) {
    GTEST_SKIP() << "no " << kZoneDirectory << " (Debian package tzdata)";
  }
  const std::vector<int64_t> instants = instants_to_compare();
  int zones = 0;
  int answered_zones = 0;
  long compared = 0;
  long answered = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kZoneDirectory)) {
    if (!entry.is_regular_file() || !is_zone_file(entry.path())) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const ZoneResult result = compare_zone(path, instants);
    EXPECT_EQ(result.difference, "");
    ++zones;
    compared += result.compared;
    answered += result.answered;
    const bool leap_seconds = path.find("/right/") != std::string::npos;
    if (leap_seconds) {
      // The C library counts their leap seconds: left to it.
      EXPECT_EQ(result.answered, 0);
    } else {
      // Up to a rule of daylight saving time after the last transition,
      // and outside the years the broken-down time holds, every instant.
      EXPECT_GT(result.answered, result.compared / 4);
      ++answered_zones;
    }
  }
  EXPECT_GT(answered_zones, 300);
  std::printf(
      "%d zone files, %d answered by the reading; %ld instants, %ld answered\n",
      zones, answered_zones, compared, answered);
}

// A zone file in version 2 form: the version 1 block with no data, then
// the 64-bit block and the footer.
struct ZoneType {
  int32_t offset;
  bool daylight;
};

std::string big_endian(uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += char(value >> (8 * i) & 0xff);
  return out;
}

std::string header(uint32_t transitions, uint32_t types, uint32_t characters,
                   uint32_t leaps = 0, char version = '2') {
  std::string out = "TZif";
  out += version;
  out += std::string(15, '\0');
  for (uint32_t count : {0u, 0u, leaps, transitions, types, characters}) {
    out += big_endian(count, 4);
  }
  return out;
}

std::string zone_file(const std::vector<std::pair<int64_t, uint8_t>>& changes,
                      const std::vector<ZoneType>& types,
                      const std::string& footer, uint32_t leaps = 0) {
  std::string out = header(0, 1, 4) + std::string(6, '\0') + "UTC" + '\0';
  out += header(uint32_t(changes.size()), uint32_t(types.size()), 4, leaps);
  for (const auto& change : changes)
    out += big_endian(uint64_t(change.first), 8);
  for (const auto& change : changes) out += char(change.second);
  for (const ZoneType& type : types) {
    out += big_endian(uint32_t(type.offset), 4);
    out += char(type.daylight);
    out += '\0';
  }
  out += std::string("ZON") + '\0';
  for (uint32_t i = 0; i < leaps; ++i) out += std::string(12, '\0');
  return out + footer;
}

TEST(ZoneTimeTest, FilesOfEveryKindAreAnsweredExactlyOrLeftToTheCLibrary) {
  const int64_t a = 1'000'000'000;  // 2001-09-09
  const int64_t b = 1'020'000'000;  // 2002-04-28
  const std::vector<std::pair<int64_t, uint8_t>> two = {{a, 1}, {b, 0}};
  const std::vector<ZoneType> types = {{3600, false}, {7200, true}};
  struct Row {
    int line;
    std::string file;
    int64_t when;
    bool answered;  // else left to the C library
  };
  const std::string plain = zone_file(two, types, "\nZON-1\n");
  // The longest file of transitions a minute apart that the reading takes
  // (4,095 bytes at most), and the one of one transition more.
  std::vector<std::pair<int64_t, uint8_t>> many;
  std::string longest = plain;
  for (;;) {
    many.push_back({a + 60 * int64_t(many.size()), uint8_t(many.size() % 2)});
    const std::string longer = zone_file(many, types, "\nZON-1\n");
    if (longer.size() >= 4096) break;
    longest = longer;
  }
  const std::string too_long = zone_file(many, types, "\nZON-1\n");
  ASSERT_GT(longest.size(), 4096u - 9);
  const Row rows[] = {
      // Before, between and after the transitions, their very seconds.
      {__LINE__, plain, a - 1, true},
      {__LINE__, plain, a, true},
      {__LINE__, plain, b - 1, true},
      {__LINE__, plain, b, true},
      {__LINE__, plain, b + 400'000'000, true},
      // A file as long as the room allows, and one that fills it.
      {__LINE__, longest, a + 90, true},
      {__LINE__, too_long, a + 90, false},
      // A footer of standard time alone with minutes, in angle brackets.
      {__LINE__, zone_file(two, types, "\n<+0545>-5:45\n"), b + 1, true},
      // An empty footer: the last transition's type goes on.
      {__LINE__, zone_file(two, types, "\n\n"), b + 1, true},
      // Daylight saving time after the last transition: the C library's
      // rule; before it, the table.
      {__LINE__, zone_file(two, types, "\nZON-1ZDT,M3.5.0,M10.5.0/3\n"), b + 1,
       false},
      {__LINE__, zone_file(two, types, "\nZON-1ZDT,M3.5.0,M10.5.0/3\n"), a,
       true},
      // No transitions: the first type of standard time, whatever the
      // footer says.
      {__LINE__,
       zone_file({}, {{7200, true}, {-3600, false}},
                 "\nZON1ZDT,M3.5.0,M10.5.0\n"),
       a, true},
      // All daylight time: the first type.
      {__LINE__, zone_file({}, {{7200, true}}, "\nZDT-2\n"), a, true},
      // Leap seconds are counted by the C library.
      {__LINE__, zone_file(two, types, "\nZON-1\n", 1), a, false},
      // No footer at all, a footer without its newlines, a type index past
      // the types, transitions out of order, a file cut short, a version 1
      // file.
      {__LINE__, zone_file(two, types, ""), a, false},
      {__LINE__, zone_file(two, types, "ZON-1"), a, false},
      {__LINE__, zone_file({{a, 2}}, types, "\nZON-1\n"), a, false},
      {__LINE__, zone_file({{b, 1}, {a, 0}}, types, "\nZON-1\n"), a, false},
      {__LINE__, plain.substr(0, plain.size() - 20), a, false},
      {__LINE__, header(0, 1, 4, 0, '\0') + std::string(6, '\0') + "UTC" + '\0',
       a, false},
  };
  test_support::TempDirectory dir;
  ZoneVariable zone;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // A file of its own each: the C library reads a file again only when
    // TZ names another or its identity or time changed.
    const std::string path = dir.path("zone" + std::to_string(row.line));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.file;
    ZoneSpan span;
    ASSERT_EQ(read_zone_span(path.c_str(), row.when, &span), row.answered);
    if (!row.answered) continue;
    zone.name_file(path);
    struct tm expected {};
    const time_t when = time_t(row.when);
    ASSERT_NE(localtime_r(&when, &expected), nullptr);
    struct tm local {};
    local_time_in_span(row.when, span, &local);
    EXPECT_EQ(describe(local), describe(expected));
  }
}

TEST(ZoneTimeTest, TheSystemZoneIsAnsweredAsTheCLibraryAnswersIt) {
  ZoneVariable zone;
  zone.unset();
  const int64_t now = std::time(nullptr);
  for (int64_t when : {now, now + 1, int64_t(0), now + 86400 * 200}) {
    SCOPED_TRACE(when);
    struct tm expected {};
    const time_t as_time = time_t(when);
    ASSERT_NE(localtime_r(&as_time, &expected), nullptr);
    struct tm local {};
    ASSERT_TRUE(local_time_of(as_time, &local));
    EXPECT_EQ(describe(local), describe(expected));
  }
}

// The zone read is kept for the process, as the C library keeps its own, so
// a process that starts with TZ set is this test program again, run for the
// test below alone.
TEST(ZoneTimeTest, DISABLED_InAProcessStartedWithTz) {
  ASSERT_NE(std::getenv("TZ"), nullptr);
  struct tm local {};
  EXPECT_FALSE(system_local_time(std::time(nullptr), &local));
}

TEST(ZoneTimeTest, ASetTzIsLeftToTheCLibrary) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TZ", "ZON-1", 1);
    char filter[] =
        "--gtest_filter=ZoneTimeTest.DISABLED_InAProcessStartedWithTz";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, filter, disabled, nullptr};
    ::execv(program, arguments);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace strux::platform::posix
