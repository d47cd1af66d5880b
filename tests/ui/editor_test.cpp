// editor_test.cpp - the one-line field editor: keys in, text, key and
// bells out, and what the field shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc.h"

namespace {

struct Editor : testing::Test {
  void SetUp() override { fresh_pc(); }
};

enum { ROW = 5, COL = 10 };

struct edit_result {
  int key;
  std::string text;
  unsigned beeps;
};

// Types the keys ahead, then edits the initial text in a field at (5, 10).
edit_result edit(const char* initial, const char* keys, int width = 20, int kind = 0) {
  char buf[128] = {};
  std::strcpy(buf, initial);
  type_keys(keys);
  unsigned before = machine_beeps();
  int key = edit_field(ROW, COL, width, '.', buf, kind, 0x2F);
  return {key, buf, machine_beeps() - before};
}

TEST_F(Editor, Keys) {
  struct key_case {
    const char* initial;
    const char* keys;
    int width, kind;
    int key;
    const char* text;
    unsigned beeps;
  };
  const key_case cases[] = {
      // Word moves.
      {"ab cd", "{Home}{CtrlRight}X{Enter}", 20, 0, 0x0D, "ab Xcd", 0},
      {"ab cd", "{CtrlLeft}X{Enter}", 20, 0, 0x0D, "ab Xcd", 0},
      {"ab cd", "{CtrlLeft}{CtrlLeft}X{Enter}", 20, 0, 0x0D, "Xab cd", 0},
      {"ab cd", "{CtrlLeft}{CtrlLeft}{CtrlLeft}{Enter}", 20, 0, 0x0D, "ab cd", 1},
      {"-ab", "{CtrlLeft}X{Enter}", 20, 0, 0x0D, "X-ab", 0},
      {"ab  cd", "{Home}{CtrlRight}X{Enter}", 20, 0, 0x0D, "ab  Xcd", 0},
      {"ab", "{CtrlRight}{Enter}", 20, 0, 0x0D, "ab", 1},
      // Cursor by character and to the ends.
      {"", "abc{Left}{Left}X{Enter}", 20, 0, 0x0D, "aXbc", 0},
      {"abc", "{Home}{Left}{End}{Right}{Enter}", 20, 0, 0x0D, "abc", 2},
      {"abc", "{CtrlHome}X{CtrlEnd}Y{Enter}", 20, 0, 0x0D, "XabcY", 0},
      // Deleting.
      {"abc", "{Home}{Bksp}{Enter}", 20, 0, 0x0D, "abc", 1},
      {"abc", "{Del}{Enter}", 20, 0, 0x0D, "abc", 1},
      {"abc", "{Home}{Del}{Enter}", 20, 0, 0x0D, "bc", 0},
      {"abc", "{Bksp}{Enter}", 20, 0, 0x0D, "ab", 0},
      {"abcd", "{Left}{Left}{Bksp}{Enter}", 20, 0, 0x0D, "acd", 0},
      // A full field takes nothing more, in either mode.
      {"abc", "x{Enter}", 3, 0, 0x0D, "abc", 1},
      {"abc", "{Ins}{Home}x{Enter}", 3, 0, 0x0D, "abc", 1},
      {"ab", "{Ins}{Home}xyz{Enter}", 3, 0, 0x0D, "xyz", 0},
      {"ab", "{Ins}xy{Enter}", 3, 0, 0x0D, "abx", 1},
      {"abc", "{Bksp}d{Enter}", 3, 0, 0x0D, "abd", 0},
      // Esc empties a field with text and goes on; on an empty field it returns.
      {"abc", "{Esc}{Esc}", 20, 0, 0x1B, "", 0},
      {"abc", "{Esc}xy{Enter}", 20, 0, 0x0D, "xy", 0},
      {"", "{Esc}", 20, 0, 0x1B, "", 0},
      // Up and Down end editing like Enter.
      {"abc", "X{Up}", 20, 0, 0x48, "abcX", 0},
      {"abc", "{Home}{Down}", 20, 0, 0x50, "abc", 0},
      // Filters.
      {"", "a.b:c\\d{Enter}", 20, 2, 0x0D, "a.b:c\\d", 0},
      {"", "a b*c{Enter}", 20, 2, 0x0D, "abc", 2},
      {"", "1a2{Enter}", 20, 1, 0x0D, "12", 1},
      {"", "\xe9z{Enter}", 20, 0, 0x0D, "z", 1},
      {"", "{F1}q{Enter}", 20, 0, 0x0D, "q", 0},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " / " + c.keys);
    fresh_pc();
    edit_result r = edit(c.initial, c.keys, c.width, c.kind);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.beeps, c.beeps);
  }
}

TEST_F(Editor, FieldKinds) {
  struct kind_case {
    int kind;
    const char* accepted;
    const char* refused;
  };
  const kind_case cases[] = {
      {0, " ~aZ09!*", "\x01\x7f"},
      {1, "0123456789", "aZ .-"},
      {2, "aZ09:$&#@!%'`()-{}_/\\.", " *?<>|+=,;\"[]~"},
      {3, "azAZ09", " .-_"},
      {4, "azAZ", "09 ."},
      {5, "09afAF", "gG .x"},
      {6, "", "a0 "},
  };
  for (const kind_case& k : cases) {
    SCOPED_TRACE(k.kind);
    for (const char* p = k.accepted; *p; p++) EXPECT_EQ(field_char_ok(k.kind, uint8_t(*p)), 1) << *p;
    for (const char* p = k.refused; *p; p++) EXPECT_EQ(field_char_ok(k.kind, uint8_t(*p)), 0) << *p;
    for (int c : {0x08, 0x0D, 0x1B}) EXPECT_EQ(field_char_ok(k.kind, c), 1);
    for (int c : {0x80, 0xE9, 0xFF}) EXPECT_EQ(field_char_ok(k.kind, c), 0);
  }
}

TEST_F(Editor, InsertModeIsKeptAcrossCalls) {
  set_cursor_shape(0x0D0E);
  {
    key_feed keys({"{Ins}", "{Enter}"});
    char buf[16] = "abc";
    edit_field(ROW, COL, 10, ' ', buf, 0, 0x2F);
    ASSERT_EQ(keys.waits.size(), 2u);
    EXPECT_EQ(keys.waits[0].shape, 0x0007);  // insert: block
    EXPECT_EQ(keys.waits[1].shape, 0x0607);  // overwrite: underline
  }
  EXPECT_EQ(get_cursor_shape(), 0x0D0E);
  {
    key_feed keys({"{Home}X{Enter}"});
    char buf[16] = "abc";
    edit_field(ROW, COL, 10, ' ', buf, 0, 0x2F);
    EXPECT_STREQ(buf, "Xbc");
    ASSERT_EQ(keys.waits.size(), 1u);
    EXPECT_EQ(keys.waits[0].shape, 0x0607);
  }
  editor_reset();
  EXPECT_EQ(edit("abc", "{Home}X{Enter}").text, "Xabc");
}

TEST_F(Editor, FieldShowsTextAndFill) {
  key_feed keys({"{Home}{Del}", "{Esc}", "{Enter}"});
  char buf[16] = "abc";
  edit_field(ROW, COL, 6, '.', buf, 0, 0x2F);
  ASSERT_EQ(keys.waits.size(), 3u);
  EXPECT_EQ(keys.waits[0].span(ROW, COL, COL + 6), "abc... ");
  EXPECT_EQ(keys.waits[0].attr(ROW, COL + 5), 0x2F);
  EXPECT_EQ(keys.waits[0].col, COL + 3);  // the cursor at the end of the text
  EXPECT_EQ(keys.waits[1].span(ROW, COL, COL + 6), "bc.... ");
  EXPECT_EQ(keys.waits[1].col, COL);
  EXPECT_EQ(keys.waits[2].span(ROW, COL, COL + 6), "...... ");
  EXPECT_STREQ(buf, "");
}

// Del on the last character deletes it (only a cursor past the end beeps):
// the text ends a character sooner and its cell shows the fill again.
TEST_F(Editor, DelOnTheLastCharacterDeletesIt) {
  key_feed keys({"{Left}{Del}", "{Del}", "{Enter}"});
  char buf[16] = "abc";
  unsigned before = machine_beeps();
  EXPECT_EQ(edit_field(ROW, COL, 6, '.', buf, 0, 0x2F), 0x0D);
  EXPECT_STREQ(buf, "ab");
  ASSERT_EQ(keys.waits.size(), 3u);
  EXPECT_EQ(keys.waits[1].span(ROW, COL, COL + 6), "ab.... ");
  EXPECT_EQ(keys.waits[1].col, COL + 2);
  EXPECT_EQ(machine_beeps() - before, 1u) << "the second Del, at the end, beeps";
}

TEST_F(Editor, TextLongerThanTheFieldIsCutToIt) {
  edit_result r = edit("abcdefgh", "x{Enter}", 4);
  EXPECT_EQ(r.text, "abcd");
  EXPECT_EQ(r.beeps, 1u);
  EXPECT_EQ(screen_row(ROW).substr(COL, 5), "abcd ");
}

}  // namespace
