// dialog_test.cpp - keys, the modal dialogs and the selection list, driven
// through the BIOS keyboard and read back from video memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc.h"

namespace {

// Feeds keys to the emulated keyboard and checks what the key reader, the dialogs and the
// selection list return and draw. Keys are either typed ahead with type_keys or supplied by a
// key_feed, which answers each wait for a key with its next group and first takes a picture of the
// screen, so keys.waits[0] is the dialog as it stood before its first key. A key_feed must be made
// after fresh_pc, which removes the front end it installs. Calls that may end the program go
// through exit_status, where -1 means that the call returned.
struct Dialog : testing::Test {
  void SetUp() override {
    fresh_pc();
    set_viewport(1, 1, 23, 78);
  }
};

TEST_F(Dialog, GetKeyGivesTheScanCodeOnTheNextCall) {
  type_keys("{Up}a{F1}");
  // An extended key takes two calls: 0 first, then its scan code, 0x48 for Up and 0x3B for F1. A
  // plain character takes one.
  EXPECT_EQ(get_key(), 0);
  EXPECT_EQ(get_key(), 0x48);
  EXPECT_EQ(get_key(), 'a');
  EXPECT_EQ(get_key(), 0);
  EXPECT_EQ(get_key(), 0x3B);
}

TEST_F(Dialog, BeepIsABellOnStandardOutput) {
  unsigned before = machine_beeps();
  beep();
  EXPECT_EQ(machine_beeps(), before + 1);
}

TEST_F(Dialog, ShowAndWaitTakesAnExtendedKeyWhole) {
  // Text where the window will open, so that the comparison of video memory below proves that it
  // was put back.
  vputs_at(15, 30, "underneath the window", 0x1F);
  snap before = snap::take();
  key_feed keys({"{F1}z"});
  wputs(msg_win, "Insert disk 2");
  show_and_wait(msg_win);
  // Both keys came in one group, so the z was already waiting and no second wait took place.
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("Insert disk 2"));
  EXPECT_TRUE(keys.waits[0].shows(" PRESS ANY KEY "));
  EXPECT_EQ(get_key(), 'z');  // not F1's scan code
  snap after = snap::take();
  EXPECT_EQ(after.vram, before.vram);
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(msg_win->nlines, 0);
  EXPECT_FALSE(msg_win->shown);
}

TEST_F(Dialog, EscInAKeyDialogAbortsTheInstallation) {
  // The Esc answers the notice, and the x answers the error window that the abort then opens.
  key_feed keys({"{Esc}", "x"});
  wputs(msg_win, "A notice");
  EXPECT_EQ(exit_status([] { show_and_wait(msg_win); }), 1);
  ASSERT_EQ(keys.waits.size(), 2u);
  const snap& s = keys.waits[1];
  // The error window over the notice, which is still beneath it.
  EXPECT_TRUE(s.shows("A notice"));
  int r = s.row_of("Installation aborted");
  ASSERT_GE(r, 0);
  EXPECT_EQ(s.row_of("Press any key ..."), r + 1);
  EXPECT_EQ(s.attr(r, s.col_of("Installation aborted")), 0x4F);
  EXPECT_TRUE(s.shows(" ERROR "));
  // The closing message is written to the top row once the program has ended; it is 53 characters
  // long.
  EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
}

TEST_F(Dialog, PressAnyKeyPlacement) {
  struct place_case {
    int row, col;     // cursor
    // The box is centred one row below the cursor and in its column, kept within rows 3 to 22 and
    // columns 22 to 57. A cursor at (10, 40) gives (11, 40), while (0, 79) gives (3, 57).
    int crow, ccol;   // centre of the box
  };
  const place_case cases[] = {
      {24, 0, 22, 22}, {0, 79, 3, 57}, {10, 40, 11, 40}, {2, 21, 3, 22}, {21, 57, 22, 57},
  };
  for (const place_case& p : cases) {
    SCOPED_TRACE(p.row * 100 + p.col);
    fresh_pc();
    key_feed keys({"k"});
    set_cursor(p.row, p.col);
    press_any_key();
    ASSERT_EQ(keys.waits.size(), 1u);
    const snap& s = keys.waits[0];
    const std::string text = "Press any key to continue ...";  // 29 characters
    EXPECT_EQ(s.row_of(text), p.crow);
    // 14 is half of 29 rounded down, and the 1 is the blank column before the text: with the
    // centre in column 40 the text starts in column 27.
    EXPECT_EQ(s.col_of(text), p.ccol - 14 + 1);
    EXPECT_EQ(s.attr(p.crow, p.ccol), 0x2F);
    int r, c;
    get_cursor(&r, &c);
    // The cursor must be back where the caller had it; row and column are packed into one number
    // for a single comparison.
    EXPECT_EQ(r * 100 + c, p.row * 100 + p.col);
  }
}

TEST_F(Dialog, WaitForEscBeepsForEveryOtherCode) {
  key_feed keys({"{F1}x{Esc}"});
  unsigned before = machine_beeps();
  wputs(err_win, "Something broke");
  wait_for_esc(err_win);
  EXPECT_EQ(machine_beeps() - before, 3u);  // F1 gives two codes
  ASSERT_EQ(keys.waits.size(), 1u);
  const snap& s = keys.waits[0];
  EXPECT_EQ(s.row_of("Press the [Esc] key..."), s.row_of("Something broke") + 1);
  EXPECT_EQ(scr_depth(), 0);
}

TEST_F(Dialog, RetryOrAbort) {
  struct ra_case {
    const char* keys;
    bool aborts;
    // Beeps count codes, not keys: "{Down}r" gives two because Down arrives as 0 and then its scan
    // code, and "xy r" gives three, one of them for the space.
    unsigned beeps;
  };
  const ra_case cases[] = {
      {"r", false, 0}, {"R", false, 0}, {"xy r", false, 3}, {"{Down}r", false, 2},
      {"a", true, 0},  {"A", true, 0},  {"{Esc}", true, 0}, {"?a", true, 1},
  };
  for (const ra_case& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh_pc();
    // The second group is used only when the first one aborts: it dismisses the "Installation
    // aborted" window.
    key_feed keys({c.keys, "x"});
    unsigned before = machine_beeps();
    wputs(retry_win, "Disk Error on Drive A: Drive not ready");
    wputs(retry_win, "Unable to open file");
    int status = exit_status([] { retry_or_abort(retry_win); });
    EXPECT_EQ(status, c.aborts ? 1 : -1);
    EXPECT_EQ(machine_beeps() - before, c.beeps);
    const snap& s = keys.waits[0];
    int r = s.row_of("Disk Error on Drive A: Drive not ready");
    EXPECT_EQ(s.row_of("Unable to open file"), r + 1);
    // The question is added as a last line below the lines that the caller had put in the window.
    EXPECT_EQ(s.row_of("Do you want to Retry or Abort (R/A)?"), r + 2);
    if (c.aborts) {
      ASSERT_EQ(keys.waits.size(), 2u);
      EXPECT_TRUE(keys.waits[1].shows("Installation aborted"));
    } else {
      EXPECT_EQ(scr_depth(), 0);
      EXPECT_EQ(retry_win->nlines, 0);
    }
  }
}

TEST_F(Dialog, AskYesNo) {
  struct yn_case {
    const char* keys;
    int answer;  // -1: aborts
  };
  const yn_case cases[] = {
      {"y", 1}, {"Y", 1}, {"n", 0}, {"N", 0}, {"qz{F1}{Enter}y", 1}, {" n", 0}, {"{Esc}", -1},
  };
  for (const yn_case& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh_pc();
    key_feed keys({c.keys, "x"});
    unsigned before = machine_beeps();
    wputs(ask_win, "Overwrite the file?");
    // Neither a valid answer nor the -1 of the table, so an answer that was never stored cannot
    // pass for a real one.
    int answer = -2;
    int status = exit_status([&] { answer = ask_yes_no(ask_win); });
    EXPECT_EQ(machine_beeps(), before);  // other keys are ignored silently
    EXPECT_TRUE(keys.waits[0].shows("Overwrite the file?"));
    if (c.answer < 0) {
      EXPECT_EQ(status, 1);
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(scr_depth(), 0);
    }
  }
}

TEST_F(Dialog, AbortInstallDropsOldLinesAndTerminates) {
  key_feed keys({"{F2}"});
  wputs(err_win, "stale line");
  EXPECT_EQ(exit_status([] { abort_install(); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  const snap& s = keys.waits[0];
  // The error window is emptied before the abort message goes in, or the old line would be shown
  // above it.
  EXPECT_FALSE(s.shows("stale line"));
  EXPECT_EQ(s.row_of("Press any key ..."), s.row_of("Installation aborted") + 1);
  // Centre row 9 with two lines: rows 8 and 9.
  EXPECT_EQ(s.row_of("Installation aborted"), 8);
  // fresh_pc leaves the screen running in mode 2, so mode 3 shows that the start-up mode was
  // restored on the way out.
  EXPECT_EQ(bios_get_mode(), 3);
}

TEST_F(Dialog, PromptLinePlacement) {
  struct prompt_case {
    int row, col, width;
    // The top row is the cursor row plus one, kept within 3 to 22. The interior starts at the
    // cursor column, but not left of 3, and right is left + width + 2. For column 70 and width 20
    // the right side would be 92, so the box moves to 55 to 77.
    int top, left, right;  // interior: row, first and last column
  };
  const prompt_case cases[] = {
      {10, 0, 12, 11, 3, 17}, {0, 5, 10, 3, 5, 17}, {21, 20, 30, 22, 20, 52},
      // A box that would pass column 77 moves left so that its field stays inside it.
      {23, 70, 20, 22, 55, 77}, {4, 34, 65, 5, 10, 77}, {4, 5, 65, 5, 5, 72},
  };
  for (const prompt_case& p : cases) {
    SCOPED_TRACE(p.row * 100 + p.col);
    fresh_pc();
    // One group means one wait, pictured before any key arrives, so the field there still shows
    // only the initial "C:\".
    key_feed keys({"abc{Enter}"});
    set_cursor(p.row, p.col);
    char buf[80] = "C:\\";
    prompt_line(" Dir ", buf, p.width);
    EXPECT_STREQ(buf, "C:\\abc");
    ASSERT_EQ(keys.waits.size(), 1u);
    const snap& s = keys.waits[0];
    EXPECT_EQ(s.span(p.top, p.left + 1, p.left + 3), "C:\\");  // the field
    EXPECT_EQ(s.span(p.top, p.left + 4, p.left + p.width), std::string(size_t(p.width - 3), ' '));
    EXPECT_EQ(s.ch(p.top, p.right + 1), 0xB3);  // the frame, not overwritten by the field
    EXPECT_EQ(s.ch(p.top + 1, p.left - 1), 0xC0);
    EXPECT_EQ(s.ch(p.top - 1, p.left - 1), 0xDA);
    EXPECT_EQ(s.ch(p.top + 1, p.right + 1), 0xD9);
    // The title is five characters long and is centred with integer division: in the first case 3
    // + (17 - 3 - 5) / 2 = 7.
    EXPECT_EQ(s.col_of(" Dir "), p.left + (p.right - p.left - 5) / 2);
    EXPECT_EQ(s.row_of(" Dir "), p.top - 1);
    EXPECT_EQ(s.attr(p.top, p.left + 1), 0x2F);
    // The title belongs to this one call and must not stay on the shared window.
    EXPECT_EQ(prompt_win->title, nullptr);
    EXPECT_EQ(scr_depth(), 0);
  }
}

TEST_F(Dialog, PromptLineEscOnAnEmptyFieldLeavesItEmpty) {
  // The first Esc only empties the field; the second finds it empty and ends the editing.
  key_feed keys({"{Esc}{Esc}"});
  set_cursor(5, 10);
  char buf[32] = "GAMES";
  prompt_line(" Dir ", buf, 20);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(scr_depth(), 0);
}

// Ten entries E0..E9 in a four-row box on rows 5-8, columns 10-30.
const char* const ten[] = {"E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9"};
enum { LT = 5, LL = 10, LB = 8, LR = 30 };

// A row as the list draws it: two blanks, the entry, then blanks up to the full 21 columns, so a
// comparison also catches leftovers of another entry.
std::string list_row(int entry) {
  std::string s = "  " + std::string(ten[entry]);
  s.resize(LR - LL + 1, ' ');
  return s;
}

TEST_F(Dialog, PickListKeys) {
  struct pick_case {
    // Letters work as cursor keys because their codes equal the scan codes: P is 0x50 like Down, H
    // is 0x48 like Up. K and M match Left and Right, which do nothing here.
    const char* keys;
    // An initial entry below the first four is shown on the bottom row: 6 puts entry 3 on top. An
    // index past the end is cut to the last entry, so 20 becomes 9.
    int initial;
    int result;     // index, or -1
    int top_entry;  // entry on the top row at the end
  };
  // A page is three entries, one less than the box has rows. From entry 0, PgDn goes to 3, 6 and 9
  // while the top row goes to 3, 6 and stays at 6, the last top that still fills the box.
  const pick_case cases[] = {
      {"{Enter}", 0, 0, 0},
      {"{Enter}", 6, 6, 3},
      {"{Enter}", 20, 9, 6},
      {"{Down}{Down}{Down}{Down}{Enter}", 0, 4, 1},
      {"PPPP{Enter}", 0, 4, 1},
      {"2222{Enter}", 0, 4, 1},
      {"\x04\x18\x04\x18{Enter}", 0, 4, 1},
      {"{Down}{Down}{Down}{Down}{Up}{Up}{Up}{Up}{Enter}", 0, 0, 0},
      {"{Up}{Enter}", 0, 0, 0},
      {"HH{Enter}", 5, 3, 2},
      {"88{Enter}", 5, 3, 2},
      {"\x05\x13{Enter}", 5, 3, 2},
      {"{Up}{Up}{Up}{Up}{Enter}", 5, 1, 1},
      {"{PgDn}{Enter}", 0, 3, 3},
      {"{PgDn}{PgDn}{PgDn}{Enter}", 0, 9, 6},
      {"QQ{Enter}", 0, 6, 6},
      {"3\x1a{Enter}", 0, 6, 6},
      {"{End}{Enter}", 0, 9, 6},
      {"O{Enter}", 0, 9, 6},
      {"1{Enter}", 0, 9, 6},
      {"\x06{Enter}", 0, 9, 6},
      {"{End}{Home}{Enter}", 0, 0, 0},
      {"{End}G{Enter}", 0, 0, 0},
      {"{End}7{Enter}", 0, 0, 0},
      {"{End}\x01{Enter}", 0, 0, 0},
      {"{End}{PgUp}{Enter}", 0, 6, 3},
      {"{End}I{Enter}", 0, 6, 3},
      {"{End}9{Enter}", 0, 6, 3},
      {"{End}\x12{Enter}", 0, 6, 3},
      {"{End}\x17{Enter}", 0, 6, 3},
      {"{PgUp}{Enter}", 2, 0, 0},
      {"KM{Left}{Right}x5{F1}{Enter}", 2, 2, 0},
      {"{Down}{Esc}", 0, -1, 0},
  };
  for (const pick_case& c : cases) {
    SCOPED_TRACE(c.keys);
    fresh_pc();
    type_keys(c.keys);
    // The 9 is the index of the last entry, not the number of entries.
    int r = pick_list(ten, LT, LL, LB, LR, 9, c.initial);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(screen_row(LT).substr(LL, LR - LL + 1), list_row(c.top_entry));
    for (int i = 0; i < 4; i++) {
      int e = c.top_entry + i;
      EXPECT_EQ(screen_row(LT + i).substr(LL, LR - LL + 1), list_row(e));
      // After Esc the result is -1 and no longer tells which entry was highlighted, so the colours
      // are checked only for a choice.
      if (c.result >= 0) {
        EXPECT_EQ(screen_attr(LT + i, LL), e == c.result ? 0xF0 : 0x0F);
      }
    }
  }
}

TEST_F(Dialog, PickListFrameAndSingleEntry) {
  const char* const one[] = {"Only choice"};
  set_text_attr(0x1F);
  type_keys("{Down}{Enter}");
  EXPECT_EQ(pick_list(one, 10, 20, 10, 40, 0, 0), 0);
  EXPECT_EQ(screen_row(10).substr(20, 21), "  Only choice        ");
  EXPECT_EQ(screen_attr(10, 20), 0xF0);
  // The frame lies one cell outside the given rectangle, so its corners are at (9, 19) and (11,
  // 41).
  EXPECT_EQ(uint8_t(screen_row(9)[19]), 0xDC);
  EXPECT_EQ(uint8_t(screen_row(11)[41]), 0xDF);
  EXPECT_EQ(screen_attr(9, 19), 0x1F);  // the frame takes the text attribute
  EXPECT_EQ(screen_row(12)[20], ' ');
  // A last index of -1 means an empty list, which gives the same result as Esc.
  EXPECT_EQ(pick_list(one, 10, 20, 10, 40, -1, 0), -1);
}

TEST_F(Dialog, PickListRedrawsTwoRowsUnlessItScrolls) {
  // Between keys, spoil the row of an entry the highlight does not touch.
  int waits = 0;
  front_end fe;
  // A handler written by hand, since a key_feed cannot change the screen between keys. It runs
  // when the list waits with no key left, and each turn types the next keys.
  fe.wait_key = [&] {
    waits++;
    if (waits == 1) {
      // Row LT + 3 holds E3, which the move from E0 to E1 does not concern; if the text survives,
      // the whole list was not redrawn.
      vputs_at(LT + 3, LL, "spoilt", 0x07);
      type_keys("{Down}");
    } else if (waits == 2) {
      EXPECT_EQ(screen_row(LT + 3).substr(LL, 6), "spoilt");  // two rows only
      EXPECT_EQ(screen_attr(LT + 1, LL), 0xF0);
      EXPECT_EQ(screen_attr(LT, LL), 0x0F);
      type_keys("{Down}{Down}{Down}");  // the last one scrolls
    } else {
      type_keys("{Enter}");
    }
    return true;
  };
  machine_set_front_end(fe);
  EXPECT_EQ(pick_list(ten, LT, LL, LB, LR, 9, 0), 4);
  // The handler refers to the local counter, so it must be removed before the test returns.
  machine_set_front_end(front_end{});
  // The scroll to E4 redraws all four rows, now E1 to E4, which also wipes out the spoilt text.
  for (int i = 0; i < 4; i++) EXPECT_EQ(screen_row(LT + i).substr(LL, LR - LL + 1), list_row(1 + i));
}

TEST_F(Dialog, PickListBoxedRestoresTheScreen) {
  set_cursor(2, 2);
  // A known shape, so that the change while the list is up and its return afterwards can both be
  // seen.
  set_cursor_shape(0x0607);
  vputs_at(LT, LL, "behind the list", 0x1F);
  snap before = snap::take();
  key_feed keys({"{Down}{Enter}"});
  EXPECT_EQ(pick_list_boxed(ten, LT, LL, LB, LR, 9, 0), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_EQ(keys.waits[0].shape, 0xAAAA);
  EXPECT_EQ(keys.waits[0].span(LT, LL, LL + 3), "  E0");
  snap after = snap::take();
  // Unlike pick_list, whose rows are still on the screen after it returns, the boxed form puts
  // back what it covered, frame included.
  EXPECT_EQ(after.vram, before.vram);
  EXPECT_EQ(after.shape, 0x0607);
  EXPECT_EQ(scr_depth(), 0);
}

}  // namespace
