// dostime_test.cpp - the one conversion between host times and DOS dates:
// local time in 2-second steps, the ends of the DOS range standing for the
// times beyond them.
#include <gtest/gtest.h>

#include <ctime>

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

}  // namespace
