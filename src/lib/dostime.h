// dostime.h - the one conversion between host times and DOS dates, shared
// by the DOS services and the image media.
#pragma once
#include <cstdint>
#include <ctime>

// A host time as a DOS date (high 16 bits) and time, local time in 2-second
// steps: before 1980 it reads as 1 January 1980 00:00:00, after 2107 as
// 31 December 2107 23:59:58.
uint32_t dos_stamp(time_t t);
time_t host_time(uint16_t date, uint16_t time);  // the host time of a DOS date and time
