// session_test.cpp - the title box, termination, the Ctrl-Break question,
// the RAM buffer and the start of the project record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../ui/pc.h"
#include "control/session.h"
#include "expand/expand.h"
#include "dos.h"
#include "script/source.h"
#include "fixture.h"

namespace {

// Gives each test a fresh simulated PC and nothing more: a test that needs a handler, a viewport
// or the expander's buffers installs them itself. Most tests compare the screen saved at a key
// wait with the screen after the call, because title box, questions and messages are gone by the
// time control returns. Paths that end the program run inside exit_status.
struct Session : testing::Test {
  temp_dir tmp;
  void SetUp() override { fresh_pc(); }
};

const char* const title = "  INSTALL - Installation Utility 2.24  ";
const std::string blank39(39, ' ');

TEST_F(Session, NoticeLinesAreCentredAndOurOwn) {
  for (const char* n : title_notice) {
    std::string s = n;
    SCOPED_TRACE(s);
    ASSERT_EQ(s.size(), 39u);
    size_t lead = s.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos);
    // The last column is 38, so this counts the blanks behind the text. Three spare blanks split
    // as 1 and 2, hence the allowed difference of one; the smaller is taken from the larger
    // because size_t cannot go negative.
    size_t trail = 38 - s.find_last_not_of(' ');
    EXPECT_LE(lead > trail ? lead - trail : trail - lead, 1u);
  }
}

TEST_F(Session, TitleBox) {
  struct title_case {
    bool colour;
    uint8_t attr;
  };
  for (const title_case& t : {title_case{true, 0x1F}, title_case{false, 0x0F}}) {
    SCOPED_TRACE(t.colour);
    fresh_pc(t.colour);
    // F3 stands for any key but Esc, which aborts instead.
    key_feed keys({"{F3}"});
    show_title();
    ASSERT_EQ(keys.waits.size(), 1u);
    const snap& s = keys.waits[0];
    EXPECT_EQ(s.span(3, 21, 59), title);
    EXPECT_EQ(s.attr(3, 21), t.attr);
    EXPECT_EQ(s.attr(3, 59), t.attr);
    // Rows 2 and 4 lie above and below the title in the first frame, rows 7 and 12 around the
    // notice in the second.
    for (int r : {2, 4, 7, 12}) {
      EXPECT_EQ(s.span(r, 21, 59), blank39);
      EXPECT_EQ(s.attr(r, 40), t.attr);
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.span(8 + i, 21, 59), title_notice[i]);
    // Two half-block frames in 0Fh.
    EXPECT_EQ(s.ch(1, 20), 0xDC);
    // In the PC character set DCh is the lower half block for a top edge, DFh the upper half for a
    // bottom edge and DBh the full block for the sides. The frames cover rows 1 to 5 and 6 to 13.
    EXPECT_EQ(s.ch(1, 60), 0xDC);
    EXPECT_EQ(s.ch(5, 20), 0xDF);
    EXPECT_EQ(s.ch(3, 20), 0xDB);
    EXPECT_EQ(s.ch(3, 60), 0xDB);
    EXPECT_EQ(s.ch(6, 20), 0xDC);
    EXPECT_EQ(s.ch(13, 60), 0xDF);
    EXPECT_EQ(s.attr(1, 20), 0x0F);
    EXPECT_EQ(s.attr(13, 60), 0x0F);
    // The key prompt below, from the cursor at row 22, column 1.
    EXPECT_EQ(s.row_of("Press any key to continue ..."), 22);
    EXPECT_EQ(s.col_of("Press any key to continue ..."), 9);
    // Then the working area: the whole screen framed, in the title attribute.
    EXPECT_EQ(screen_attr(12, 40), t.attr);
    EXPECT_EQ(screen_row(12)[40], ' ');
    // The cast is needed because plain char may be signed, and DCh would then compare as a
    // negative number.
    EXPECT_EQ(uint8_t(screen_row(0)[0]), 0xDC);
    EXPECT_EQ(uint8_t(screen_row(24)[79]), 0xDF);
    EXPECT_EQ(uint8_t(screen_row(10)[0]), 0xDB);
    EXPECT_EQ(screen_attr(0, 0), 0x0F);
    EXPECT_EQ(get_text_attr(), t.attr);
    int top, left, bottom, right;
    get_viewport(&top, &left, &bottom, &right);
    // Packs the four edges into one number: 1, 1, 23, 78 gives 1000000 + 10000 + 2300 + 78.
    EXPECT_EQ(top * 1000000 + left * 10000 + bottom * 100 + right, 1012378);
    EXPECT_EQ(scr_depth(), 0);
  }
}

TEST_F(Session, EscAtTheTitleBoxAborts) {
  key_feed keys({"{Esc}", "x"});
  EXPECT_EQ(exit_status([] { show_title(); }), 1);
  ASSERT_EQ(keys.waits.size(), 2u);
  const snap& s = keys.waits[1];
  EXPECT_TRUE(s.shows(title));
  int r = s.row_of("Installation aborted");
  ASSERT_GE(r, 0);
  EXPECT_EQ(s.row_of("Press any key ..."), r + 1);
  EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
  for (int row = 1; row < 25; row++) EXPECT_EQ(screen_row(row), std::string(80, ' '));
}

TEST_F(Session, TerminateRestoresTheScreen) {
  struct end_case {
    bool colour;
    int mode;
  };
  for (const end_case& e : {end_case{true, 3}, end_case{false, 7}}) {
    SCOPED_TRACE(e.mode);
    // A bare reset, because the user's cursor shape and attribute must be in place before
    // video_init runs; terminate has to bring back exactly these.
    pc_reset();
    machine_set_colour(e.colour);
    bios_set_cursor_shape(0x0506);
    bios_set_cursor(0, 0);
    bios_write_char_attr(' ', 0x17, 1);  // the attribute the user had
    video_init();
    set_viewport(1, 1, 23, 78);
    // The colour, the output and the hidden cursor are there so that terminate has something to
    // undo.
    set_text_attr(0x1F);
    vputs("some output");
    cursor_hide();
    EXPECT_EQ(exit_status([] { terminate(); }), 1);
    EXPECT_EQ(bios_get_mode(), e.mode);
    EXPECT_EQ(bios_get_cursor_shape(), 0x0506);
    EXPECT_EQ(screen_row(0).substr(0, 54), "INSTALL Terminated.  Returning to Operating System... ");
    EXPECT_EQ(screen_attr(10, 40), 0x17);
    EXPECT_EQ(screen_text(), "INSTALL Terminated.  Returning to Operating System..." + blank_screen());
  }
}

TEST_F(Session, CtrlBreakAnsweredNoGoesOn) {
  dos_set_break_handler(break_handler);
  set_viewport(1, 1, 23, 78);
  vputs_at(10, 30, "work in progress", 0x1F);
  snap before = snap::take();
  // The question, N; a second break (the handler is installed again), N; a key.
  key_feed keys({"n", "{Break}", "N", "k"});
  type_keys("{Break}");
  EXPECT_EQ(get_key(), 'k');
  // The waits are question, work, question, work: the break typed at the second one brings the
  // question up again, and k is the key get_key finally returns.
  ASSERT_EQ(keys.waits.size(), 4u);
  for (int i : {0, 2}) {
    const snap& s = keys.waits[size_t(i)];
    EXPECT_EQ(s.row_of("Do you wish to terminate installation (Y/N)?"), 10);
    EXPECT_TRUE(s.shows(" VERIFY "));
  }
  // The whole video memory is compared, so attributes under the window must come back as well as
  // characters.
  EXPECT_EQ(keys.waits[1].vram, before.vram);
  EXPECT_EQ(keys.waits[3].vram, before.vram);
  EXPECT_EQ(snap::take().vram, before.vram);
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(ask_win->nlines, 0);
}

TEST_F(Session, CtrlBreakAnsweredYesTerminates) {
  for (const char* k : {"y", "Y", "{Esc}x"}) {
    SCOPED_TRACE(k);
    fresh_pc();
    dos_set_break_handler(break_handler);
    key_feed keys({k});
    type_keys("{Break}");
    EXPECT_EQ(exit_status([] { get_key(); }), 1);
    EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
  }
}

TEST_F(Session, CritHandlerOnlyRecords) {
  snap before = snap::take();
  crit_handler(2, 0x0001);
  EXPECT_EQ(snap::take().vram, before.vram);
  unsigned cls;
  EXPECT_STREQ(error_text(&cls), "Disk Error on Drive B: Drive not ready");
  EXPECT_EQ(cls, 0x25u);
}

TEST_F(Session, RamBufferSize) {
  struct ram_case {
    uint32_t free, size;
  };
  // The sizes fit free memory less a tenth, with at most 5000 held back and 64000 as the ceiling.
  // 40000 - 4000 is 36000 and 60000 - 5000 is 55000. 71110 - 5000 is 66110, cut to 64000, where a
  // plain nine tenths would give 63999.
  const ram_case cases[] = {
      {40000, 36000}, {200000, 64000}, {60000, 55000}, {50000, 45000}, {4000, 3600}, {71110, 64000},
  };
  for (const ram_case& c : cases) {
    SCOPED_TRACE(c.free);
    machine_set_free_memory(c.free);
    init();
    ASSERT_NE(ram.start, nullptr);
    // ram.end points one past the last byte, which is why the last byte is read as end[-1].
    EXPECT_EQ(uint32_t(ram.end - ram.start), c.size);
    EXPECT_EQ(ram.next, ram.start);
    EXPECT_FALSE(ram.released);
    EXPECT_EQ(ram.start[0], 0);
    EXPECT_EQ(ram.end[-1], 0);
  }
  free_ram();
}

TEST_F(Session, NoMemoryForTheRamBuffer) {
  machine_set_free_memory(0);
  key_feed keys({"k"});
  EXPECT_EQ(exit_status([] { init(); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("FATAL ERROR: Unable to allocate memory: init"));
}

TEST_F(Session, FreeRamOnce) {
  // The expander's buffers are taken first to show that free_ram gives them back along with the
  // RAM buffer.
  lz_init();
  machine_set_free_memory(100000);
  init();
  free_ram();
  EXPECT_TRUE(ram.released);
  EXPECT_EQ(ram.start, nullptr);
  EXPECT_FALSE(lz_allocated());
  // A second call must do no harm, as the pointer is already null.
  free_ram();
  EXPECT_TRUE(ram.released);
}

TEST_F(Session, InitProjectStartsFromScratch) {
  std::string a = tmp.sub("a");
  write_file(a + "/INSTALL.DAT", "@DEFINEPROJECT\n@ENDPROJECT\n");
  machine_add_medium('A', medium{a});
  machine_set_current('A', "\\");
  dos_set_crit_handler(crit_handler);
  project p;
  // Filled with 5Ah so that each zero or null below proves that init_project set the field.
  std::memset(&p, 0x5A, sizeof p);
  // These globals outlive a project, so they get wrong values here and must be reset too.
  out_type_known = true;
  outdrive_blocks = 3;
  set_line_number(99);
  lz_init();
  int h = init_project(&p);
  EXPECT_FALSE(lz_allocated());
  EXPECT_GE(h, 0);
  EXPECT_EQ(script_handle, h);
  EXPECT_EQ(p.in_drive, 'A');
  EXPECT_EQ(p.name, nullptr);
  EXPECT_EQ(p.version, nullptr);
  EXPECT_EQ(p.out_drive, 0);
  EXPECT_EQ(p.out_drive2, 0);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.out_size, 0u);
  EXPECT_EQ(p.out_free, 0u);
  EXPECT_EQ(p.required, 0u);
  EXPECT_EQ(p.required2, 0u);
  EXPECT_EQ(p.options, nullptr);
  EXPECT_EQ(p.sysfiles, nullptr);
  EXPECT_EQ(p.subdir, nullptr);
  EXPECT_EQ(p.groups, nullptr);
  EXPECT_EQ(p.disks, nullptr);
  EXPECT_FALSE(out_type_known);
  EXPECT_EQ(outdrive_blocks, 0);
  EXPECT_EQ(line_number(), 1);
  // Nothing may have been read yet: the first character is still the @ of @DEFINEPROJECT.
  EXPECT_EQ(script_getc(h, 1), '@');
  // init_project leaves the script open, so closing the handle falls to the caller.
  dos_close(h);
}

}  // namespace
