// The local time of the DOS date and time answers, from the system's zone
// file read in one open, one read and one close, where the C library's
// localtime_r would read it in seven calls. Every answer is the C
// library's: where the zone is not one this reading takes exactly, it
// says so, and the caller asks localtime_r.
#ifndef STRUX_PLATFORM_POSIX_ZONE_TIME_H_
#define STRUX_PLATFORM_POSIX_ZONE_TIME_H_

#include <cstdint>
#include <ctime>

namespace strux::platform::posix {

// The zone's offset from UTC over the span of instants [from, until) that
// holds the instant asked about: constant there, as it changes only at the
// zone's transitions.
struct ZoneSpan {
  int64_t from = 0;
  int64_t until = 0;
  int32_t offset = 0;  // seconds east of UTC
  bool daylight = false;
};

// Reads the zone file at `path` (TZif, version 2 or later) and finds the
// span that holds `when`, as the C library's localtime_r does with TZ
// naming that file. True with `*span` set; false, `*span` untouched, where
// the file cannot be opened or read whole, does not parse, counts leap
// seconds, or has `when` past its last transition under a footer rule with
// daylight saving time (what the C library computes from the rule), and
// for instants whose year would not fit. Zone files written fat (as
// Debian's are) list their transitions up to 2037, so the rule is not
// needed before then; with slim files, which stop where the rule takes
// over, a zone with daylight saving time is left to the C library, which
// then reads the file again.
bool read_zone_span(const char* path, int64_t when, ZoneSpan* span);

// `when` broken down in the local time of `span` (which must hold it), as
// localtime_r breaks it down; tm_zone is left null.
void local_time_in_span(int64_t when, const ZoneSpan& span, struct tm* local);

// The local time of `when` under the system's zone (/etc/localtime, TZ
// unset), from the span read before where it holds `when`: true with
// `*local` set, false where TZ is set or read_zone_span cannot answer (ask
// localtime_r then).
bool system_local_time(int64_t when, struct tm* local);

// localtime_r's answer for `when`: system_local_time's where it has one,
// else localtime_r's. False where localtime_r fails (a year that does not
// fit), `*local` then unspecified.
bool local_time_of(time_t when, struct tm* local);

}  // namespace strux::platform::posix

#endif  // STRUX_PLATFORM_POSIX_ZONE_TIME_H_
