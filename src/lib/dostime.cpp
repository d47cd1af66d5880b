// dostime.cpp - host times as DOS dates and back, in local time.
//
// Both conversions are asked the same few times over and over (every file
// of a disk has much the same date), so each remembers its last answers.
// The C library converts with the zone TZ names, and takes a new TZ in at
// tzset (which mktime calls): remembered answers hold only while TZ reads
// as it did when they were found.
#include "dostime.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// TZ as it read when the remembered answers were found, and where it stood
// in the environment, so that most checks are a few compares rather than
// a search of the environment: any change to TZ moves the environment, its
// entry, or the text of the entry.
struct zone_state {
  bool known = false;           // the fields below describe the environment
  char** env = nullptr;         // environ then
  size_t slot = 0;              // TZ's entry; when unset, the number of entries
  const char* entry = nullptr;  // environ[slot] when set; else the last entry, if any
  bool set = false;             // TZ was set
  std::string tz;               // to this
};
zone_state zone;

// Host times and their DOS dates: whole seconds, so the same second has the
// same local time; a few, as the input's files and DISK.ID take turns.
enum { STAMPS = 4 };
struct stamp_cache {
  time_t t[STAMPS];
  uint32_t stamp[STAMPS];
  int used = 0;  // entries filled
  int next = 0;  // the one replaced next
};
stamp_cache stamps;

// The last DOS date mktime was asked for.  mktime starts from the offset it
// found last, which can decide between the two readings of a time in the
// hour a clock goes back; an answer is kept only when that cannot happen
// (the same offset a day either side), and only the last one, so that the
// offset mktime keeps is the one it would have kept anyway.
struct host_cache {
  bool valid = false;
  uint32_t dos = 0;
  time_t t = 0;
};
host_cache last_host;

bool zone_unmoved() {
  if (!zone.known || environ != zone.env) return false;
  if (!environ) return true;  // no environment then and now
  if (zone.set) return environ[zone.slot] == zone.entry && std::strcmp(zone.entry + 3, zone.tz.c_str()) == 0;
  return environ[zone.slot] == nullptr && (zone.slot == 0 || environ[zone.slot - 1] == zone.entry);
}

// False, and everything remembered is dropped, when TZ changed.
bool same_zone() {
  if (zone_unmoved()) return true;
  // Found as the C library finds it: the first entry named TZ.
  size_t i = 0;
  const char* tz = nullptr;
  if (environ)
    for (; environ[i]; i++)
      if (environ[i][0] == 'T' && environ[i][1] == 'Z' && environ[i][2] == '=') {
        tz = environ[i] + 3;
        break;
      }
  bool same = zone.known && zone.set == (tz != nullptr) && (!tz || zone.tz == tz);
  zone.known = true;
  zone.env = environ;
  zone.slot = i;
  zone.entry = tz ? environ[i] : i > 0 ? environ[i - 1] : nullptr;
  zone.set = tz != nullptr;
  zone.tz = tz ? tz : "";
  if (same) return true;
  stamps.used = stamps.next = 0;
  last_host.valid = false;
  return false;
}

uint32_t stamp_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = uint32_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = uint32_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return date << 16 | time;
}

long offset_at(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

// The earliest and latest moments a DOS date word can hold stand for the
// host times beyond them.
uint32_t dos_stamp(time_t t) {
  if (same_zone())
    for (int i = 0; i < stamps.used; i++)
      if (stamps.t[i] == t) return stamps.stamp[i];
  uint32_t stamp = stamp_of(t);
  stamps.t[stamps.next] = t;
  stamps.stamp[stamps.next] = stamp;
  stamps.next = (stamps.next + 1) % STAMPS;
  if (stamps.used < STAMPS) stamps.used++;
  return stamp;
}

time_t host_time(uint16_t date, uint16_t time) {
  uint32_t dos = uint32_t(date) << 16 | time;
  if (same_zone() && last_host.valid && last_host.dos == dos) return last_host.t;
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  struct tm asked = tm;
  time_t t = mktime(&tm);
  // Kept when the time is one the local clock shows once (not normalised
  // out of a gap, no change of offset near it).
  const long DAY = 24L * 60 * 60;
  bool plain = t != time_t(-1) && tm.tm_year == asked.tm_year && tm.tm_mon == asked.tm_mon &&
               tm.tm_mday == asked.tm_mday && tm.tm_hour == asked.tm_hour && tm.tm_min == asked.tm_min &&
               tm.tm_sec == asked.tm_sec && offset_at(t - DAY) == tm.tm_gmtoff && offset_at(t + DAY) == tm.tm_gmtoff;
  last_host = {plain, dos, t};
  return t;
}
