#include "platform/posix/zone_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "platform/posix/system_calls.h"

namespace strux::platform::posix {
namespace {

// The system's zone, as the C library reads it when TZ is unset.
constexpr const char* kSystemZone = "/etc/localtime";

// Zone files are a few KiB (none of the zone database's reaches 4 KiB, the
// leap-second ones included); one that fills the room is left to the C
// library. The room is on the stack, and no deeper than the other frames
// of a run go, where room for 8 KiB took a page of stack of its own, and a
// page fault, in every run.
constexpr std::size_t kZoneFileRoom = 4096;

// The header of each data block of a zone file: the magic, the version and
// six big-endian counts.
constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kCountsAt = 20;

// Instants whose year would not fit the broken-down time (some 300 million
// years either way) are left to the C library, which refuses them.
constexpr int64_t kFarthest = 10'000'000'000'000'000;

constexpr int64_t kEndless = std::numeric_limits<int64_t>::max();
constexpr int64_t kBeginless = std::numeric_limits<int64_t>::min();

uint32_t big_endian_32(const unsigned char* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 |
         uint32_t(at[3]);
}

int64_t big_endian_64(const unsigned char* at) {
  return int64_t(uint64_t(big_endian_32(at)) << 32 | big_endian_32(at + 4));
}

// The six counts of a data block's header, in the order the file gives
// them.
struct Counts {
  std::size_t universal;  // UT/local indicators
  std::size_t standard;   // standard/wall indicators
  std::size_t leaps;
  std::size_t transitions;
  std::size_t types;
  std::size_t characters;
};

// The header at `at`: false where it is not one, or names more indicators
// than types (which the C library refuses).
bool read_header(const unsigned char* at, Counts* counts) {
  if (at[0] != 'T' || at[1] != 'Z' || at[2] != 'i' || at[3] != 'f') {
    return false;
  }
  const unsigned char* c = at + kCountsAt;
  *counts = {big_endian_32(c),      big_endian_32(c + 4),
             big_endian_32(c + 8),  big_endian_32(c + 12),
             big_endian_32(c + 16), big_endian_32(c + 20)};
  return counts->universal <= counts->types &&
         counts->standard <= counts->types;
}

// A footer rule of standard time alone, "NAME[+-]hh[:mm[:ss]]" with NAME
// three letters or more or <three or more letters, digits, + or ->: true
// with its offset east of UTC. False for anything else, a rule with
// daylight saving time among it.
bool standard_rule_offset(const char* rule, const char* end, int32_t* offset) {
  const char* p = rule;
  auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (p < end && letter(*p)) ++p;
  if (p - rule < 3) {
    p = rule;
    if (p == end || *p++ != '<') return false;
    const char* name = p;
    while (p < end && (letter(*p) || digit(*p) || *p == '+' || *p == '-')) ++p;
    if (p - name < 3 || p == end || *p++ != '>') return false;
  }
  // West of UTC is positive in the rule, as in the TZ variable.
  int32_t sign = -1;
  if (p < end && (*p == '+' || *p == '-')) sign = *p++ == '-' ? 1 : -1;
  int32_t parts[3] = {0, 0, 0};
  const int32_t limits[3] = {24, 59, 59};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (p == end) break;
      if (*p++ != ':') return false;
    }
    const char* first = p;
    while (p < end && digit(*p) && p - first < 2) {
      parts[part] = parts[part] * 10 + (*p++ - '0');
    }
    if (p == first || (p < end && digit(*p)) || parts[part] > limits[part]) {
      return false;
    }
  }
  if (p != end) return false;
  *offset = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
  return true;
}

// The span that holds `when` in the zone file's bytes, as the C library
// finds it; false where it would not find it exactly so.
bool find_span(const unsigned char* file, std::size_t size, int64_t when,
               ZoneSpan* span) {
  Counts first;
  if (size < kHeaderSize || !read_header(file, &first) || file[4] == '\0') {
    return false;  // a version 1 file is read otherwise
  }
  const std::size_t skipped = first.transitions * 5 + first.types * 6 +
                              first.characters + first.leaps * 8 +
                              first.standard + first.universal;
  if (skipped > size - kHeaderSize ||
      size - kHeaderSize - skipped < kHeaderSize) {
    return false;
  }
  const unsigned char* block = file + kHeaderSize + skipped;
  Counts counts;
  if (!read_header(block, &counts) || counts.leaps != 0 || counts.types == 0) {
    return false;
  }
  const unsigned char* at = block + kHeaderSize;
  const std::size_t left = size - std::size_t(at - file);
  const std::size_t data = counts.transitions * 9 + counts.types * 6 +
                           counts.characters + counts.standard +
                           counts.universal;
  // The footer: a newline, the rule, a newline.
  if (data > left || left - data < 2) return false;
  const unsigned char* times = at;
  const unsigned char* type_of = times + counts.transitions * 8;
  const unsigned char* types = type_of + counts.transitions;
  const char* rule = reinterpret_cast<const char*>(at + data);
  const char* rule_end = reinterpret_cast<const char*>(file + size) - 1;
  if (rule[0] != '\n' || *rule_end != '\n') return false;
  ++rule;
  for (const char* p = rule; p < rule_end; ++p) {
    if (*p == '\n' || *p == '\0') return false;
  }
  for (std::size_t t = 0; t < counts.types; ++t) {
    const unsigned char* type = types + t * 6;
    if (type[4] > 1 || type[5] > counts.characters) return false;
  }
  int64_t before = kBeginless;
  for (std::size_t i = 0; i < counts.transitions; ++i) {
    const int64_t at_time = big_endian_64(times + i * 8);
    if (type_of[i] >= counts.types || (i > 0 && at_time <= before)) {
      return false;
    }
    before = at_time;
  }
  if (when < -kFarthest || when > kFarthest) return false;

  auto take = [&](std::size_t type_index, int64_t from, int64_t until) {
    const unsigned char* type = types + type_index * 6;
    *span = {from, until, int32_t(big_endian_32(type)), type[4] == 1};
  };
  const std::size_t count = counts.transitions;
  if (count == 0 || when < big_endian_64(times)) {
    // Before the first transition, or with none: the first type of
    // standard time (the first type where every one is daylight time).
    std::size_t type = 0;
    while (type < counts.types && types[type * 6 + 4] == 1) ++type;
    if (type == counts.types) type = 0;
    take(type, kBeginless, count == 0 ? kEndless : big_endian_64(times));
    return true;
  }
  const int64_t last = big_endian_64(times + (count - 1) * 8);
  if (when >= last) {
    if (rule == rule_end) {
      take(type_of[count - 1], last, kEndless);
      return true;
    }
    int32_t offset = 0;
    if (!standard_rule_offset(rule, rule_end, &offset)) return false;
    *span = {last, kEndless, offset, false};
    return true;
  }
  // The last transition at or before `when`: times[low] <= when < times[high].
  std::size_t low = 0;
  std::size_t high = count - 1;
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (when < big_endian_64(times + middle * 8)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  take(type_of[low], big_endian_64(times + low * 8),
       big_endian_64(times + high * 8));
  return true;
}

// Days since 1970-01-01 of the proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t of_era = year - era * 400;
  const int64_t of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  return era * 146097 + of_cycle - 719468;
}

void civil_from_days(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t of_cycle = days - era * 146097;
  const int64_t of_era =
      (of_cycle - of_cycle / 1460 + of_cycle / 36524 - of_cycle / 146096) / 365;
  const int64_t of_year = of_cycle - (365 * of_era + of_era / 4 - of_era / 100);
  const int64_t shifted_month = (5 * of_year + 2) / 153;
  *day = int(of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = int(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = of_era + era * 400 + (*month <= 2);
}

int64_t floor_divide(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return quotient - (value % by < 0);
}

// The last span read for the system's zone, kept as the C library keeps
// the zone it read: the offset changes only at its ends.
bool kept = false;
ZoneSpan kept_span;

}  // namespace

bool read_zone_span(const char* path, int64_t when, ZoneSpan* span) {
  const int handle =
      retry_on_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (handle < 0) return false;
  unsigned char file[kZoneFileRoom];
  const ssize_t size =
      retry_on_eintr([&] { return ::read(handle, file, sizeof file); });
  ::close(handle);
  // A read of a regular file gives it whole, up to the room asked for.
  if (size <= 0 || std::size_t(size) == sizeof file) return false;
  return find_span(file, std::size_t(size), when, span);
}

void local_time_in_span(int64_t when, const ZoneSpan& span, struct tm* local) {
  const int64_t wall = when + span.offset;
  const int64_t days = floor_divide(wall, 86400);
  const int64_t second = wall - days * 86400;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, &year, &month, &day);
  *local = {};
  local->tm_sec = int(second % 60);
  local->tm_min = int(second / 60 % 60);
  local->tm_hour = int(second / 3600);
  local->tm_mday = day;
  local->tm_mon = month - 1;
  local->tm_year = int(year - 1900);
  local->tm_wday = int(floor_divide(days + 4, 7) * -7 + days + 4);
  local->tm_yday = int(days - days_from_civil(year, 1, 1));
  local->tm_isdst = span.daylight ? 1 : 0;
  local->tm_gmtoff = span.offset;
  local->tm_zone = nullptr;
}

bool system_local_time(int64_t when, struct tm* local) {
  if (!kept || when < kept_span.from || when >= kept_span.until) {
    if (std::getenv("TZ") != nullptr) return false;
    kept = read_zone_span(kSystemZone, when, &kept_span);
    if (!kept) return false;
  }
  local_time_in_span(when, kept_span, local);
  return true;
}

bool local_time_of(time_t when, struct tm* local) {
  return system_local_time(when, local) || localtime_r(&when, local) != nullptr;
}

}  // namespace strux::platform::posix
