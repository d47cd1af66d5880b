// dostime_test.cpp - the one conversion between host times and DOS dates:
// local time in 2-second steps, the ends of the DOS range standing for the
// times beyond them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "dostime.h"
#include "fixture.h"

namespace {

time_t local(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

uint32_t stamp(int y, int mo, int d, int h, int mi, int s) {
  return uint32_t((y - 1980) << 9 | mo << 5 | d) << 16 | uint32_t(h << 11 | mi << 5 | s / 2);
}

TEST(DosTime, HostTimesAsDosDates) {
  struct {
    time_t host;
    uint32_t dos;
  } cases[] = {
      {local(1994, 3, 5, 12, 34, 56), stamp(1994, 3, 5, 12, 34, 56)},
      {local(1994, 3, 5, 12, 34, 57), stamp(1994, 3, 5, 12, 34, 56)},  // 2-second steps
      {local(1980, 1, 1, 0, 0, 0), stamp(1980, 1, 1, 0, 0, 0)},
      {local(1979, 12, 31, 23, 59, 59), stamp(1980, 1, 1, 0, 0, 0)},    // before DOS dates
      {0, stamp(1980, 1, 1, 0, 0, 0)},
      {local(2107, 12, 31, 23, 59, 58), stamp(2107, 12, 31, 23, 59, 58)},
      {local(2110, 6, 1, 0, 0, 0), stamp(2107, 12, 31, 23, 59, 58)},    // after them
  };
  for (const auto& k : cases) {
    EXPECT_EQ(dos_stamp(k.host), k.dos) << k.host;
    EXPECT_NE(dos_stamp(k.host) >> 16 & 31, 0u) << "a DOS date has no day 0";
  }
}

TEST(DosTime, DosDatesAsHostTimesAndBack) {
  const uint32_t dates[] = {stamp(1980, 1, 1, 0, 0, 0), stamp(1991, 5, 4, 10, 20, 30),
                            stamp(2038, 1, 19, 3, 14, 6), stamp(2107, 12, 31, 23, 59, 58)};
  for (uint32_t d : dates) {
    time_t t = host_time(uint16_t(d >> 16), uint16_t(d));
    EXPECT_EQ(dos_stamp(t), d) << std::hex << d;
  }
  EXPECT_EQ(host_time(uint16_t(stamp(1991, 5, 4, 0, 0, 0) >> 16), uint16_t(10 << 11 | 20 << 5 | 15)),
            local(1991, 5, 4, 10, 20, 30));
}

// A zone for one test, the one before restored after it.
struct zone_for_test {
  std::optional<std::string> before;
  explicit zone_for_test(const char* tz) {
    if (const char* b = std::getenv("TZ")) before = b;
    set(tz);
  }
  ~zone_for_test() { before ? set(before->c_str()) : (unsetenv("TZ"), tzset()); }
  static void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

// Central Europe's rules: clocks go forward at 02:00 on the last Sunday of
// March (29 March 2026) and back at 03:00 on the last Sunday of October
// (25 October 2026).
const char* const CET = "CET-1CEST,M3.5.0,M10.5.0/3";

uint32_t stamp_now_computed(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Remembered conversions give what the conversion itself gives: across a
// change of the clocks, the same second asked again and in turns with
// others, and after TZ changes.
TEST(DosTime, RememberedStampsFollowTheClockAndTheZone) {
  zone_for_test z(CET);
  const time_t spring = 1774746000;  // 2026-03-29 01:00:00 UTC, 03:00 CEST
  const time_t autumn = 1792890000;  // 2026-10-25 01:00:00 UTC, 02:00 CET
  const time_t seq[] = {spring - 1, spring, spring - 1, spring + 1, spring, autumn - 1, autumn,
                        autumn - 3600, autumn - 3601, autumn, spring - 1, autumn, spring};
  for (time_t t : seq) EXPECT_EQ(dos_stamp(t), stamp_now_computed(t)) << t;
  EXPECT_EQ(dos_stamp(spring - 1), stamp(2026, 3, 29, 1, 59, 58));
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 29, 3, 0, 0));
  EXPECT_EQ(dos_stamp(autumn - 1), stamp(2026, 10, 25, 2, 59, 58));
  EXPECT_EQ(dos_stamp(autumn), stamp(2026, 10, 25, 2, 0, 0));
  zone_for_test::set("UTC0");
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 29, 1, 0, 0));
  zone_for_test::set("EST5");
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 28, 20, 0, 0));
  zone_for_test::set(CET);
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 29, 3, 0, 0));
  setenv("DOSTIME_TEST_OTHER", "x", 1);  // the environment moves, TZ stays
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 29, 3, 0, 0));
  unsetenv("DOSTIME_TEST_OTHER");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(dos_stamp(spring), stamp_now_computed(spring));
  zone_for_test::set("UTC0");
  EXPECT_EQ(dos_stamp(spring), stamp(2026, 3, 29, 1, 0, 0));
}

TEST(DosTime, RememberedHostTimesFollowTheClockAndTheZone) {
  zone_for_test z(CET);
  // Plain times either side of both changes, a time in the hour that is
  // skipped and one in the hour that comes twice, each asked in turns and
  // again: each answer is what mktime gives when asked next.
  const uint32_t dates[] = {stamp(2026, 3, 29, 1, 30, 0),  stamp(2026, 3, 29, 2, 30, 0),
                            stamp(2026, 3, 29, 2, 30, 0),  stamp(2026, 3, 29, 3, 30, 0),
                            stamp(2026, 3, 29, 3, 30, 0),  stamp(2026, 10, 25, 2, 30, 0),
                            stamp(2026, 10, 25, 2, 30, 0), stamp(2026, 10, 25, 3, 30, 0),
                            stamp(2026, 10, 25, 3, 30, 0), stamp(2026, 10, 25, 2, 30, 0),
                            stamp(1994, 3, 5, 12, 34, 56), stamp(1994, 3, 5, 12, 34, 56)};
  for (uint32_t d : dates) {
    time_t got = host_time(uint16_t(d >> 16), uint16_t(d));
    time_t again = host_time(uint16_t(d >> 16), uint16_t(d));
    int y = 1980 + int(d >> 25), mo = int(d >> 21 & 15), dd = int(d >> 16 & 31);
    int h = int(d >> 11 & 31), mi = int(d >> 5 & 63), s = int(d & 31) * 2;
    EXPECT_EQ(again, local(y, mo, dd, h, mi, s)) << std::hex << d;
    EXPECT_EQ(got, again) << std::hex << d;
  }
  EXPECT_EQ(host_time(uint16_t(stamp(2026, 3, 29, 3, 0, 0) >> 16), 3 << 11), 1774746000);
  zone_for_test::set("UTC0");
  EXPECT_EQ(host_time(uint16_t(stamp(2026, 3, 29, 3, 0, 0) >> 16), 3 << 11), 1774746000 + 2 * 3600);
  zone_for_test::set("EST5");
  EXPECT_EQ(host_time(uint16_t(stamp(2026, 3, 29, 3, 0, 0) >> 16), 3 << 11), 1774746000 + 7 * 3600);
}

}  // namespace
