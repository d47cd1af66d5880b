// keydecode.h - the bytes a terminal sends for a key, turned into BIOS keys.
// A pure function over a byte buffer, so tests feed it byte strings.
#pragma once
#include <cstddef>
#include <cstdint>

enum key_status {
  KEY_FOUND,   // key holds a BIOS key
  KEY_BREAK,   // Ctrl-C: the host's Ctrl-Break, not a key
  KEY_IGNORE,  // a key no BIOS has, or broken input: drop the bytes
  KEY_MORE,    // a sequence has begun and is not complete: wait for more bytes
};

struct key_event {
  key_status status;
  size_t used;   // bytes the event takes from the buffer (0 for KEY_MORE)
  uint16_t key;  // scan<<8 | char, for KEY_FOUND
};

// Extracts the first key of buf[0..n).  at_end says that no more bytes will
// follow soon (the Esc delay has run out): a lone Esc is then the Esc key and
// an unfinished sequence is dropped.  n == 0 gives KEY_MORE.
key_event key_extract(const uint8_t* buf, size_t n, bool at_end);
