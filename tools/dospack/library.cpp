// library.cpp - member headers: writing them, scanning a library image,
// member names and DOS dates.
#include "library.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "dostime.h"
#include "expand/crc.h"
#include "expand/lzw.h"
#include "text.h"

// Writes member headers, reads them back, walks a library image from header to header, and checks
// names, dates and member data. library_scan drives the reading: parse_header decodes one header
// through field, and its stored_size leads to the next one. The scan also records data_pos, which
// check_member needs to find the data, so a member must be checked against the same bytes it was
// scanned from. Faults come back as text, with an empty string for none, so callers can put them
// in their own messages.
std::string header_text(const member& m) {
  char buf[HEADER_SIZE + 1] = {};
  snprintf(buf, sizeof buf, "%08lX%08lX%08lX%04X%04X%02d", (unsigned long)m.date_time,
           (unsigned long)m.stored_size, (unsigned long)m.size, unsigned(m.stored_crc),
           unsigned(m.crc), int(m.method));
  // The digits take 8+8+8+4+4+2 = 34 bytes, so the name starts on the NUL that snprintf left
  // there. The zeroed buffer pads whatever the name does not fill, up to 34+20 = 54.
  std::memcpy(buf + NAME_OFFSET, m.name.data(), m.name.size() < 20 ? m.name.size() : 20);
  // The length must be given, since the padding holds NUL bytes that would end a plain C string
  // early.
  return std::string(buf, HEADER_SIZE);
}

namespace {

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field of exactly n digits in the given base; false when any is not one.
bool field(const uint8_t* p, unsigned n, unsigned base, uint32_t* v) {
  uint32_t x = 0;
  for (unsigned i = 0; i < n; i++) {
    int d = hex_digit(p[i]);
    // One digit table serves both bases: 'A' gives 10, which passes in base 16 and is refused in
    // base 10.
    if (d < 0 || unsigned(d) >= base) return false;
    x = x * base + unsigned(d);
  }
  *v = x;
  // *v is written only when all digits were good. Eight hexadecimal digits just fill its 32 bits.
  return true;
}

// Parses one header; "" or the fault.
std::string parse_header(const uint8_t* h, member* m) {
  uint32_t crc, stored_crc, method;
  if (!field(h + 32, 2, 10, &method)) return "method field is not a number";
  m->method = method;
  if (method != METHOD_STORED && method != METHOD_COMPRESSED && method != METHOD_STORED_9)
    return "";
  if (!field(h, 8, 16, &m->date_time) || !field(h + 8, 8, 16, &m->stored_size) ||
      !field(h + 16, 8, 16, &m->size) || !field(h + 24, 4, 16, &stored_crc) ||
      !field(h + 28, 4, 16, &crc))
    return "header fields are not hexadecimal";
  m->stored_crc = uint16_t(stored_crc);
  m->crc = uint16_t(crc);
  unsigned i = NAME_OFFSET;
  while (i < HEADER_SIZE && h[i] != 0 && h[i] != ' ') i++;
  m->name.assign(reinterpret_cast<const char*>(h + NAME_OFFSET), i - NAME_OFFSET);
  for (; i < HEADER_SIZE; i++)
    if (h[i] != 0 && h[i] != ' ') return "name field holds more than one word";
  std::string why = name_problem(m->name, true);
  if (!why.empty()) return "member name " + why;
  return "";  // any letter case: the installer ignores it
}

}  // namespace

library library_scan(const std::vector<uint8_t>& file) {
  library lib;
  uint64_t p = 0, len = file.size();
  // A file that fails at its first header was never a library: said so
  // first, so that a plain file is not taken for a damaged one.
  const std::string not_one = "not a library or a compressed file: ";
  if (len == 0) {
    lib.problem = not_one + "the file is empty";
    return lib;
  }
  for (;;) {
    if (p + HEADER_SIZE > len) {
      lib.problem = p == 0 ? not_one + "shorter than one member header (" + std::to_string(HEADER_SIZE) + " bytes)"
                           : "a member header is cut short at offset " + std::to_string(p);
      break;
    }
    member m;
    std::string why = parse_header(file.data() + p, &m);
    if (!why.empty()) {
      lib.problem = (p == 0 ? not_one : "") + why + " (header at offset " + std::to_string(p) + ")";
      break;
    }
    if (m.method != METHOD_STORED && m.method != METHOD_COMPRESSED && m.method != METHOD_STORED_9) {
      if (p == 0) lib.problem = not_one + "its first header has method " + std::to_string(m.method) + ", not 1, 2 or 9";
      break;  // the end mark
    }
    m.data_pos = p + HEADER_SIZE;
    uint64_t end = m.data_pos + m.stored_size;
    if (end > len) {
      lib.problem = "member " + m.name + " is cut short: " + std::to_string(len - m.data_pos) +
                    " of " + std::to_string(m.stored_size) + " data bytes";
      break;
    }
    lib.members.push_back(m);
    p = end;
    if (p == len) break;
  }
  lib.end = p;
  // The last member of each name, found from the end.
  std::map<std::string, size_t> last;
  lib.taken.resize(lib.members.size());
  for (size_t i = lib.members.size(); i-- > 0;)
    lib.taken[i] = last.emplace(name_upper(lib.members[i].name), i).first->second;
  return lib;
}

std::string name_upper(const std::string& name) { return upper_text(name); }

std::string name_problem(const std::string& name, bool path) {
  if (name.empty()) return "is empty";
  if (name.size() > MAX_NAME)
    return "\"" + name + "\" is longer than " + std::to_string(MAX_NAME) + " characters";
  // A path: names between backslashes (one may lead), as a script's file
  // name in a subdirectory of the disk is written.
  size_t start = path && name[0] == '\\' ? 1 : 0;
  // The test is <= so that the empty part after a trailing backslash is seen: "A\" has size 2, its
  // second round starts at 2, and the empty part is refused. Without a backslash, end is the size
  // and the next start passes it.
  for (size_t end; start <= name.size(); start = end + 1) {
    end = path ? name.find('\\', start) : std::string::npos;
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return "\"" + name + "\" is not a file name";
    for (unsigned char c : part)
      if (c <= ' ' || c >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c))
        return "\"" + name + "\" holds a character DOS refuses in names";
  }
  return "";
}

bool same_name(const std::string& a, const std::string& b) { return same_upper(a, b); }

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string last_name(const std::string& name) { return name.substr(name.rfind('\\') + 1); }

uint32_t dos_datetime(time_t t) { return dos_stamp(t); }  // the PC's own conversion

bool host_time(uint32_t dt, time_t* t) {
  unsigned date = dt >> 16, time = dt & 0xFFFF;
  struct tm tm = {};
  // The year field counts from 1980 and tm_year from 1900: a field of 20 becomes 100, the year
  // 2000.
  tm.tm_year = int(date >> 9) + 80;
  tm.tm_mon = int((date >> 5) & 15) - 1;
  tm.tm_mday = int(date & 31);
  tm.tm_hour = int(time >> 11);
  tm.tm_min = int((time >> 5) & 63);
  // Seconds are kept in steps of two. The five bits can also hold 30 and 31, which become 60 and
  // 62 and are refused below.
  tm.tm_sec = int(time & 31) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return false;
  // -1 lets mktime work out whether daylight saving applied on that date; a fixed 0 would shift
  // summer times by an hour.
  tm.tm_isdst = -1;
  *t = mktime(&tm);
  return *t != time_t(-1);
}

std::string datetime_text(uint32_t dt) {
  // The fields are shown as they stand, without a validity test, so a listing can show a bad date:
  // 0 prints as 1980-00-00 00:00:00.
  unsigned date = dt >> 16, time = dt & 0xFFFF;
  char buf[40];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
           date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return buf;
}

uint16_t crc_of(const uint8_t* p, size_t n) {
  uint16_t crc = CRC_START;
  while (n > 0) {  // crc_update counts in unsigned; large files go in pieces
    unsigned k = n > 0x40000000u ? 0x40000000u : unsigned(n);
    crc = crc_update(crc, p, k);
    p += k;
    n -= k;
  }
  return crc;
}

uint16_t crc_of(const std::vector<uint8_t>& v) { return crc_of(v.data(), v.size()); }

// What is wrong with one member of a library image, or "".  *out gets the
// installed bytes when asked for.
std::string check_member(const std::vector<uint8_t>& file, const member& m,
                         std::vector<uint8_t>* out) {
  const uint8_t* data = file.data() + m.data_pos;
  // The stored bytes are checked before anything is decoded, so damage to the data is told apart
  // from a decoding fault.
  uint16_t stored_crc = crc_of(data, m.stored_size);
  if (stored_crc != m.stored_crc) {
    char buf[100];
    snprintf(buf, sizeof buf, "CRC of the stored data is %04X, the header says %04X",
             unsigned(stored_crc), unsigned(m.stored_crc));
    return buf;
  }
  std::vector<uint8_t> local;
  std::vector<uint8_t>* bytes = out ? out : &local;
  // A stored member's installed bytes are its stored bytes, so this CRC already holds for it; only
  // expansion replaces it.
  uint16_t crc = stored_crc;
  if (m.method == METHOD_COMPRESSED) {
    // One byte beyond size shows a stream that expands to more.
    uint32_t cap = m.size < 0xFFFFFFFFu ? m.size + 1 : m.size;
    lzw_result r = lzw_expand(data, m.stored_size, cap, bytes, &crc);
    if (r == LZW_OVERFLOW) return "a string of 4,000 bytes or more (Stack overflow in expand())";
    if (r != LZW_DONE) return "the compressed data is damaged or ends before its end code";
  } else {
    bytes->assign(data, data + m.stored_size);
  }
  if (bytes->size() != m.size)
    return std::string(bytes->size() > m.size ? "more" : "fewer") + " bytes than the header's " +
           std::to_string(m.size) + (m.method == METHOD_COMPRESSED ? " expanded" : " stored");
  if (crc != m.crc) {
    char buf[100];
    snprintf(buf, sizeof buf, "CRC of the installed data is %04X, the header says %04X",
             unsigned(crc), unsigned(m.crc));
    return buf;
  }
  return "";
}
