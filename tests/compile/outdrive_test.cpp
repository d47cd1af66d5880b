// outdrive_test.cpp - the @GETOUTDRIVE menu of existing drives and the
// disk-type question: probe file, measurements, proposed type, texts.
#include "block_fixture.h"

namespace {

using outdrive_test = block_test;

const std::string drive_block = "@GETOUTDRIVE\nWhere to?\n@ENDOUTDRIVE\n";

// The highlight is found by position in the list of existing drives, not by distance from A: with
// drives A, C and D, the default C is the second entry, on row 6. A default of 0 selects the first
// entry, and one past the end selects the last.
struct default_case {
  std::string letters;  // drives of the machine
  char def;             // out_drive before the block
  int lit_row;          // row highlighted first
  char chosen;          // Enter on it
};

TEST_F(outdrive_test, MenuHighlightsTheDefaultDrive) {
  const default_case cases[] = {
      {"ABCDEF", 'E', 9, 'E'},
      {"AB", 'E', 6, 'B'},   // beyond the last entry: the last one
      {"ACD", 'C', 6, 'C'},  // the default's own entry, though B is missing
      {"ACD", 0, 5, 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters + c.def);
    // The letters are assigned before SetUp so that the machine is made with these drives, while
    // out_drive is assigned after it because SetUp renews the project.
    letters = c.letters;
    SetUp();
    p.out_drive = c.def;
    block(drive_block, T_GETOUTDRIVE);
    give({"{Enter}"});
    get_out_drive(handle, &p);
    ASSERT_EQ(screens.size(), 1u);
    // The interior is 12 columns wide, 34 to 45, so the frame stands in columns 33 and 46 and the
    // bottom line has 14 characters.
    for (size_t i = 0; i < c.letters.size(); i++)
      EXPECT_EQ(row_of(screens[0], 5 + int(i)).substr(33),
                "\xDB  Drive " + std::string(1, c.letters[i]) + ":  \xDB");
    EXPECT_EQ(row_of(screens[0], 5 + int(c.letters.size())).substr(33), std::string(14, '\xDF'));
    EXPECT_EQ(lit_rows(0, 40), std::vector<int>{c.lit_row});
    EXPECT_EQ(p.out_drive, c.chosen);
    // The first block fills out_drive alone; out_drive2 must stay 0 until a later block.
    EXPECT_EQ(p.out_drive2, 0);
    EXPECT_EQ(outdrive_blocks, 1);
    EXPECT_EQ(row_of(screens[0], 1), " Where to?");
  }
}

TEST_F(outdrive_test, FourteenDrivesGiveElevenRowsThatScroll) {
  letters = "ABCDEFGHIJKLMN";
  SetUp();
  p.out_drive = 'N';
  block(drive_block, T_GETOUTDRIVE);
  give({"{Home}", "{Enter}"});
  get_out_drive(handle, &p);
  // With 11 rows and the default on the 14th drive, the list opens already scrolled: D to N are on
  // rows 5 to 15, with N highlighted at the bottom. Home then brings A back to row 5.
  EXPECT_EQ(row_of(screens[0], 5).substr(34), "  Drive D:  \xDB");
  EXPECT_EQ(row_of(screens[0], 15).substr(34), "  Drive N:  \xDB");
  EXPECT_EQ(row_of(screens[0], 16).substr(33), std::string(14, '\xDF'));
  EXPECT_EQ(lit_rows(0, 40), std::vector<int>{15});
  EXPECT_EQ(row_of(screens[1], 5).substr(34), "  Drive A:  \xDB");
  EXPECT_EQ(p.out_drive, 'A');
}

TEST_F(outdrive_test, LaterBlocksSetTheSecondDrive) {
  letters = "ACD";
  SetUp();
  script(drive_block + drive_block);
  // The second menu starts at its first entry, A, even though the first block chose C. Two steps
  // down from there pass C and reach D.
  give({"{Enter}", "{Down}{Down}{Enter}"});
  ASSERT_EQ(get_token(handle), T_GETOUTDRIVE);
  get_out_drive(handle, &p);
  ASSERT_EQ(get_token(handle), T_GETOUTDRIVE);
  get_out_drive(handle, &p);
  EXPECT_EQ(lit_rows(1, 40), std::vector<int>{5}) << "out_drive2 not set: the first entry";
  EXPECT_EQ(p.out_drive, 'C');
  EXPECT_EQ(p.out_drive2, 'D');
  EXPECT_EQ(outdrive_blocks, 2);
}

TEST_F(outdrive_test, PromptIsNotShown) {
  block("@GETOUTDRIVE\nPick @PROMPT = \"Hidden prompt\" one\n@ENDOUTDRIVE", T_GETOUTDRIVE);
  give({"{Enter}"});
  get_out_drive(handle, &p);
  EXPECT_EQ(screens[0].find("Hidden"), std::string::npos);
  // The blanks on both sides of the @PROMPT statement remain, hence two spaces between the words.
  EXPECT_EQ(row_of(screens[0], 1), " Pick  one");
}

TEST_F(outdrive_test, EscInTheDriveMenu) {
  block(drive_block, T_GETOUTDRIVE);
  EXPECT_EQ(ends([&] { get_out_drive(handle, &p); }), aborted);
}

TEST_F(outdrive_test, EndOfFileInTheBlock) {
  block("@GETOUTDRIVE\ntext", T_GETOUTDRIVE);
  EXPECT_EQ(ends([&] { get_out_drive(handle, &p); }), unexpected_msg(2, "end of file"));
}

// ---- The disk-type question ----------------------------------------------------

struct type_case {
  uint64_t capacity;
  int lit_row;  // 5 Hard Disk, 6 Floppy Disk
};

// The boundary is 1440 * 1024 = 1474560 bytes, and it still counts as a floppy. One sector of 512
// bytes more is proposed as a hard disk.
TEST_F(outdrive_test, ProposesFloppyUpTo1440K) {
  const type_case cases[] = {
      {737280, 6}, {1228800, 6}, {1474560, 6}, {1474560 + 512, 5}, {2097152, 5}, {40u * 1024 * 1024, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    // The capacity has to be set before SetUp, which makes drive C with it.
    c_size = c.capacity;
    SetUp();
    // PF_VERIFY is set beforehand to show that the answer changes PF_REMOVABLE and leaves the
    // other bit alone.
    p.flags = PF_VERIFY;
    give({"{Enter}"});
    get_out_type(&p);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(lit_rows(0, 40), std::vector<int>{c.lit_row});
    EXPECT_EQ(p.out_size, c.capacity);
    EXPECT_EQ(p.out_free, c.capacity);
    EXPECT_EQ(p.flags, c.lit_row == 6 ? PF_VERIFY | PF_REMOVABLE : PF_VERIFY);
    EXPECT_TRUE(out_type_known);
  }
}

// Checks the exact columns and line breaks of the question, and that the screen is cleared once it
// is answered.
TEST_F(outdrive_test, TypeQuestionTexts) {
  give({"{Enter}"});
  get_out_type(&p);
  const std::string& s = screens[0];
  EXPECT_EQ(row_of(s, 2), std::string(22, ' ') + "  Please select the output disk type:");
  EXPECT_EQ(row_of(s, 5).substr(32), "\xDB  Hard Disk    \xDB");
  EXPECT_EQ(row_of(s, 6).substr(32), "\xDB  Floppy Disk  \xDB");
  EXPECT_EQ(row_of(s, 10), "   If you are installing onto a hard disk, RAM disk, or other NON-REMOVABLE");
  EXPECT_EQ(row_of(s, 11), "   disk please select \"Hard Disk\".  If you are installing onto a 5.25\"");
  EXPECT_EQ(row_of(s, 12), "   floppy diskette, 3.5\" microfloppy diskette, or other REMOVABLE disk");
  EXPECT_EQ(row_of(s, 13), "   please select \"Floppy Disk\".");
  EXPECT_EQ(row_text(2), "") << "cleared after the answer";
}

TEST_F(outdrive_test, TheAnswerSetsOnlyTheRemovableBit) {
  // The proposal comes from the capacity, not from the flag: with PF_REMOVABLE already set, Enter
  // still takes Hard Disk and clears the bit. The second question sets it again through Floppy
  // Disk.
  p.flags = PF_VERIFY | PF_REMOVABLE;
  give({"{Enter}"});  // Hard Disk proposed for 40 MB
  get_out_type(&p);
  EXPECT_EQ(p.flags, PF_VERIFY);
  give({"{Down}{Enter}"});
  get_out_type(&p);
  EXPECT_EQ(p.flags, PF_VERIFY | PF_REMOVABLE);
}

TEST_F(outdrive_test, ProbeFileIsCreatedAndDeleted) {
  const std::string probe = host('C', "12345678.123");
  // A file of the same name that is already on the disk does not stop the probe, and it is gone
  // afterwards. The second round starts without such a file and must leave none behind either.
  write_file(probe, "left from before");
  give({"{Enter}"});
  get_out_type(&p);
  EXPECT_FALSE(host_exists(probe));
  give({"{Enter}"});
  get_out_type(&p);
  EXPECT_FALSE(host_exists(probe));
}

TEST_F(outdrive_test, WriteProtectedDiskIsAskedForAgain) {
  machine_protect('C', true);
  // This answer carries an action besides its key: the protection is lifted as the key is given,
  // so the retry succeeds. The waits are then the error window and the type question.
  answers.push_back(answer{"x", [] { machine_protect('C', false); }});
  give({"{Enter}"});
  get_out_type(&p);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0],
            "Disk Error on Drive C: Attempt to write on protected diskette\n \n"
            "Please place a blank formatted disk in drive C:\n \n"
            "Press the [Esc] key to abort, any other key to continue...\n");
  EXPECT_TRUE(out_type_known);
}

TEST_F(outdrive_test, MissingDiskIsAskedForUntilItIsThere) {
  machine_eject('C');
  // The first key is given with the drive still empty, so the same error comes again. Only the
  // second answer inserts a disk, which makes two error windows and then the question.
  give({"x"});
  answers.push_back(answer{"x", [] { machine_insert('C', 0); }});
  give({"{Enter}"});
  get_out_type(&p);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[0], waits[1]);
  EXPECT_EQ(waits[0].substr(0, waits[0].find('\n')), "Disk Error on Drive C: Drive not ready");
}

TEST_F(outdrive_test, EscEndsTheInstallation) {
  machine_protect('C', true);
  // The first run ends at the disk error. The second, after SetUp and without protecting the disk,
  // ends at the type question. Neither may mark the type as known.
  EXPECT_EQ(ends([&] { get_out_type(&p); }), aborted);
  SetUp();
  EXPECT_EQ(ends([&] { get_out_type(&p); }), aborted);
  EXPECT_FALSE(out_type_known);
}

}  // namespace
