// batch_test.cpp - the batch front end: key file, machine actions, {poll},
// running out of keys, and the screen log.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "batch.h"
#include "bios.h"
#include "cp437.h"
#include "dos.h"
#include "internal.h"
#include "machine.h"

namespace {

// Plays key files into the emulated PC and checks what a program would see through the BIOS and
// DOS calls. A test hands its key text to start(), which writes the file and starts the batch
// front end. Then the test makes the calls a program would make: each key wait takes the next key
// and carries out the actions written before it. The machine is shared by these calls, so SetUp
// resets it before adding media; the tests count on A: having media 0 and 1.
struct BatchTest : testing::Test {
  temp_dir t;
  std::string log, attrs;
  void SetUp() override {
    pc_reset();
    machine_add_medium('A', medium{t.sub("d1")});
    machine_add_medium('A', medium{t.sub("d2")});
    machine_add_medium('C', medium{t.sub("c")});
    log = t.path + "/screen.log";
    attrs = t.path + "/attrs.log";
  }
  // The local string is passed so that the error text has somewhere to go even when the caller
  // gave no err. A caller's err is overwritten on success too.
  bool start(const std::string& keys, std::string* err = nullptr) {
    write_file(t.path + "/keys", keys);
    std::string e;
    bool ok = batch_start(t.path + "/keys", log, attrs, &e);
    if (err) *err = e;
    return ok;
  }
  // The keys the program reads, as BIOS values, until the first Esc.
  static std::vector<uint16_t> read_keys() {
    std::vector<uint16_t> out;
    // The Esc that ends the list is kept in it, so expected lists end in 0x011B. The bound of 64
    // ends the loop if no Esc comes.
    for (int i = 0; i < 64; i++) {
      uint16_t k = bios_read_key();
      out.push_back(k);
      if (k == 0x011B) break;
    }
    return out;
  }
  // A line end at the very end of the text adds no empty entry, which the exact line counts below
  // depend on.
  static std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST_F(BatchTest, KeysAreTypedAsTheyStand) {
  // The high byte is the scan code and the low byte the character: "a" gives 0x1E61. A line end in
  // the file types nothing, so 0x0231 for "1" is followed at once by {Enter}. "{{" is one typed
  // brace (0x1A7B) and the "}" after it stands for itself. The closing 0x011B is the Esc that
  // comes when the keys have run out.
  ASSERT_TRUE(start("aZ 1\n{Enter}{{}{F1}{f12}{CtrlHome}\r\n{Bksp}{Tab}{Up}{PgDn}{Del}\x01"));
  EXPECT_EQ(read_keys(), (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x3920, 0x0231, 0x1C0D, 0x1A7B,
                                                0x1B7D, 0x3B00, 0x8600, 0x7700, 0x0E08, 0x0F09,
                                                0x4800, 0x5100, 0x5300, 0x1E01, 0x011B}));
}

TEST_F(BatchTest, Utf8TextIsTypedAsCodePage437) {
  ASSERT_TRUE(start("\xc3\xa9\xe2\x95\x94"));  // é ╔
  std::vector<uint16_t> k = read_keys();
  // Two bytes and then three bytes of UTF-8 give one key each; the third entry is the closing Esc.
  // The size is asserted because the next lines index the list.
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0] & 0xFF, 0x82);
  EXPECT_EQ(k[1] & 0xFF, 0xC9);
}

TEST_F(BatchTest, KeyNamesGiveTheirBiosKeys) {
  struct { const char* name; uint16_t key; } cases[] = {
      {"Enter", 0x1C0D}, {"Esc", 0x011B},      {"Tab", 0x0F09},       {"Bksp", 0x0E08},
      {"Up", 0x4800},    {"Down", 0x5000},     {"Left", 0x4B00},      {"Right", 0x4D00},
      {"Home", 0x4700},  {"End", 0x4F00},      {"PgUp", 0x4900},      {"PgDn", 0x5100},
      {"Ins", 0x5200},   {"Del", 0x5300},      {"F1", 0x3B00},        {"F10", 0x4400},
      {"F11", 0x8500},   {"F12", 0x8600},      {"CtrlLeft", 0x7300},  {"CtrlRight", 0x7400},
      {"CtrlEnd", 0x7500}, {"CtrlHome", 0x7700},
  };
  for (const auto& k : cases) {
    // Cleared for each name, so that a lookup that sets nothing cannot pass with the key of the
    // name before.
    unsigned short got = 0;
    EXPECT_TRUE(key_by_name(k.name, &got)) << k.name;
    EXPECT_EQ(got, k.key) << k.name;
  }
  unsigned short got = 0;
  EXPECT_FALSE(key_by_name("Break", &got));  // not a key: the interrupt
  EXPECT_FALSE(key_by_name("F13", &got));
}

TEST_F(BatchTest, BadItemsAreRefused) {
  // Media are counted from 1 and A: has two, so 0 and 3 are both outside the range. A {poll} must
  // have a key directly after it: an action in between is refused, and so is the end of the file.
  const char* bad[] = {"{Foo}", "{Enter", "{insert A}", "{insert A 3}", "{insert A 0}", "{insert Q 1}",
                       "{eject}", "{eject AB}", "{poll}", "{poll}{eject A}x", "{}", "{Enter\n}"};
  for (const char* k : bad) {
    std::string err;
    EXPECT_FALSE(start(k, &err)) << k;
    EXPECT_FALSE(err.empty()) << k;
    EXPECT_EQ(err.find('\n'), std::string::npos) << k;
  }
  std::string err;
  EXPECT_FALSE(batch_start(t.path + "/none", "", &err));
  EXPECT_NE(err.find("none"), std::string::npos);
}

// A bad item is told where it stands: file, line and column, the columns
// counted in characters (a character of UTF-8 is one).
TEST_F(BatchTest, ABadItemIsToldByFileLineAndColumn) {
  struct row {
    const char* keys;
    const char* at;
  } rows[] = {
      {"{Bogus}", ":1:1: "},
      {"ab{Bogus}", ":1:3: "},
      {"x\ny{Enter}\n  {Bogus}", ":3:3: "},
      {"\xC3\xA9\xC3\xA9{Bogus}", ":1:3: "},  // two characters, four bytes
      {"abc\n{Enter", ":2:1: "},
      {"\n\n{poll}{eject A}", ":3:1: "},
  };
  for (const row& r : rows) {
    std::string err;
    EXPECT_FALSE(start(r.keys, &err)) << r.keys;
    EXPECT_EQ(err.rfind(t.path + "/keys" + r.at, 0), 0u) << r.keys << ": " << err;
  }
}

// A key file of megabytes without a line end is read whole, each item as
// it stands; an item after the first line end, and one that a line end far
// into the file cuts, are read by the same rule as in a short file.
TEST_F(BatchTest, ALargeKeyFileWithoutLineEndsIsReadWhole) {
  const size_t n = size_t(1) << 19;  // 4 MB of "{Enter}x"
  std::string keys;
  keys.reserve(n * 8 + 16);
  for (size_t i = 0; i < n; i++) keys += "{Enter}x";
  write_file(t.path + "/keys", keys + "\n{F1}");
  std::string err;
  ASSERT_TRUE(batch_start(t.path + "/keys", "", "", &err)) << err;  // no screen log: a million waits
  for (size_t i = 0; i < n; i++) {
    ASSERT_EQ(bios_read_key(), 0x1C0D) << i;
    ASSERT_EQ(bios_read_key(), 0x2D78) << i;
  }
  EXPECT_EQ(bios_read_key(), 0x3B00);
  EXPECT_EQ(bios_read_key(), 0x011B);
  write_file(t.path + "/keys", keys + "{En\nter}");
  EXPECT_FALSE(batch_start(t.path + "/keys", "", "", &err));
  EXPECT_EQ(err, t.path + "/keys:1:" + std::to_string(n * 8 + 1) + ": unclosed { in the key file");
}

TEST_F(BatchTest, ActionsTakeEffectJustBeforeTheNextKeyIsRead) {
  // The file counts media from 1 and the machine from 0, so {insert A 2} makes medium 1 the
  // inserted one. {protect A} comes after it and therefore sets the tab of medium 1. An ejected
  // drive reports -1.
  ASSERT_TRUE(start("x{insert A 2}{protect A}y{eject A}z{insert a 1}{unprotect A}w"));
  EXPECT_EQ(bios_read_key() & 0xFF, 'x');
  EXPECT_EQ(machine_inserted('A'), 0);  // not yet: the program has not waited again
  EXPECT_EQ(bios_read_key() & 0xFF, 'y');
  EXPECT_EQ(machine_inserted('A'), 1);
  EXPECT_TRUE(machine_drive('A')->media[1].protect);
  EXPECT_EQ(bios_read_key() & 0xFF, 'z');
  EXPECT_EQ(machine_inserted('A'), -1);
  EXPECT_EQ(bios_read_key() & 0xFF, 'w');
  EXPECT_EQ(machine_inserted('A'), 0);
  EXPECT_FALSE(machine_drive('A')->media[0].protect);
}

TEST_F(BatchTest, OnlyAPollKeyIsSeenByTheKeyWaitingCheck) {
  ASSERT_TRUE(start("a{poll}{Esc}y"));
  // The check does not use up a key: it answers no for "a", and the next read still gets it.
  EXPECT_FALSE(bios_key_waiting());  // "a" is for a key wait
  EXPECT_EQ(bios_read_key() & 0xFF, 'a');
  EXPECT_TRUE(bios_key_waiting());   // Esc pressed during the work
  EXPECT_EQ(bios_read_key(), 0x011B);
  EXPECT_FALSE(bios_key_waiting());
  EXPECT_EQ(bios_read_key() & 0xFF, 'y');
}

TEST_F(BatchTest, BreakKeysRaiseCtrlBreak) {
  // Static because the handler is a lambda without captures, which can still reach a static
  // variable. It is set to 0 here since its value outlives one run of the test.
  static int breaks;
  breaks = 0;
  dos_set_break_handler([] { breaks++; });
  ASSERT_TRUE(start("{poll}{Break}{Break}n"));
  EXPECT_FALSE(bios_key_waiting());  // a break is no key
  dos_getdrive();                    // the next DOS call delivers it
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(bios_read_key() & 0xFF, 'n');  // the second, at the key wait
  EXPECT_EQ(breaks, 2);
}

TEST_F(BatchTest, WhenTheKeysRunOutTheKeyboardGivesEsc) {
  ASSERT_TRUE(start(""));
  EXPECT_EQ(bios_read_key(), 0x011B);
  EXPECT_EQ(bios_read_key(), 0x011B);
  ASSERT_TRUE(start("q"));
  EXPECT_EQ(bios_read_key() & 0xFF, 'q');
  EXPECT_EQ(bios_read_key(), 0x011B);
}

// The PC asks whether the keys are spent (a batch file that loops is then
// ended): not while a key, a {poll} key or a {Break} stands, even behind
// actions; once only actions are left, it is.
TEST_F(BatchTest, TheKeysAreSpentOnceOnlyActionsAreLeft) {
  dos_set_break_handler([] {});
  ASSERT_TRUE(start("a{insert A 2}{poll}{Break}{Break}{eject A}"));
  auto spent = [] { return machine_front().keys_spent(); };
  EXPECT_FALSE(spent());
  EXPECT_EQ(bios_read_key() & 0xFF, 'a');
  EXPECT_FALSE(spent());
  EXPECT_FALSE(bios_key_waiting());  // the {poll} break, pressed during the work
  EXPECT_FALSE(spent());
  machine_front().break_check();     // the {Break} a batch line takes
  EXPECT_TRUE(spent());
  EXPECT_EQ(machine_inserted('A'), 1);
  ASSERT_TRUE(start(""));
  EXPECT_TRUE(spent());
}

TEST_F(BatchTest, ScreenLogAtEachKeyWaitAndAtExit) {
  ASSERT_TRUE(start("ab"));
  // Neither the write of "H" nor the BEL moves the cursor, so all three headings say 2,4. The two
  // key reads log screens 1 and 2, and machine_exit logs screen 3 before it throws.
  bios_set_cursor(2, 4);
  bios_write_char_attr('H', 0x1F, 1);
  bios_read_key();
  dos_putc(1, 7);
  bios_read_key();
  EXPECT_THROW(machine_exit(1), machine_exit_error);
  std::vector<std::string> l = lines(read_file(log));
  ASSERT_EQ(l.size(), 3u * 26u);
  EXPECT_EQ(l[0], "--- screen 1 (cursor 2,4; beeps 0) ---");
  EXPECT_EQ(l[3], "    H");  // row 2, trailing blanks cut
  EXPECT_EQ(l[26], "--- screen 2 (cursor 2,4; beeps 1) ---");  // BEL rings, moves nothing
  EXPECT_EQ(l[52], "--- screen 3 (cursor 2,4; beeps 1) ---");
  for (int r = 0; r < 25; r++) {
    if (r == 2) continue;
    EXPECT_EQ(l[size_t(1 + r)], "") << r;
  }
  std::vector<std::string> a = lines(read_file(attrs));
  ASSERT_EQ(a.size(), 3u * 26u);
  EXPECT_EQ(a[0], l[0]);
  // The attribute log has two hex digits for each of the 80 columns and is not trimmed. Column 4
  // is at offset 8.
  ASSERT_EQ(a[3].size(), 160u);
  EXPECT_EQ(a[3].substr(8, 2), "1F");
  EXPECT_EQ(a[3].substr(0, 2), "07");
}

// Every code as its code page 437 glyph, checked against a table written
// out here independently; controls never reach the log raw.
TEST_F(BatchTest, ScreenLogShowsCodePage437GlyphsAsUtf8) {
  static const uint16_t want[256] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
      0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, ' ', '!', '"', '#', '$', '%', '&',
      '\'', '(', ')', '*', '+', ',', '-', '.', '/', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
      ':', ';', '<', '=', '>', '?', '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
      'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
      '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
      's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 0x2302,
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
      0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
      0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
      0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
      0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
      0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  };
  // Three bytes are enough here, since the table holds 16-bit values.
  auto utf8 = [](uint32_t u) {
    std::string s;
    if (u < 0x80) s += char(u);
    else if (u < 0x800) s += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
    else s += {char(0xE0 | u >> 12), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
    return s;
  };
  // Rows 0-3 hold codes 0-255, 64 to a row, each followed by an 'x'.
  uint8_t cells[4 * 160];
  for (int i = 0; i < 256; i++) {
    // A cell is a character byte and an attribute byte. Code 65 is at row 1, column 1: (1 * 80 +
    // 1) * 2 = 162.
    int at = (i / 64 * 80 + i % 64) * 2;
    cells[at] = uint8_t(i);
    cells[at + 1] = 0x07;
  }
  for (int r = 0; r < 4; r++)
    for (int c = 64; c < 80; c++) {
      // The "x" in column 64 keeps a blank-looking glyph at the end of a row from being cut with
      // the trailing blanks; row 3 ends in code 255, a no-break space. The spaces after it are
      // cut.
      cells[(r * 80 + c) * 2] = c == 64 ? 'x' : ' ';
      cells[(r * 80 + c) * 2 + 1] = 0x07;
    }
  video_write(VIDEO_COLOR_SEG, 0, cells, sizeof cells);
  ASSERT_TRUE(start(""));
  batch_dump_screen();
  std::string text = read_file(log);
  std::vector<std::string> l = lines(text);
  ASSERT_GE(l.size(), 5u);
  for (int r = 0; r < 4; r++) {
    std::string expect;
    for (int i = r * 64; i < r * 64 + 64; i++) expect += utf8(want[i]);
    EXPECT_EQ(l[size_t(1 + r)], expect + "x") << "row " << r;
  }
  for (unsigned char ch : text) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << int(ch);
  for (int i = 0; i < 256; i++) EXPECT_EQ(cp437_unicode(uint8_t(i)), want[i]) << i;
}

TEST_F(BatchTest, AProgramThatIgnoresEscIsEndedInsteadOfHanging) {
  ASSERT_TRUE(start(""));
  // Declared outside the try block because the count is checked after the exception. The loop is
  // bounded at 5000, so a front end that gives Esc for ever fails the test and does not hang it.
  int waits = 0;
  try {
    for (; waits < 5000; waits++) bios_read_key();
    FAIL() << "still waiting";
  } catch (const machine_exit_error& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_GT(waits, 100);
}

TEST_F(BatchTest, ErrorStreamIsMirroredWhenStderrIsNoTerminal) {
  ASSERT_TRUE(start(""));
  // The capture sends stderr to a file, so it is no terminal while the lines below are written.
  testing::internal::CaptureStderr();
  dos_puts(2, " \b");
  dos_puts(2, "INSTALL Terminated.\n");
  dos_puts(1, "not this\n");
  // The ESC byte and the BEL are dropped while "[31m" stays as plain text; 0x82 becomes the two
  // UTF-8 bytes of é, the tab is kept, and CR LF becomes one line end.
  dos_puts(2, "\x1b[31m\x82\a\tx\r\n");
  dos_puts(2, "ab\b\bc\n\bd\n");  // a backspace takes back a character, never a line end
  std::string got = testing::internal::GetCapturedStderr();
  // " \b" leaves nothing: the termination line starts the line.
  EXPECT_EQ(got, "INSTALL Terminated.\n[31m\xc3\xa9\tx\nc\nd\n");
}

}  // namespace
