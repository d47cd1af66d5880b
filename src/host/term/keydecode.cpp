// keydecode.cpp - key extraction from terminal input.
//
// Format notes.  What terminals send, and what it becomes:
//   byte 00h-7Fh   a character: Enter is CR (1C0Dh), LF is Ctrl+Enter (1C0Ah),
//                  BS and DEL are Backspace (0E08h), Tab 0F09h, Ctrl+letter
//                  01h-1Ah with the letter's scan code; ETX (Ctrl-C) is the
//                  break key; NUL is ignored.  Scan codes are those of a US
//                  keyboard.
//   C2h-F4h ...    UTF-8: a character with a code page 437 glyph in the upper
//                  half becomes that code (scan 0, as typed on the keypad with
//                  Alt); others are ignored.
//   ESC            alone (nothing follows within the Esc delay): Esc 011Bh.
//   ESC [ P... F   CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, final
//                  40h-7Eh.  N~ is a vt220 key (1/7 Home, 2 Ins, 3 Del, 4/8 End,
//                  5 PgUp, 6 PgDn, 11-15 F1-F5, 17-21 F6-F10, 23 F11, 24 F12),
//                  with ;M the xterm modifier (M-1: 1 Shift, 2 Alt, 4 Ctrl,
//                  8 Meta); rxvt ends it with $ (Shift), ^ (Ctrl), @ (both).
//                  A-D arrows, H Home, F End, P-S F1-F4, a-d rxvt Shift+arrows,
//                  Z Shift+Tab, each with an optional 1;M (or M) modifier.
//   ESC [ [ A-E    linux console F1-F5.
//   ESC O [M] F    SS3: A-D arrows, H Home, F End, P-S F1-F4, a-d rxvt
//                  Ctrl+arrows, M and j-y the application keypad.
//   ESC ESC seq    rxvt: the sequence with Alt.
//   ESC c          Alt+c (meta sends escape): letters, digits, - and =.
// Anything else that looks like a sequence is taken whole and ignored, so a
// key no BIOS has never arrives as stray characters.
#include "keydecode.h"

#include "cp437.h"

namespace {
enum { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };
enum { MAX_SEQ = 32 };  // longest sequence taken as one; longer is garbage

// The keys that have no character, in the order of ext_scans.
enum ext_key { X_UP, X_DOWN, X_RIGHT, X_LEFT, X_HOME, X_END, X_INS, X_DEL, X_PGUP, X_PGDN,
               X_F1, X_F2, X_F3, X_F4, X_F5, X_F6, X_F7, X_F8, X_F9, X_F10, X_F11, X_F12,
               X_NONE };

// BIOS scan code of each extended key: plain, Shift, Ctrl, Alt.
const uint8_t ext_scans[X_NONE][4] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3}, {0x49, 0x49, 0x84, 0x99},
    {0x51, 0x51, 0x76, 0xA1},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// Scan code of each printable ASCII character, 20h-7Eh, on a US keyboard.
const uint8_t ascii_scans[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9 :;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z [\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z {|}~
};

key_event found(uint16_t key, size_t used) { return {KEY_FOUND, used, key}; }
key_event ignore(size_t used) { return {KEY_IGNORE, used, 0}; }
key_event more() { return {KEY_MORE, 0, 0}; }
// An unfinished sequence: wait for the rest, or drop it when none will come.
key_event unfinished(size_t n, bool at_end) { return at_end ? ignore(n) : more(); }

// The BIOS key of an extended key with modifiers; Alt wins over Ctrl over Shift.
key_event ext(int k, int mods, size_t used) {
  if (k == X_NONE) return ignore(used);
  int col = (mods & MOD_ALT) ? 3 : (mods & MOD_CTRL) ? 2 : (mods & MOD_SHIFT) ? 1 : 0;
  return found(uint16_t(ext_scans[k][col] << 8), used);
}

// The modifier bits of an xterm modifier parameter (1 = none), -1 if invalid.
int xterm_mods(int m) {
  if (m < 1 || m > 16) return -1;
  int b = m - 1;
  return (b & 1 ? MOD_SHIFT : 0) | (b & 2 ? MOD_ALT : 0) | (b & 4 ? MOD_CTRL : 0) |
         (b & 8 ? MOD_ALT : 0);
}

// The key of a vt220 number (ESC [ N ~).
int vt_key(int n) {
  switch (n) {
    case 1: case 7: return X_HOME;
    case 2: return X_INS;
    case 3: return X_DEL;
    case 4: case 8: return X_END;
    case 5: return X_PGUP;
    case 6: return X_PGDN;
    case 11: case 12: case 13: case 14: case 15: return X_F1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return X_F6 + (n - 17);
    case 23: return X_F11;
    case 24: return X_F12;
    default: return X_NONE;
  }
}

// The key of a final letter shared by CSI and SS3 forms.
int letter_key(uint8_t f) {
  switch (f) {
    case 'A': return X_UP;
    case 'B': return X_DOWN;
    case 'C': return X_RIGHT;
    case 'D': return X_LEFT;
    case 'H': return X_HOME;
    case 'F': return X_END;
    case 'P': return X_F1;
    case 'Q': return X_F2;
    case 'R': return X_F3;
    case 'S': return X_F4;
    default: return X_NONE;
  }
}

// Parameters of a sequence: up to four numbers separated by ';'.  False for
// a private or sub-parameter form (no key of a keyboard uses one).
struct params {
  int v[4] = {0, 0, 0, 0};
  int count = 0;
};
bool parse_params(const uint8_t* p, size_t len, params* out) {
  if (len == 0) return true;
  out->count = 1;
  for (size_t i = 0; i < len; i++) {
    uint8_t c = p[i];
    if (c == ';') {
      if (out->count == 4) return false;
      out->count++;
    } else if (c >= '0' && c <= '9') {
      int& v = out->v[out->count - 1];
      if (v < 1000) v = v * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// The modifier of a letter form: "1;M" or a lone "M"; -1 when invalid.
int letter_mods(const params& p) {
  if (p.count == 0) return 0;
  if (p.count == 1) return xterm_mods(p.v[0] ? p.v[0] : 1);
  if (p.count == 2 && p.v[0] <= 1) return xterm_mods(p.v[1] ? p.v[1] : 1);
  return -1;
}

// Finds the end of a sequence whose parameters begin at buf[start]: *fin is
// the index of its final byte.  KEY_MORE when incomplete; KEY_IGNORE (with
// the bytes to drop) when broken by a byte that cannot belong to it.
key_event seq_end(const uint8_t* buf, size_t n, size_t start, bool at_end, bool rxvt, size_t* fin) {
  size_t i = start;
  while (i < n && buf[i] >= 0x30 && buf[i] <= 0x3F) i++;
  bool rxvt_end = rxvt && i < n && i > start && buf[i] == '$';
  if (!rxvt_end)
    while (i < n && buf[i] >= 0x20 && buf[i] <= 0x2F) i++;
  if (i >= MAX_SEQ) return ignore(i);
  if (i == n) return unfinished(n, at_end);
  if (!rxvt_end && (buf[i] < 0x40 || buf[i] > 0x7E)) return ignore(i);
  *fin = i;
  return found(0, i + 1);
}

key_event decode_csi(const uint8_t* buf, size_t n, bool at_end, int mods) {
  if (n < 3) return unfinished(n, at_end);
  if (buf[2] == '[') {  // linux console F1-F5
    if (n < 4) return unfinished(n, at_end);
    if (buf[3] >= 'A' && buf[3] <= 'E') return ext(X_F1 + (buf[3] - 'A'), mods, 4);
    return ignore(buf[3] >= 0x20 && buf[3] <= 0x7E ? 4 : 3);
  }
  if (buf[2] == 'M') {  // a mouse report: three raw bytes follow
    if (n < 6) return unfinished(n, at_end);
    return ignore(6);
  }
  size_t fin = 0;
  key_event e = seq_end(buf, n, 2, at_end, true, &fin);
  if (e.status != KEY_FOUND) return e;
  size_t used = e.used;
  params p;
  if (!parse_params(buf + 2, fin - 2, &p)) return ignore(used);
  uint8_t f = buf[fin];
  if (f == '~' || f == '^' || f == '$' || f == '@') {
    if (p.count == 0 || p.count > 2) return ignore(used);
    int m = f == '^' ? MOD_CTRL : f == '$' ? MOD_SHIFT : f == '@' ? MOD_CTRL | MOD_SHIFT : 0;
    if (p.count == 2) {
      if (f != '~') return ignore(used);
      m = xterm_mods(p.v[1]);
      if (m < 0) return ignore(used);
    }
    return ext(vt_key(p.v[0]), m | mods, used);
  }
  if (f == 'Z') return p.count == 0 ? found(0x0F00, used) : ignore(used);
  if (f >= 'a' && f <= 'd' && p.count == 0)  // rxvt Shift+arrows
    return ext(X_UP + (f - 'a'), MOD_SHIFT | mods, used);
  int m = letter_mods(p);
  if (m < 0) return ignore(used);
  return ext(letter_key(f), m | mods, used);
}

// Application keypad (ESC O j..y, M): the keypad's character and scan code.
uint16_t keypad_key(uint8_t f) {
  static const uint8_t digit_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (f >= 'p' && f <= 'y') return uint16_t(digit_scans[f - 'p'] << 8 | ('0' + (f - 'p')));
  switch (f) {
    case 'M': return 0x1C0D;
    case 'j': return 0x372A;
    case 'k': return 0x4E2B;
    case 'm': return 0x4A2D;
    case 'n': return 0x532E;
    case 'o': return 0x352F;
    default: return 0;
  }
}

key_event decode_ss3(const uint8_t* buf, size_t n, bool at_end, int mods) {
  if (n < 3) return unfinished(n, at_end);
  size_t fin = 0;
  key_event e = seq_end(buf, n, 2, at_end, false, &fin);
  if (e.status != KEY_FOUND) return e;
  size_t used = e.used;
  params p;
  if (!parse_params(buf + 2, fin - 2, &p)) return ignore(used);
  uint8_t f = buf[fin];
  if (p.count == 0) {
    if (f >= 'a' && f <= 'd') return ext(X_UP + (f - 'a'), MOD_CTRL | mods, used);  // rxvt
    if (uint16_t k = keypad_key(f)) return mods ? ignore(used) : found(k, used);
  }
  int m = letter_mods(p);
  if (m < 0) return ignore(used);
  return ext(letter_key(f), m | mods, used);
}

// Alt with a character key: scan code, character 0.  0 when none exists.
uint16_t alt_key(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return uint16_t(ascii_scans[c - 0x20] << 8);
  if (c >= '1' && c <= '9') return uint16_t((0x78 + (c - '1')) << 8);
  if (c == '0') return 0x8100;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  return 0;
}

key_event decode_utf8(const uint8_t* buf, size_t n, bool at_end) {
  uint8_t b = buf[0];
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  if (b < 0xC2 || b > 0xF4) return ignore(1);
  for (size_t i = 1; i < len; i++) {
    if (i >= n) return unfinished(n, at_end);
    uint8_t c = buf[i];
    // The second byte's range also refuses overlong forms and surrogates.
    uint8_t lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (c < lo || c > hi) return ignore(i);
    cp = cp << 6 | (c & 0x3F);
  }
  int code = cp437_from_unicode(cp);
  return code < 0 ? ignore(len) : found(uint16_t(code), len);
}

// A character byte 00h-7Fh other than ESC.
key_event decode_ascii(uint8_t c) {
  switch (c) {
    case 0x00: return ignore(1);
    case 0x03: return {KEY_BREAK, 1, 0};
    case 0x08: case 0x7F: return found(0x0E08, 1);
    case 0x09: return found(0x0F09, 1);
    case 0x0A: return found(0x1C0A, 1);
    case 0x0D: return found(0x1C0D, 1);
    case 0x1C: return found(0x2B1C, 1);
    case 0x1D: return found(0x1B1D, 1);
    case 0x1E: return found(0x071E, 1);
    case 0x1F: return found(0x0C1F, 1);
    default: break;
  }
  if (c < 0x20) return found(uint16_t(ascii_scans['a' + c - 1 - 0x20] << 8 | c), 1);  // Ctrl+letter
  return found(uint16_t(ascii_scans[c - 0x20] << 8 | c), 1);
}

key_event decode_escape(const uint8_t* buf, size_t n, bool at_end) {
  if (n < 2) return at_end ? found(0x011B, 1) : more();
  uint8_t c = buf[1];
  if (c == '[') return decode_csi(buf, n, at_end, 0);
  if (c == 'O') return decode_ss3(buf, n, at_end, 0);
  if (c == 0x1B) {
    // ESC ESC [ ... is rxvt's Alt; otherwise the first is a lone Esc.
    if (n < 3) return at_end ? found(0x011B, 1) : more();
    key_event e;
    if (buf[2] == '[') e = decode_csi(buf + 1, n - 1, at_end, MOD_ALT);
    else if (buf[2] == 'O') e = decode_ss3(buf + 1, n - 1, at_end, MOD_ALT);
    else return found(0x011B, 1);
    if (e.status != KEY_MORE) e.used++;
    return e;
  }
  if (c == 0x03) return {KEY_BREAK, 2, 0};
  if (c >= 0x20 && c <= 0x7E) {
    uint16_t k = alt_key(c);
    return k ? found(k, 2) : ignore(2);
  }
  if (c >= 0x80) {
    key_event e = decode_utf8(buf + 1, n - 1, at_end);
    return e.status == KEY_MORE ? e : ignore(e.used + 1);
  }
  return ignore(2);  // Alt with a control key
}
}  // namespace

key_event key_extract(const uint8_t* buf, size_t n, bool at_end) {
  if (n == 0) return more();
  uint8_t b = buf[0];
  if (b == 0x1B) return decode_escape(buf, n, at_end);
  if (b >= 0x80) return decode_utf8(buf, n, at_end);
  return decode_ascii(b);
}
