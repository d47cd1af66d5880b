// library.h - library files as the installer reads them: members back to
// back, each a 54-byte text header and its data; a single compressed file is
// a library of one compressed member.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

enum : unsigned {
  HEADER_SIZE = 54,
  NAME_OFFSET = 34,   // the name field, 20 bytes
  MAX_NAME = 14,
  METHOD_STORED = 1,
  METHOD_COMPRESSED = 2,
  METHOD_STORED_9 = 9,  // read as stored
};

// One member header.
struct member {
  uint32_t date_time = 0;    // DOS date (high 16 bits) and time (low)
  uint32_t stored_size = 0;  // data bytes after the header
  uint32_t size = 0;         // installed (expanded) bytes
  uint16_t stored_crc = 0;   // CRC-16 of the data as stored
  uint16_t crc = 0;          // CRC-16 of the installed data
  unsigned method = 0;       // 1, 2 or 9
  std::string name;          // as the header writes it, at most 14 characters
  uint64_t data_pos = 0;     // offset of the data in the file (when read)
};

// The 54 header bytes: "%08lX%08lX%08lX%04X%04X%02d", then the name padded
// with NUL bytes to the end.
std::string header_text(const member& m);

// Reading a library image: the members in order, as the installer scans them
// (until a method other than 1, 2 or 9, or no room for another header).
// Where members share a name (letter case aside, as the installer compares
// them), an installation takes the last of them: every header of the name
// overwrites what an earlier one said.
struct library {
  std::vector<member> members;
  std::vector<size_t> taken;  // per member: the index of the one an installation takes for its name
  uint64_t end = 0;     // offset where the scan stopped
  std::string problem;  // empty, or why the file is not a sound library
};
library library_scan(const std::vector<uint8_t>& file);

// Checks a member name: "" when it may be used, otherwise why not.  The name
// is upper-cased first.  With path, it may be a DOS path of names under the
// disk's root, as a single compressed file in a subdirectory is named.
std::string name_problem(const std::string& upper, bool path = false);
// Whether two member names are one name to the installer: letter case aside.
bool same_name(const std::string& a, const std::string& b);
// The last name of such a path.
std::string last_name(const std::string& name);
std::string name_upper(const std::string& name);

// DOS date and time (local time, 2-second steps, clamped to 1980-2107) of a
// host time; and back, false when the fields are no valid date.
uint32_t dos_datetime(time_t t);
bool host_time(uint32_t date_time, time_t* t);
// "YYYY-MM-DD HH:MM:SS" of a DOS date and time.
std::string datetime_text(uint32_t date_time);

// CRC-16 of bytes, as the installer computes it.
uint16_t crc_of(const uint8_t* p, size_t n);
uint16_t crc_of(const std::vector<uint8_t>& v);
// What is wrong with one member of a library image, or "": its stored CRC,
// its decoding and its installed size and CRC.  *out gets the installed bytes
// when asked for.
std::string check_member(const std::vector<uint8_t>& file, const member& m, std::vector<uint8_t>* out);
