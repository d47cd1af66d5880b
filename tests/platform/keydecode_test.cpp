// keydecode_test.cpp - terminal byte strings to BIOS keys.
#include "keydecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct key_case {
  const char* bytes;
  uint16_t key;
};

key_event extract(const std::string& s, bool at_end) {
  return key_extract(reinterpret_cast<const uint8_t*>(s.data()), s.size(), at_end);
}

// Each form decodes whole, and the same whether or not more bytes may follow.
void expect_key(const key_case& c) {
  std::string s = c.bytes;
  for (bool at_end : {false, true}) {
    key_event e = extract(s, at_end);
    EXPECT_EQ(e.status, KEY_FOUND) << "bytes " << testing::PrintToString(s);
    EXPECT_EQ(e.used, s.size()) << "bytes " << testing::PrintToString(s);
    EXPECT_EQ(e.key, c.key) << std::hex << "bytes " << testing::PrintToString(s) << " gave " << e.key;
  }
}
}  // namespace

TEST(KeyDecode, SpecialKeysInEveryCommonForm) {
  const key_case cases[] = {
      // arrows: normal and application cursor mode
      {"\x1b[A", 0x4800}, {"\x1b[B", 0x5000}, {"\x1b[C", 0x4D00}, {"\x1b[D", 0x4B00},
      {"\x1bOA", 0x4800}, {"\x1bOB", 0x5000}, {"\x1bOC", 0x4D00}, {"\x1bOD", 0x4B00},
      // Home and End: xterm, application mode, vt220/tmux/screen, rxvt
      {"\x1b[H", 0x4700}, {"\x1bOH", 0x4700}, {"\x1b[1~", 0x4700}, {"\x1b[7~", 0x4700},
      {"\x1b[F", 0x4F00}, {"\x1bOF", 0x4F00}, {"\x1b[4~", 0x4F00}, {"\x1b[8~", 0x4F00},
      {"\x1b[2~", 0x5200}, {"\x1b[3~", 0x5300}, {"\x1b[5~", 0x4900}, {"\x1b[6~", 0x5100},
      // F1-F4: xterm SS3, linux console, old xterm/rxvt numbers
      {"\x1bOP", 0x3B00}, {"\x1bOQ", 0x3C00}, {"\x1bOR", 0x3D00}, {"\x1bOS", 0x3E00},
      {"\x1b[[A", 0x3B00}, {"\x1b[[B", 0x3C00}, {"\x1b[[C", 0x3D00}, {"\x1b[[D", 0x3E00},
      {"\x1b[[E", 0x3F00}, {"\x1b[11~", 0x3B00}, {"\x1b[14~", 0x3E00}, {"\x1b[15~", 0x3F00},
      {"\x1b[17~", 0x4000}, {"\x1b[18~", 0x4100}, {"\x1b[19~", 0x4200}, {"\x1b[20~", 0x4300},
      {"\x1b[21~", 0x4400}, {"\x1b[23~", 0x8500}, {"\x1b[24~", 0x8600},
      // Ctrl+arrows and Ctrl+Home/End: xterm modifiers, old "5" form, rxvt
      {"\x1b[1;5C", 0x7400}, {"\x1b[1;5D", 0x7300}, {"\x1b[1;5H", 0x7700}, {"\x1b[1;5F", 0x7500},
      {"\x1b[5C", 0x7400}, {"\x1bO5D", 0x7300}, {"\x1b[1;5A", 0x8D00},
      {"\x1bOc", 0x7400}, {"\x1bOd", 0x7300}, {"\x1b[7^", 0x7700}, {"\x1b[8^", 0x7500},
      {"\x1b[1^", 0x7700}, {"\x1b[4;5~", 0x7500}, {"\x1b[5;5~", 0x8400}, {"\x1b[6^", 0x7600},
      // Shift leaves an arrow an arrow (xterm and rxvt); Shift+Tab
      {"\x1b[1;2A", 0x4800}, {"\x1b[a", 0x4800}, {"\x1b[d", 0x4B00}, {"\x1b[3$", 0x5300},
      {"\x1b[Z", 0x0F00},
      // modified function keys have their own BIOS codes
      {"\x1b[1;2P", 0x5400}, {"\x1b[15;5~", 0x6200}, {"\x1b[24;3~", 0x8C00}, {"\x1b[11^", 0x5E00},
      {"\x1b[1;3D", 0x9B00}, {"\x1b\x1b[D", 0x9B00}, {"\x1b\x1bOA", 0x9800},
      // application keypad
      {"\x1bOM", 0x1C0D}, {"\x1bOp", 0x5230}, {"\x1bOw", 0x4737}, {"\x1bOk", 0x4E2B}, {"\x1bOu", 0x4C35},
      // Alt with a character (meta sends escape)
      {"\x1bx", 0x2D00}, {"\x1bX", 0x2D00}, {"\x1b" "1", 0x7800}, {"\x1b" "0", 0x8100},
  };
  for (const key_case& c : cases) expect_key(c);
}

TEST(KeyDecode, CharactersWithTheirScanCodes) {
  const key_case cases[] = {
      {"\r", 0x1C0D}, {"\n", 0x1C0A}, {"\t", 0x0F09}, {"\x7f", 0x0E08}, {"\x08", 0x0E08},
      {"a", 0x1E61}, {"A", 0x1E41}, {"y", 0x1579}, {"Y", 0x1559}, {"n", 0x316E},
      {"1", 0x0231}, {"0", 0x0B30}, {" ", 0x3920}, {"\\", 0x2B5C}, {".", 0x342E}, {":", 0x273A},
      {"~", 0x297E}, {"{", 0x1A7B},
      // Ctrl+letters are the menus' control codes: Ctrl-A, Ctrl-R, Ctrl-Z
      {"\x01", 0x1E01}, {"\x12", 0x1312}, {"\x1a", 0x2C1A}, {"\x1c", 0x2B1C},
      // UTF-8 characters that code page 437 has
      {"\xc3\xa9", 0x0082}, {"\xc3\x84", 0x008E}, {"\xc3\x9f", 0x00E1}, {"\xe2\x96\x91", 0x00B0},
      {"\xc2\xa0", 0x00FF},
  };
  for (const key_case& c : cases) expect_key(c);
}

TEST(KeyDecode, EscAloneNeedsTheDelay) {
  // More may follow: wait.  Nothing followed in time: it is Esc.
  EXPECT_EQ(extract("\x1b", false).status, KEY_MORE);
  key_event e = extract("\x1b", true);
  EXPECT_EQ(e.status, KEY_FOUND);
  EXPECT_EQ(e.key, 0x011B);
  EXPECT_EQ(e.used, 1u);
  // Esc pressed twice: the first is Esc, not part of a sequence.
  e = extract("\x1b\x1by", false);
  EXPECT_EQ(e.key, 0x011B);
  EXPECT_EQ(e.used, 1u);
  e = extract("\x1b\x1b", true);
  EXPECT_EQ(e.key, 0x011B);
  EXPECT_EQ(e.used, 1u);
  // Esc followed by a control byte: Esc, then that byte on its own
  EXPECT_EQ(extract("\x1b\x03", false).status, KEY_BREAK);
}

TEST(KeyDecode, UnfinishedSequencesWaitForMore) {
  const char* prefixes[] = {"\x1b",      "\x1b[",  "\x1b[1",  "\x1b[1;", "\x1b[1;5", "\x1bO",
                            "\x1b[[",    "\x1b[2", "\x1b[15", "\x1b\x1b", "\x1b\x1b[", "\x1bO5",
                            "\xc3",      "\xe2\x96", "\xf0\x9f\x98", "\x1b[M", "\x1b[M a"};
  for (const char* p : prefixes) {
    EXPECT_EQ(extract(p, false).status, KEY_MORE) << testing::PrintToString(std::string(p));
    // When no more comes, an unfinished sequence is dropped whole (a lone Esc excepted).
    key_event e = extract(p, true);
    if (std::string(p) == "\x1b" || std::string(p) == "\x1b\x1b") continue;
    EXPECT_EQ(e.status, KEY_IGNORE) << testing::PrintToString(std::string(p));
    EXPECT_EQ(e.used, std::string(p).size()) << testing::PrintToString(std::string(p));
  }
}

TEST(KeyDecode, KeysNoBiosHasAreIgnoredWhole) {
  struct ignore_case {
    const char* bytes;
    size_t used;
  };
  const ignore_case cases[] = {
      {"\x1b[E", 3},         // keypad 5
      {"\x1b[200~", 6},      // bracketed paste marker
      {"\x1b[25~", 5},       // numbers no key has
      {"\x1b[99~", 5},
      {"\x1b[27;5;13~", 10}, // modifyOtherKeys
      {"\x1b[97;5u", 7},     // CSI u keyboard protocol
      {"\x1b[<0;3;4M", 9},  // SGR mouse report
      {"\x1b[M !!", 6},      // X10 mouse report
      {"\x1b[I", 3},         // focus in
      {"\x1b[?1;2c", 7},     // a device attribute report
      {"\x1b[1;99C", 7},     // modifier out of range
      {"\x1b[1;2;3C", 8},
      {"\x1b[[Z", 4},
      {"\x1b!", 2},          // Alt with a character no Alt code exists for
      {"\x1b\x01", 2},       // Alt with a control key
      {"\x1b\xc3\xa9", 3},   // Alt with a UTF-8 character
      {"\xe2\x98\xba", 3},   // a smiley: the glyph of 01h, but that code is Ctrl-A
      {"\xe4\xb8\xad", 3},   // a character code page 437 lacks
      {"\xf0\x9f\x98\x80", 4},
      {"\x80", 1},           // stray continuation byte
      {"\xc0\xaf", 1},       // overlong form
      {"\xed\xa0\x80", 1},   // surrogate
      {"\xc3(", 1},          // lead byte without its continuation
  };
  for (const ignore_case& c : cases) {
    std::string s = c.bytes;
    key_event e = extract(s, false);
    EXPECT_EQ(e.status, KEY_IGNORE) << testing::PrintToString(s);
    EXPECT_EQ(e.used, c.used) << testing::PrintToString(s);
  }
}

TEST(KeyDecode, NulIsIgnored) {
  // Ctrl-Space and Ctrl-@ send NUL; a BIOS has no key for it here.
  uint8_t nul = 0;
  key_event e = key_extract(&nul, 1, false);
  EXPECT_EQ(e.status, KEY_IGNORE);
  EXPECT_EQ(e.used, 1u);
}

TEST(KeyDecode, BrokenSequenceLeavesTheNextKeyIntact) {
  // A sequence cut by another Esc drops only its own bytes.
  std::string s = "\x1b[1\x1b[A";
  key_event e = extract(s, false);
  EXPECT_EQ(e.status, KEY_IGNORE);
  EXPECT_EQ(e.used, 3u);
  e = extract(s.substr(e.used), false);
  EXPECT_EQ(e.key, 0x4800);
  // A CSI cut by Enter keeps the Enter.
  s = "\x1b[\r";
  e = extract(s, false);
  EXPECT_EQ(e.used, 2u);
  EXPECT_EQ(extract(s.substr(2), false).key, 0x1C0D);
}

TEST(KeyDecode, CtrlCIsTheBreakKeyNotAKey) {
  key_event e = extract("\x03" "abc", false);
  EXPECT_EQ(e.status, KEY_BREAK);
  EXPECT_EQ(e.used, 1u);
}

TEST(KeyDecode, AStreamOfKeysComesApartKeyByKey) {
  std::string s = "\x1b[A" "y" "\x1bOP" "\xc3\xa9" "\x1b[1;5C" "\r";
  const uint16_t want[] = {0x4800, 0x1579, 0x3B00, 0x0082, 0x7400, 0x1C0D};
  size_t pos = 0;
  for (uint16_t k : want) {
    key_event e = extract(s.substr(pos), false);
    ASSERT_EQ(e.status, KEY_FOUND);
    EXPECT_EQ(e.key, k);
    pos += e.used;
  }
  EXPECT_EQ(pos, s.size());
}
