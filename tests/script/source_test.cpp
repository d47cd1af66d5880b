// source_test.cpp - the character source: blocks, Ctrl-Z, comments, line
// ends, the line counter, pushback, position, and finding INSTALL.DAT.
#include <cstdio>

#include "harness.h"

namespace {

// Fixture for the character-level tests. Its drain() stops at the first SRC_EOF, so a test can
// call it again to see whether input goes on after that end.
struct source_test : script_world {
  // Every character up to the end of input.
  std::string drain(int comments) {
    std::string out;
    for (int i = 0; i < 100000; i++) {
      int c = script_getc(handle, comments);
      if (c == SRC_EOF) return out;
      out += char(c);
    }
    ADD_FAILURE() << "no end of input";
    return out;
  }
};

// comments is passed on to script_getc: 1 turns a whole comment into one blank, 0 leaves its
// characters in the text.
struct read_case {
  const char* name;
  std::string bytes;
  int comments;
  std::string delivered;
};

// A CR is added after a line feed, so the 4 bytes A CR LF B arrive as 5 characters. Ctrl-Z ends
// the input here only as the last byte; with B behind it, it is plain data.
TEST_F(source_test, delivers_characters) {
  const read_case cases[] = {
      {"ctrl-z last byte ends the input", "AB\x1A", 1, "AB"},
      {"ctrl-z inside is a byte", "A\x1A" "B", 1, "A\x1A" "B"},
      {"comment reads as one blank", "A/*note*/B", 1, "A B"},
      {"comment kept with switch off", "A/*note*/B", 0, "A/*note*/B"},
      {"stars before the slash", "A/* x ***/B", 1, "A B"},
      {"empty comment", "A/**/B", 1, "A B"},
      {"comment ends at the first star-slash", "A/* a */B*/", 1, "A B*/"},
      {"lone slash stays", "A/B/", 1, "A/B/"},
      {"CR LF gives CR LF CR", "A\r\nB", 1, "A\r\n\rB"},
      {"bare LF gives LF CR", "A\nB", 0, "A\n\rB"},
      {"LF inside a comment", "A/*\n*/B", 1, "A B"},
      {"slash before a line feed", "A/\nB", 1, "A/\n\rB"},
      {"empty file", "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_text(c.bytes);
    EXPECT_EQ(drain(c.comments), c.delivered);
  }
}

// 1023 characters and the Ctrl-Z fill the first 1024-byte block exactly, and a Ctrl-Z that closes
// a block reads as the end. That end is not remembered: the next call goes on with the following
// block and delivers yz.
TEST_F(source_test, ctrl_z_at_a_block_end_is_not_sticky) {
  open_text(std::string(1023, 'x') + "\x1A" + "yz");
  EXPECT_EQ(drain(1), std::string(1023, 'x'));
  EXPECT_EQ(drain(1), "yz");
}

TEST_F(source_test, line_counter_counts_each_line_feed_once) {
  open_text("A\nB/\nC/*\n\n*/D\r\nE");
  std::string seen;
  for (int c; (c = script_getc(handle, 1)) != SRC_EOF;) {
    // Every line feed goes back once and is read again, as token readers do.
    if (c == '\n') {
      unreadch(c);
      EXPECT_EQ(script_getc(handle, 1), '\n');
    }
    seen += char(c);
  }
  EXPECT_EQ(line_number(), 6);
  EXPECT_EQ(seen, "A\n\rB/\n\rC D\r\n\rE");
}

TEST_F(source_test, peek_and_pushback_order) {
  open_text("xy");
  EXPECT_EQ(peekch(handle), 'x');
  EXPECT_EQ(peekch(handle), 'x');
  EXPECT_EQ(unreadch('b'), 'b');
  unreadch('a');
  // Pushback is last in, first out, and the end marker takes a place in it like a character: it is
  // read first, and a, b and the unread x still follow.
  unreadch(SRC_EOF);
  const int want[] = {SRC_EOF, 'a', 'b', 'x', 'y', SRC_EOF};
  for (int w : want) EXPECT_EQ(script_getc(handle, 1), w);
}

TEST_F(source_test, unclosed_comment_reports_its_last_line) {
  open_text("line one\nline /* two\nthree\nfour");
  EXPECT_EQ(ends([&] { drain(1); }), expected_msg(4, "*/"));
}

TEST_F(source_test, pushback_limit_is_fatal) {
  open_text("");
  // 1500 characters fit into the pushback; the next one ends the program instead of being dropped.
  for (int i = 0; i < 1500; i++) unreadch('x');
  EXPECT_EQ(ends([] { unreadch('y'); }), "Internal error:  unreadch");
}

TEST_F(source_test, skip_white_drops_a_lone_slash) {
  open_text("   / X");
  // Takes the three blanks and the slash but stops at the blank behind the slash, so a second call
  // is needed to reach X.
  skip_white(handle);
  EXPECT_EQ(script_getc(handle, 1), ' ');
  skip_white(handle);
  EXPECT_EQ(script_getc(handle, 1), 'X');
  open_text(" \t/* c */\r\n  Y");
  EXPECT_EQ(get_nonblank(handle), 'Y');
  EXPECT_EQ(line_number(), 2);
  open_text("   ");
  skip_white(handle);
  EXPECT_EQ(script_getc(handle, 1), SRC_EOF);
}

TEST_F(source_test, tell_after_a_keyword_at_a_line_end) {
  const std::pair<const char*, std::string> cases[] = {
      {"CR LF", "@FINISH\r\ntext\r\n"},
      {"bare LF", "@FINISH\ntext\n"},
      {"after other lines", "@CLS\r\n /* x */\r\n\r\n@FINISH\r\n"},
      {"keyword ends a block", std::string(1017, ' ') + "@FINISH\n rest"},
      {"keyword across a block end", std::string(1020, ' ') + "@FINISH\r\n"},
      {"end of file right after", "@FINISH"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    open_text(text);
    while (get_token(handle) != T_FINISH) ASSERT_NE(line_number(), 100);
    // The character that ends the keyword must not count in the position. With 1017 blanks in
    // front, the keyword fills the block up to byte 1024, so its follower comes from the next
    // block and 1024 is still the expected result.
    EXPECT_EQ(script_tell(handle), text.find("@FINISH") + 7);
  }
}

TEST_F(source_test, tell_counts_pushed_back_characters) {
  open_text("abc\ndef");
  EXPECT_EQ(script_getc(handle, 1), 'a');
  EXPECT_EQ(script_tell(handle), 1u);
  int c1 = script_getc(handle, 1), c2 = script_getc(handle, 1);
  unreadch(c2);
  unreadch(c1);
  EXPECT_EQ(script_tell(handle), 1u);
  for (int i = 0; i < 3; i++) script_getc(handle, 1);  // b c LF
  EXPECT_EQ(script_tell(handle), 4u);                 // the queued CR is no file byte
}

// ---- Finding INSTALL.DAT --------------------------------------------------------

struct open_test : script_world {
  void SetUp() override {
    script_world::SetUp();
    init_source();
  }
  std::string opened() {
    std::string text;
    for (int c; (c = raw_getc(handle)) != SRC_EOF;) text += char(c);
    return text;
  }
};

TEST_F(open_test, found_in_the_current_directory) {
  write_file(host('C', "SETUP/INSTALL.DAT"), "setup script");
  machine_set_current('C', "\\SETUP");
  handle = open_script(&p);
  EXPECT_STREQ(script_path_text(), "C:\\SETUP\\INSTALL.DAT");
  EXPECT_EQ(p.in_drive, 'C');
  EXPECT_EQ(opened(), "setup script");
  EXPECT_TRUE(waits.empty());
}

TEST_F(open_test, root_directory_path_has_one_backslash) {
  write_file(host('B', "INSTALL.DAT"), "b");
  // The root directory already ends in a backslash, unlike \SETUP, so joining it to the file name
  // must not add another.
  machine_set_current('B', "\\");
  handle = open_script(&p);
  EXPECT_STREQ(script_path_text(), "B:\\INSTALL.DAT");
  EXPECT_EQ(p.in_drive, 'B');
}

TEST_F(open_test, missing_script_falls_back_to_drive_a_silently) {
  write_file(host('A', "INSTALL.DAT"), "from a");
  tmp.sub("C/WORK");
  machine_set_current('C', "\\WORK");
  handle = open_script(&p);
  EXPECT_STREQ(script_path_text(), "A:\\INSTALL.DAT");
  EXPECT_EQ(p.in_drive, 'A');
  EXPECT_EQ(opened(), "from a");
  EXPECT_TRUE(waits.empty());
}

// C is current, and neither C nor A holds a script. on_wait is unset, so no key is typed and the
// program ends at the first wait, as ends() requires.
TEST_F(open_test, fall_back_that_fails_asks_for_drive_a) {
  EXPECT_EQ(ends([&] { open_script(&p); }), "To continue with the installation, please");
  ASSERT_FALSE(waits.empty());
  EXPECT_NE(waits.front().find("place Master Distribution Disk 1 in drive A:\n"), std::string::npos);
  EXPECT_STREQ(script_path_text(), "A:\\INSTALL.DAT");
}

TEST_F(open_test, started_on_a_without_script_asks_after_one_retry) {
  machine_set_current('A', "\\");
  EXPECT_EQ(ends([&] { open_script(&p); }), "To continue with the installation, please");
  ASSERT_FALSE(waits.empty());
  // The whole window text is compared: a file that is merely missing puts no Disk Error line above
  // the request.
  EXPECT_EQ(waits.front(),
            "To continue with the installation, please\n"
            "place Master Distribution Disk 1 in drive A:\n"
            "Press the [Esc] key to abort, any other key to continue...\n");
  EXPECT_EQ(p.in_drive, 'A');
}

TEST_F(open_test, drive_not_ready_asks_for_the_current_drive_until_it_opens) {
  write_file(host('B', "INSTALL.DAT"), "door closed");
  machine_set_current('B', "\\");
  machine_eject('B');
  // The script went onto B's medium before the eject, so putting the disk back lets the open
  // succeed after a single wait. The request names B because a drive that is not ready causes no
  // fall-back to A.
  on_wait = [&] {
    machine_insert('B', 0);
    machine_type_key('x');
    return true;
  };
  handle = open_script(&p);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits.front(),
            "Disk Error on Drive B: Drive not ready\n"
            "\n"
            "To continue with the installation, please\n"
            "place Master Distribution Disk 1 in drive B:\n"
            "Press the [Esc] key to abort, any other key to continue...\n");
  EXPECT_EQ(p.in_drive, 'B');
  EXPECT_STREQ(script_path_text(), "B:\\INSTALL.DAT");
  EXPECT_EQ(opened(), "door closed");
}

TEST_F(open_test, reopening_names_the_first_disk_label) {
  write_file(host('C', "INSTALL.DAT"), "x");
  handle = open_script(&p);
  dos_close(handle);
  // Already closed, and ends() hands back no new handle; -1 keeps TearDown from closing it twice.
  handle = -1;
  // The script's disk is gone when it is reopened; no second fall-back.
  write_file(host('A', "INSTALL.DAT"), "a");
  std::remove(host('C', "INSTALL.DAT").c_str());
  char label[] = "Program Disk";
  disk_rec d{label, nullptr, nullptr, 0};
  // With a disk record present, its label replaces the Master Distribution Disk 1 wording. p only
  // points at the locals d and label, so they must outlive the call.
  p.disks = &d;
  EXPECT_EQ(ends([&] { open_script(&p); }), "To continue with the installation, please");
  ASSERT_FALSE(waits.empty());
  EXPECT_NE(waits.front().find("place Program Disk in drive C:\n"), std::string::npos);
  EXPECT_STREQ(script_path_text(), "C:\\INSTALL.DAT");
}

}  // namespace
