// diskid_test.cpp - distribution disks and working disks by their DISK.ID.
#include "pass_fixture.h"
#include "fault.h"

namespace {

// Adds nothing to pass_test; it only gives these tests a suite name of their own. Scripted keys go
// in through give(), and the text on screen at each key wait comes back in waits.
struct diskid_test : pass_test {};

// Compared in full with the recorded text, and also used as a switch: DistributionDiskPrompts
// queues an extra Esc for each case whose first text differs from this one. A change of wording
// here must therefore follow the program's exactly.
const std::string wrong_label_prompt =
    "Please place the Master Distribution Disk labeled\n"
    "\"Disk 2\" version: 1.0 in drive A:\n"
    "Press the [Esc] key to abort, any other key to continue...\n";

// One disk and what the check should say about it. An empty first means that the disk is accepted
// with no key wait at all.
struct in_case {
  std::string what;
  std::string id;        // DISK.ID of the disk in drive A
  std::string first;     // lines shown at the first key wait ("" when none)
};

TEST_F(diskid_test, DistributionDiskPrompts) {
  // Letter case, bare line feeds and a missing final line end do not spoil a match. In the long
  // line case "Prod" and 95 blanks make 99 characters, while the window is expected to show "Prod"
  // and 94 blanks, so only the first 98 are printed.
  const in_case cases[] = {
      {"match", "Prod\r\n1.0\r\nDisk 2\r\n", ""},
      {"lower case", "prod\r\n1.0\r\ndisk 2\r\n", ""},
      {"bare line feeds", "Prod\n1.0\nDisk 2\n", ""},
      {"no final line end", "Prod\r\n1.0\r\nDisk 2", ""},
      {"wrong label", "Prod\r\n1.0\r\nDisk 1\r\n", wrong_label_prompt},
      {"other product", "Other\r\n1.0\r\nDisk 2\r\n",
       "The disk in drive A: contains files for\nthe product: Other\nPress the [Esc] key...\n"},
      {"other version", "Prod\r\n0.9\r\nDisk 2\r\n",
       "The version of the disk in drive A: is: 0.9\n"
       "The version of Prod which is now being installed is: 1.0\nPress the [Esc] key...\n"},
      {"too few lines", "Prod\r\n1.0\r\n", wrong_label_prompt},
      {"long line", "Prod" + std::string(95, ' ') + "\r\n1.0\r\nDisk 2\r\n",
       "The disk in drive A: contains files for\nthe product: Prod" + std::string(94, ' ') +
           "\nPress the [Esc] key...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reads waits from index 0, so the texts of the case before must be gone by now.
    start();
    put('A', "DISK.ID", c.id);
    disk_rec* d = disk("Disk 2");
    // No key is queued on this path, because the check has to return without asking for one.
    if (c.first.empty()) {
      check_in_disk(&p, d);
      EXPECT_TRUE(waits.empty());
      continue;
    }
    // The prompts come until the right disk is there: Esc goes on from the
    // error window, any other key retries from the disk request.
    if (c.first != wrong_label_prompt) give({"{Esc}"});
    // The new DISK.ID is tied to the key, so the first check still sees the wrong disk and the
    // retry sees the right one. Without the swap the retry would meet the same wrong disk again.
    give("x", [&] { put('A', "DISK.ID", "Prod\r\n1.0\r\nDisk 2\r\n"); });
    check_in_disk(&p, d);
    // Stops the test here if nothing was asked, since the next line reads waits[0].
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits[0], c.first);
    // A wrong product or version costs two waits, the error window and then the disk request. A
    // wrong label goes straight to the disk request, so there is no second text to compare.
    if (c.first != wrong_label_prompt) {
      ASSERT_GE(waits.size(), 2u);
      EXPECT_EQ(waits[1], wrong_label_prompt) << "Esc goes on to the disk request";
    }
  }
}

TEST_F(diskid_test, LinesLongerThan98CharactersNeverMatch) {
  // Read in pieces of 99: the first piece of a longer line, less its last
  // character, would equal a 98-character name, and a whole 99-character
  // label line would equal the label; neither is taken.
  std::string name(98, 'P');
  std::string label(99, 'L');
  p.name = keep(name);
  // 98 letters P and an X make a line of 99 characters. Its first 98 equal p.name, so the window
  // below shows the very name that is wanted and the disk is still refused.
  put('A', "DISK.ID", name + "X\r\n1.0\r\nDisk 2\r\n");
  disk_rec* d = disk("Disk 2");
  give({"{Esc}"});
  // Now the line is exactly 98 characters long, the longest that can match, and the check returns
  // after this second key.
  give("x", [&] { put('A', "DISK.ID", name + "\r\n1.0\r\nDisk 2\r\n"); });
  check_in_disk(&p, d);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0], "The disk in drive A: contains files for\nthe product: " + name + "\nPress the [Esc] key...\n");
  // The second half tests the label line and uses "Prod" again, so the 98-letter name set above
  // must not remain in p.
  start();
  put('A', "DISK.ID", "Prod\r\n1.0\r\n" + label + "\r\n");
  d = disk(label);
  // The label is 99 characters and the new disk carries its first 98. If the check compared only
  // what fits in one piece, this disk would pass.
  give("x", [&] { put('A', "DISK.ID", "Prod\r\n1.0\r\n" + label.substr(0, 98) + "\r\n"); });
  // Esc at the disk request aborts the installation, whereas in the product or version window it
  // only goes on to that request.
  give({"{Esc}"});
  EXPECT_EQ(ends([&] { check_in_disk(&p, d); }), aborted);
  ASSERT_GE(waits.size(), 2u);
  // Getting the label prompt, and not the product window, shows that the first two lines matched
  // and that only the label was refused.
  EXPECT_TRUE(contains(waits[0], "Please place the Master Distribution Disk labeled")) << waits[0];
  EXPECT_TRUE(contains(waits[1], "Please place the Master Distribution Disk labeled")) << "a cut label is another";
}

// The line rules both the disk checks and the changer's answer use.
TEST(DiskIdNames, ThreeLinesReadAndComparedAsTheChecksDo) {
  // The table keeps p98.c_str() as a bare pointer, so this string must be declared before the
  // table and stay unchanged while it is used.
  const std::string p98(98, 'P'), l99(99, 'L');
  // Carriage returns are dropped wherever they stand and do not count towards the length:
  // "Prod\r1.0" reads as "Prod1.0", and 200 of them before a 98-character label do no harm. Ctrl-Z
  // ends the text, so "Disk 5" before it has no line end and matches only with final_label set.
  // The literal "\x1A" "Disk 5" is in two parts because the D would otherwise be read as a third
  // hex digit.
  struct {
    const char* what;
    std::string bytes;
    const char* product;
    std::string label;
    // True for the distribution disk and false for the working disk, so the same bytes ending in
    // "Disk 2" match for one and not for the other.
    bool final_label;  // the last line may lack its line end
    bool names;
  } cases[] = {
      {"match", "Prod\r\n1.0\r\nDisk 2\r\n", "Prod", "Disk 2", false, true},
      {"case ignored", "prod\r\n1.0\r\ndisk 2\r\n", "PROD", "DISK 2", false, true},
      {"bare line feeds", "Prod\n1.0\nDisk 2\n", "Prod", "Disk 2", false, true},
      {"no last line end, distribution disk", "prod\n1.0\ndisk 2", "Prod", "Disk 2", true, true},
      {"no last line end, working disk", "Prod\r\n1.0\r\nDisk 2", "Prod", "Disk 2", false, false},
      {"a CR inside a line is dropped", "Pr\rod\r\n1.0\r\nDisk 2\r\n", "Prod", "Disk 2", false, true},
      {"Ctrl-Z ends the text", "Prod\r\n1.0\r\nDisk 5\x1A junk\r\n", "Prod", "Disk 5", true, true},
      {"Ctrl-Z before the label", "Prod\r\n1.0\r\n\x1A" "Disk 5\r\n", "Prod", "Disk 5", true, false},
      {"other product", "Other\r\n1.0\r\nDisk 1\r\n", "Prod", "Disk 1", false, false},
      {"other version", "Prod\r\n2.0\r\nDisk 1\r\n", "Prod", "Disk 1", false, false},
      {"other label", "Prod\r\n1.0\r\nDisk 1\r\n", "Prod", "Disk 2", false, false},
      {"too few lines", "Prod\r\n1.0\r\n", "Prod", "", true, false},
      {"empty", "", "Prod", "Disk 1", true, false},
      {"a 98-character line matches", p98 + "\r\n1.0\r\nDisk 1\r\n", p98.c_str(), "Disk 1", false, true},
      {"a longer line's first piece never matches", p98 + "X\r\n1.0\r\nDisk 1\r\n", p98.c_str(), "Disk 1", false,
       false},
      {"a 99-character label never matches", "Prod\r\n1.0\r\n" + l99 + "\r\n", "Prod", l99, true, false},
      {"nor at the very end", "Prod\r\n1.0\r\n" + l99, "Prod", l99, true, false},
      {"a 98-character last line without its end", "Prod\r\n1.0\r\n" + l99.substr(1), "Prod", l99.substr(1), true,
       true},
      {"an empty line is an empty name", "\r\n1.0\r\nDisk 1\r\n", "", "Disk 1", false, true},
      {"a lone CR joins two lines", "Prod\r1.0\r\n1.0\r\nDisk 1\r\n", "Prod1.0", "Disk 1", false, true},
      {"CRs run past the read-ahead", std::string(600, '\r') + "Prod\r\n1.0\r\r\nDisk 1\r\n", "Prod", "Disk 1",
       false, true},
      {"CRs are not counted in a line", "Prod\r\n1.0\r\n" + std::string(200, '\r') + l99.substr(1) + "\r\n", "Prod",
       l99.substr(1), false, true},
  };
  // The version asked for is "1.0" in every row, so the row with 2.0 fails on its second line
  // alone.
  for (const auto& k : cases)
    EXPECT_EQ(disk_id_names(k.bytes, k.product, "1.0", k.label.c_str(), k.final_label), k.names) << k.what;
}

TEST_F(diskid_test, NoDiskIdOrNoDisk) {
  disk_rec* d = disk("Disk 2");
  // The first retry finds an empty drive, so one test meets both failures: a disk without DISK.ID,
  // then no disk.
  give("r", [&] { machine_eject('A'); });
  give("r", [&] {
    machine_insert('A', 0);
    put('A', "DISK.ID", "Prod\r\n1.0\r\nDisk 2\r\n");
  });
  check_in_disk(&p, d);
  ASSERT_EQ(waits.size(), 2u);
  // The drive works and only the file is missing, so the first line is blank and the text says
  // that the disk is not the right one.
  EXPECT_EQ(waits[0],
            "\nUnable to open disk ID file: \"A:\\DISK.ID\"\n"
            "The disk in drive A: is not the Master Distribution Disk\n"
            "\"Disk 2\" or a complete copy\n"
            "Please place the distribution disk labeled\n"
            "\"Disk 2\" in drive A:\n"
            "Do you want to Retry or Abort (R/A)?\n");
  // With no disk to judge, a disk error takes the place of the blank line and the sentence about
  // the Master Distribution Disk is left out.
  EXPECT_EQ(waits[1],
            "Disk Error on Drive A: Drive not ready\n"
            "Unable to open disk ID file: \"A:\\DISK.ID\"\n"
            "Please place the distribution disk labeled\n"
            "\"Disk 2\" in drive A:\n"
            "Do you want to Retry or Abort (R/A)?\n");
}

TEST_F(diskid_test, DiskWithoutLabelShowsTheEmptyLabel) {
  disk_id('A', "Other");
  disk_rec* d = disk("");
  // disk() takes a string and so cannot be handed a null label; it is set here by hand. Null has
  // to act as an empty label both in the prompt and in the comparison.
  d->label = nullptr;
  // The third line is empty, which matches the null label, so the check ends after this one key.
  give("x", [&] { put('A', "DISK.ID", "Prod\r\n1.0\r\n\r\n"); });
  check_in_disk(&p, d);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(contains(waits[0], "\"\" version: 1.0 in drive A:")) << waits[0];
}

// Sets up installing to removable disks in drive B. W1 and W2 are its media 0 and 1, the numbers
// machine_insert() takes, and W1 is in the drive at the start. entry is zeroed, so it has no
// out_label and the working disk gets the name "Prod Working Disk #1".
struct out_test : pass_test {
  file_rec entry{};
  void SetUp() override {
    pass_test::SetUp();
    p.flags |= PF_REMOVABLE;
    p.out_drive = 'B';
    machine_add_medium('B', medium{tmp.sub("W1"), 1440 * 1024});
    machine_add_medium('B', medium{tmp.sub("W2"), 1440 * 1024});
  }
  // Reads the medium's directory and not drive B, so a disk that is no longer in the drive can be
  // checked too.
  std::string id(const std::string& medium) { return read_file(tmp.path + "/" + medium + "/DISK.ID"); }
  void put_id(const std::string& medium, const std::string& text) {
    write_file(tmp.path + "/" + medium + "/DISK.ID", text);
  }
};

const std::string label_prompt_tail =
    "If you have not already done so, please label a blank\n"
    "formatted disk \"Prod Working Disk #1\".\n\n";

TEST_F(out_test, BlankDiskBecomesWorkingDiskOne) {
  // A disk counts as blank when it has no DISK.ID, even if it holds other files, and those files
  // must survive.
  write_file(tmp.path + "/W1/OTHER.TXT", "kept");
  ready_out_disk(&p, &entry);
  EXPECT_TRUE(waits.empty()) << "no prompt";
  EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
  EXPECT_EQ(read_file(tmp.path + "/W1/OTHER.TXT"), "kept");
  // This call finds the DISK.ID written by the first one and must accept it without a prompt.
  ready_out_disk(&p, &entry);
  EXPECT_TRUE(waits.empty()) << "the same disk is taken again at once";
}

TEST_F(out_test, LineThatCannotBeWrittenIsWrittenAgainOnRetry) {
  // The three lines of DISK.ID are separate writes, so failing write number 1, 2 or 3 hits the
  // product, the version or the label.
  for (unsigned line = 1; line <= 3; line++) {
    SCOPED_TRACE(line);
    waits.clear();
    // Starts the count of writes again. Without it the writes of the round before would count, and
    // the fault would not fall on the chosen line.
    fault_reset();
    fault_add(fault_class::write, line, fault_kind::fail);
    give({"r"});
    write_disk_id(&p, "Work 2");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0],
              "Disk Error on Drive B: Write fault\n"
              "Unable to write output disk ID file on drive B:\n"
              "Do you want to Retry or Abort (R/A)?\n");
    // A retry must neither repeat a line already written nor leave out the one that failed.
    EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nWork 2\r\n") << "each line once";
  }
  fault_reset();
  fault_add(fault_class::write, 2, fault_kind::fail);
  // The same fault answered with A ends the installation instead of trying the write again.
  give({"a"});
  EXPECT_EQ(ends([&] { write_disk_id(&p, "Work 2"); }), aborted);
}

TEST_F(out_test, EmptyDrivePromptsThenRetries) {
  machine_eject('B');
  // Medium 0 is W1, the disk that was just ejected. It still has no DISK.ID, so after the key it
  // is taken as blank and labeled.
  give("x", [] { machine_insert('B', 0); });
  ready_out_disk(&p, &entry);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "Disk Error on Drive B: Drive not ready\n\n" + label_prompt_tail +
                          "After the disk is labeled, please replace any disk in\n"
                          "drive B: with the disk \"Prod Working Disk #1\".\n\n"
                          "Press [Esc] to abort, any other key to continue...\n");
  EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
}

TEST_F(out_test, WrongLabelAsksForTheRightDisk) {
  // Product and version are right and only the label differs, so there is no offer to overwrite;
  // the program asks for another disk.
  put_id("W1", "Prod\r\n1.0\r\nSomething else\r\n");
  // An out_label replaces the numbered name, both in the prompt and in the DISK.ID written to W2.
  entry.out_label = keep("Tools");
  give("x", [] { machine_insert('B', 1); });
  ready_out_disk(&p, &entry);
  ASSERT_EQ(waits.size(), 1u);
  // A disk is present here, so no error line comes first and the text says "the disk", where the
  // prompt for an empty drive says "any disk".
  EXPECT_EQ(waits[0],
            "If you have not already done so, please label a blank\n"
            "formatted disk \"Tools\".\n\n"
            "After the disk is labeled, please replace the disk in\n"
            "drive B: with the disk \"Tools\".\n\n"
            "Press the [Esc] key to abort, any other key to continue...\n");
  EXPECT_EQ(id("W2"), "Prod\r\n1.0\r\nTools\r\n");
  EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nSomething else\r\n");
}

// In the first case both product and version differ, yet only the product question is asked. The
// last question is empty because the N branch does not compare it.
TEST_F(out_test, DiskOfAnotherProductOrVersion) {
  struct {
    std::string id;
    std::string answer;
    std::string question;
  } cases[] = {
      {"Other\r\n2.0\r\nX\r\n", "y",
       "The disk in drive B: contains files for the product: Other\n\n"
       "Do you wish to add the files for Prod to this disk (Y,N)?\n"},
      {"Prod\r\n0.5\r\nX\r\n", "Y",
       "The version of Prod on the disk in drive B: is: 0.5\n"
       "The version of Prod now being installed is: 1.0\n"
       "Do you wish to overwrite the files now on drive B: (Y,N)?\n"},
      {"Other\r\n2.0\r\nX\r\n", "n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + c.answer);
    // SetUp() has already run once before the test body. It runs again for each case because it is
    // what gives p its output drive and drive B its two disks.
    SetUp();
    put_id("W1", c.id);
    write_file(tmp.path + "/W1/THEIRS.TXT", "theirs");
    give({c.answer});
    if (c.answer == "n") {
      // After N comes a second wait asking for another disk, and its key puts in W2, which has no
      // DISK.ID yet.
      give("x", [] { machine_insert('B', 1); });
      ready_out_disk(&p, &entry);
      EXPECT_EQ(id("W1"), c.id) << "N leaves the disk alone";
      EXPECT_EQ(id("W2"), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
      ASSERT_EQ(waits.size(), 2u);
      EXPECT_TRUE(contains(waits[1], "please replace the disk in")) << waits[1];
      continue;
    }
    ready_out_disk(&p, &entry);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], c.question);
    // Either Y or y gives the disk a new DISK.ID in place of the old one. Nothing else on it is
    // removed, although the version question speaks of overwriting.
    EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
    EXPECT_EQ(read_file(tmp.path + "/W1/THEIRS.TXT"), "theirs") << "the disk's other files stay";
  }
}

TEST_F(out_test, WriteProtectedBlankDiskRetries) {
  // Protection does not stop the search for DISK.ID, so the failure comes only when the file is
  // opened for output, and the message says "open" and not "write".
  machine_protect('B', true);
  give("r", [] { machine_protect('B', false); });
  ready_out_disk(&p, &entry);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0],
            "Disk Error on Drive B: Attempt to write on protected diskette\n"
            "Unable to open output disk ID file on drive B:\n"
            "Do you want to Retry or Abort (R/A)?\n");
  EXPECT_EQ(id("W1"), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
}

}  // namespace
