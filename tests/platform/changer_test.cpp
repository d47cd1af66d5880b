// changer_test.cpp - the automatic changer, the key file's {poll N} and
// {key HHHH}, the recorder (a run written and played back the same), the
// installation log with its diffs and progress figures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "batch.h"
#include "bios.h"
#include "dos.h"
#include "internal.h"
#include "journal.h"
#include "machine.h"
#include "record.h"

namespace {

// Tests an emulated PC that keeps its state in globals, so each fixture resets it with pc_reset
// before and after a test. Media are host directories under a temporary directory, and the tests
// write files into them to decide what a drive appears to hold. The changer tests pass predicates
// that say which medium is wanted, then look at the return value and at the medium left in the
// drive. The key file and recorder tests feed text through batch_start and read it back as BIOS
// keys. The log tests open a journal, cause events and compare the text written.
bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// ---- The changer ---------------------------------------------------------------

struct ChangerTest : testing::Test {
  temp_dir t;
  std::vector<std::string> dirs;
  void SetUp() override { pc_reset(); }
  void TearDown() override { pc_reset(); }
  // Drive A: with a medium per DISK.ID text ("" for a blank disk).
  void media(const std::vector<std::string>& ids, bool changer = true) {
    // Medium i lives in directory "m" plus i, so the index in the drive, the entry in dirs and the
    // directory name agree; later tests rely on this when they add files to a medium by name.
    for (size_t i = 0; i < ids.size(); i++) {
      std::string d = t.sub("m" + std::to_string(i));
      // An empty text writes no DISK.ID at all, which differs from an empty DISK.ID: only the
      // missing entry makes the disk count as blank.
      if (!ids[i].empty()) write_file(d + "/DISK.ID", ids[i]);
      dirs.push_back(d);
      machine_add_medium('A', medium{d});
    }
    if (changer) {
      ASSERT_TRUE(machine_set_changer('A'));
    }
  }
};

// The caller's word in these tests: a medium is the disk when the file
// DOS opens as \\DISK.ID on it holds exactly these bytes; a blank disk
// when no entry answers that name and its tab is off.
medium_choice id_is(const std::string& want) {
  // The wanted text is captured by value because the choice outlives this call. The comparison
  // covers all the bytes, so a DISK.ID with the right lines and something after them is not a
  // match.
  return {[want](const offered_medium& o) {
            std::string bytes;
            return machine_peek_offered(o, "\\DISK.ID", 1024, &bytes) && bytes == want;
          },
          ""};
}
medium_choice blank_disk() {
  return {[](const offered_medium& o) {
            // Starts as true so that a peek which fails without settling whether the name exists
            // does not pass for a blank disk. A directory or FIFO called DISK.ID also fails to be
            // read, and this flag is what tells it from a missing entry.
            bool present = true;
            return !o.protect && !machine_peek_offered(o, "A:\\DISK.ID", 0, nullptr, &present) && !present;
          },
          ", a blank disk"};
}
std::string id_text(const std::string& label) { return "Prod\r\n1.0\r\n" + label + "\r\n"; }
bool find(char drive, const std::string& label, bool blank_ok) {
  // The order of the choices matters: the labelled disk is looked for on every medium before a
  // blank one is accepted, so a blank disk already in the drive does not win over the disk asked
  // for.
  std::vector<medium_choice> c = {id_is(id_text(label))};
  if (blank_ok) c.push_back(blank_disk());
  return machine_find_disk(drive, "\"" + label + "\" (Prod 1.0)", label, c);
}

// Each choice is tried on all media before the next choice starts, and each pass begins with the
// inserted medium, then goes by index. With medium 3 in and takes {-1, 1}, the first choice sees
// 3, 0, 1, 2 and refuses them, the second sees 3, 0 and takes 1, giving seen = 3, 0, 1, 2, 3, 0,
// 1. When the medium taken is the one already in, the result is false, because nothing was
// changed.
TEST_F(ChangerTest, TheCallerSeesEachMediumInOrderTheInsertedOneFirst) {
  struct {
    const char* name;
    int start;                  // medium in the drive before the ask (-1: none)
    std::vector<int> takes;     // per choice, the medium it takes (-1: none)
    std::vector<int> seen;      // the media offered, in order, over all choices
    bool found;                 // the changer put in another medium
    int after;                  // medium in the drive after the ask
  } cases[] = {
      {"another medium", 1, {2}, {1, 0, 2}, true, 2},
      {"the one already in stays", 2, {2}, {2}, false, 2},
      {"none is it", 1, {-1}, {1, 0, 2, 3}, false, 1},
      {"an empty drive", -1, {3}, {0, 1, 2, 3}, true, 3},
      {"the first choice before the second", 0, {3, 1}, {0, 1, 2, 3}, true, 3},
      {"the second choice when the first finds none", 3, {-1, 1}, {3, 0, 1, 2, 3, 0, 1}, true, 1},
      {"the second choice already in", 3, {-1, 3}, {3, 0, 1, 2, 3}, false, 3},
  };
  media({"", "", "", ""});
  // The tab is set on the medium in the drive, which is medium 0 right after media(). It has to
  // stay with that medium when others are inserted, since the predicate below expects protect for
  // index 0 alone.
  machine_protect('A', true);  // medium 0's tab, shown to the caller
  for (const auto& k : cases) {
    if (k.start >= 0) {
      ASSERT_TRUE(machine_insert('A', k.start));
    } else {
      ASSERT_TRUE(machine_eject('A'));
    }
    std::vector<int> seen;
    std::vector<medium_choice> choices;
    for (int take : k.takes)
      choices.push_back({[&seen, take](const offered_medium& o) {
                           EXPECT_EQ(o.drive, 'A');
                           EXPECT_EQ(o.protect, o.index == 0);
                           seen.push_back(o.index);
                           return o.index == take;
                         },
                         ""});
    // The drive is passed in lower case on purpose: the predicate expects the offered medium to
    // name it 'A'.
    EXPECT_EQ(machine_find_disk('a', k.name, "L", choices), k.found) << k.name;
    EXPECT_EQ(seen, k.seen) << k.name;
    EXPECT_EQ(machine_inserted('A'), k.after) << k.name;
  }
}

// Every case inserts its own start medium, so the rows are independent. "Work 1" matches no label:
// from medium 1 the blank medium 0 is put in, but from medium 0 the blank disk is already there
// and the result is false. The last row starts on the blank disk and still gets medium 2, as the
// label is the first choice.
TEST_F(ChangerTest, TheMediumAskedForIsPutInAndNoOther) {
  struct {
    int start;
    std::string label;
    bool blank_ok;
    bool found;
    int after;
  } cases[] = {
      {0, "Disk 2", false, true, 2},  {1, "Disk 1", false, false, 1}, {1, "Disk 7", false, false, 1},
      {1, "Work 1", true, true, 0},   {0, "Work 1", true, false, 0},  {0, "Disk 2", true, true, 2},
  };
  media({"", id_text("Disk 1"), id_text("Disk 2")});
  for (const auto& k : cases) {
    ASSERT_TRUE(machine_insert('A', k.start));
    EXPECT_EQ(find('A', k.label, k.blank_ok), k.found) << k.label;
    EXPECT_EQ(machine_inserted('A'), k.after) << k.label;
  }
}

TEST_F(ChangerTest, ADiskIdIsReadAsDosReadsIt) {
  // m0: a link out of the medium to disk 2's lines; m1: a link inside it,
  // to disk 3's; m2: a directory of that name; m3: a FIFO; m4: blank.
  write_file(t.path + "/DISK2.ID", "Prod\r\n1.0\r\nDisk 2\r\n");
  media({"", "", "", "", ""});
  ASSERT_EQ(symlink((t.path + "/DISK2.ID").c_str(), (dirs[0] + "/DISK.ID").c_str()), 0);
  write_file(dirs[1] + "/ID.TXT", "Prod\r\n1.0\r\nDisk 3\r\n");
  // The link target is relative and stays inside the medium, so it is followed, and the lower-case
  // name still answers to DISK.ID as DOS names ignore case. The link in medium 0 has the same kind
  // of content but leads outside and must not count.
  ASSERT_EQ(symlink("ID.TXT", (dirs[1] + "/disk.id").c_str()), 0);
  t.sub("m2/DISK.ID");
  // A FIFO without a writer blocks an ordinary open for reading, so a peek that opened it that way
  // would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dirs[3] + "/DISK.ID").c_str(), 0644), 0);
  struct {
    const char* label;
    bool blank_ok;
    bool found;
    int after;
  } cases[] = {
      {"Disk 2", false, false, 0},  // only through the link out
      {"Disk 3", false, true, 1},
      {"Work 1", true, true, 4},    // none of the others is blank
  };
  // The drive is not reset between these cases: the first leaves medium 0 in, the second puts in
  // 1, and the third starts from 1 and has to pass over 0 to 3 to reach the blank medium 4.
  for (const auto& k : cases) {
    EXPECT_EQ(find('A', k.label, k.blank_ok), k.found) << k.label;
    EXPECT_EQ(machine_inserted('A'), k.after) << k.label;
  }
}

TEST_F(ChangerTest, AProtectedBlankDiskIsNoWorkingDisk) {
  media({"Prod\r\n1.0\r\nDisk 1\r\n", ""});
  // Protecting acts on the inserted medium, so medium 1 goes in first to get its tab and medium 0
  // is then put back as the starting point.
  machine_insert('A', 1);
  machine_protect('A', true);
  machine_insert('A', 0);
  EXPECT_FALSE(find('A', "Work 1", true));
  EXPECT_EQ(machine_inserted('A'), 0);
}

TEST_F(ChangerTest, WithoutAChangerNothingChanges) {
  media({"Prod\r\n1.0\r\nDisk 1\r\n", "Prod\r\n1.0\r\nDisk 2\r\n"}, false);
  EXPECT_FALSE(find('A', "Disk 2", true));
  EXPECT_EQ(machine_inserted('A'), 0);
  machine_eject('A');
  EXPECT_FALSE(find('A', "Disk 1", false));
  EXPECT_EQ(machine_inserted('A'), -1);
  // The file exists on medium 1 and the predicate accepts anything, so the missing changer is the
  // only thing left that can make this search return false.
  write_file(dirs[1] + "/INSTALL.DAT", "x");
  EXPECT_FALSE(machine_find_file("A:\\INSTALL.DAT", [](const offered_medium&) { return true; }));
  EXPECT_FALSE(find('Q', "Disk 1", false));  // no such drive
}

TEST_F(ChangerTest, AnEmptyDriveGetsItsDiskBack) {
  media({"Prod\r\n1.0\r\nDisk 1\r\n"});
  machine_eject('A');
  EXPECT_TRUE(find('A', "Disk 1", false));
  EXPECT_EQ(machine_inserted('A'), 0);
}

TEST_F(ChangerTest, TheMediumThatHoldsAFileIsPutIn) {
  media({"", "", ""});
  write_file(dirs[1] + "/install.dat", "script");
  t.sub("m2/setup");
  write_file(dirs[2] + "/setup/INSTALL.DAT", "script");
  struct {
    const char* path;
    bool found;
    int after;
  } cases[] = {
      {"A:\\INSTALL.DAT", true, 1}, {"A:\\INSTALL.DAT", false, 1},  {"a:/setup/install.dat", true, 2},
      {"A:\\NONE.DAT", false, 2},   {"INSTALL.DAT", false, 2},       {"B:\\INSTALL.DAT", false, 2},
  };
  // State carries over from row to row. The first row puts in medium 1, so the same path asked
  // again returns false with 1 still in; the third moves on to medium 2, where the remaining rows
  // must leave the drive.
  for (const auto& k : cases) {
    std::vector<int> seen;
    int before = machine_inserted('A');
    auto holds = [&](const offered_medium& o) {
      seen.push_back(o.index);
      return machine_peek_offered(o, k.path, 0, nullptr);
    };
    EXPECT_EQ(machine_find_file(k.path, holds), k.found) << k.path;
    // A path without a drive, or on another drive, may end the search before any medium is
    // offered, so the order is checked only if the predicate was called.
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), before) << k.path;  // the inserted one asked first
    }
    EXPECT_EQ(machine_inserted('A'), k.after) << k.path;
  }
}

// ---- The key file's {poll N} and {key HHHH} ----------------------------------------

struct KeyFileTest : testing::Test {
  temp_dir t;
  void SetUp() override {
    pc_reset();
    machine_add_medium('A', medium{t.sub("d1")});
    machine_add_medium('A', medium{t.sub("d2")});
  }
  void TearDown() override { pc_reset(); }
  // Returns whether the key file was accepted; err, when given, gets the message, which is empty
  // if batch_start set none.
  bool start(const std::string& keys, std::string* err = nullptr) {
    write_file(t.path + "/keys", keys);
    std::string e;
    bool ok = batch_start(t.path + "/keys", "", &e);
    if (err) *err = e;
    return ok;
  }
};

TEST_F(KeyFileTest, APollKeyComesAtTheCheckItsCountNames) {
  // {poll 3} holds x back until the third check, and the insert before it waits for the same
  // moment; its 2 counts from one, so machine_inserted gives 1. The x then stays visible until it
  // is read. The {key 2D00} after it has no poll, so a check says no although a read gets it. A
  // bare {poll} acts as a count of one.
  ASSERT_TRUE(start("{insert A 2}{poll 3}x{key 2D00}{poll}{Esc}"));
  EXPECT_FALSE(bios_key_waiting());
  EXPECT_FALSE(bios_key_waiting());
  EXPECT_EQ(machine_inserted('A'), 0);  // the action waits for its key
  EXPECT_TRUE(bios_key_waiting());
  EXPECT_EQ(machine_inserted('A'), 1);
  EXPECT_TRUE(bios_key_waiting());  // still there: no check counts while it waits
  EXPECT_EQ(bios_read_key(), 0x2D78);
  EXPECT_FALSE(bios_key_waiting());  // {key 2D00} is a key for a wait
  EXPECT_EQ(bios_read_key(), 0x2D00);
  EXPECT_TRUE(bios_key_waiting());
  EXPECT_EQ(bios_read_key(), 0x011B);
}

TEST_F(KeyFileTest, MalformedItemsAreRefused) {
  for (const char* bad : {"{poll 0}x", "{poll x}x", "{poll 1 2}x", "{key}", "{key 12345}", "{key GG}", "{key 1 2}"}) {
    std::string err;
    EXPECT_FALSE(start(bad, &err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

// Checks both directions: key to text, then that text typed back as the same key. The hexadecimal
// form is needed where the plain character would return with another scan code: 1E61 is written
// "a", but 0061 has to be "{key 0061}" or it would come back as 1E61. A brace is doubled because a
// single one opens an item.
TEST_F(KeyFileTest, EveryKeyIsWrittenSoThatItIsTypedBackTheSame) {
  struct {
    uint16_t key;
    const char* text;
  } cases[] = {
      {0x1E61, "a"},          {0x2C5A, "Z"},           {0x1A7B, "{{"},          {0x1C0D, "{Enter}"},
      {0x011B, "{Esc}"},      {0x8600, "{F12}"},       {0x7700, "{CtrlHome}"},  {0x0081, "\xC3\xBC"},
      {0x1E01, "{key 1E01}"}, {0x240A, "{key 240A}"},  {0x2D00, "{key 2D00}"},  {0x3920, " "},
      {0x0061, "{key 0061}"}, {0x1C0A, "{key 1C0A}"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(key_file_text(k.key), k.text) << std::hex << k.key;
    ASSERT_TRUE(start(key_file_text(k.key)));
    EXPECT_EQ(bios_read_key(), k.key) << std::hex << k.key;
  }
}

// ---- The recorder ---------------------------------------------------------------------

// A small program that meets every case: a key at a wait, a key typed while
// it works and seen by a check, a medium changed by hand, one put in by the
// changer, Ctrl-Break during work and at a key wait, a key without a name.
// live: the keys and changes are made here, as a user would; otherwise they
// come from a key file.
bool live = false;
// The trace of the latest run_program, shared with on_break and note_key; comparing two traces is
// how a replay is judged equal to its recording.
std::vector<std::string> seen;

void note_key(const char* who) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", unsigned(bios_read_key()));
  seen.push_back(std::string(who) + b);
}

void on_break() {
  // Installed again first, so that the second break of the run reaches this handler too.
  dos_set_break_handler(on_break);
  // Tells the two breaks apart by the length of the trace: 11 entries at the first, so the answer
  // is typed here, and 13 at the second, where run_program has already typed it. Adding or
  // removing a trace entry before the breaks means adjusting the 12.
  if (live && seen.size() < 12) machine_type_key(0x316E);  // 'n', the answer at the first break
  note_key("break-key:");
}

void run_program() {
  seen.clear();
  // Does nothing in a replay, so the same program text runs both times and only the source of the
  // keys differs.
  auto type = [](uint16_t k) {
    if (live) machine_type_key(k);
  };
  auto check = [] { seen.push_back(bios_key_waiting() ? "check:yes" : "check:no"); };
  dos_set_break_handler(on_break);
  type(0x1E61);
  note_key("key:");
  check();
  check();
  type(0x1071);
  check();
  check();
  note_key("key:");
  if (live) machine_insert('A', 1);
  type(0x1C0D);
  note_key("key:");
  seen.push_back("in:" + std::to_string(machine_inserted('A')));
  find('A', "Disk 1", false);
  seen.push_back("in:" + std::to_string(machine_inserted('A')));
  check();
  // The check after the break does not deliver it; the dos_getdrive call does. That is why the
  // trace shows one more "check:no" before the first "break-key".
  if (live) machine_raise_break();
  check();
  dos_getdrive();
  check();
  if (live) {
    // Here the break comes at a key wait: the handler takes the 'n' typed after it, and the
    // interrupted note_key then gets the 'z'.
    machine_raise_break();
    type(0x316E);
    type(0x2C7A);
  }
  note_key("key:");
  type(0x2D00);
  note_key("key:");
  dos_set_break_handler(nullptr);
}

TEST_F(KeyFileTest, ARecordedRunPlaysBackTheSame) {
  write_file(t.path + "/d1/DISK.ID", "Prod\r\n1.0\r\nDisk 1\r\n");
  machine_set_changer('A');
  std::string err;
  ASSERT_TRUE(record_open(t.path + "/rec", &err)) << err;
  live = true;
  run_program();
  live = false;
  // Copied because the replay clears seen when it starts.
  std::vector<std::string> first = seen;
  record_close();
  // The changer is on: the record keeps it on for the replay.
  EXPECT_EQ(read_file(t.path + "/rec"), "a{poll 3}q{changer A}{insert A 2}\n{Enter}\n{poll 2}{Break}n{Break}nz{key 2D00}\n");
  EXPECT_EQ(first, (std::vector<std::string>{"key:1E61", "check:no", "check:no", "check:yes", "check:yes",
                                             "key:1071", "key:1C0D", "in:1", "in:0", "check:no", "check:no",
                                             "break-key:316E", "check:no", "break-key:316E", "key:2C7A",
                                             "key:2D00"}));
  // The replay has to begin with the same medium in the drive as the recorded run did.
  machine_insert('A', 0);
  ASSERT_TRUE(start(read_file(t.path + "/rec")));
  run_program();
  EXPECT_EQ(seen, first);
}

// ---- The log ------------------------------------------------------------------------------

TEST(UnifiedDiff, ChangedLinesWithThreeLinesOfContext) {
  std::string ten;
  for (int i = 1; i <= 10; i++) ten += "line " + std::to_string(i) + "\r\n";
  std::string far_apart = ten;
  far_apart.replace(far_apart.find("line 2\r\n"), 8, "LINE 2\r\n");
  far_apart.replace(far_apart.find("line 10\r\n"), 9, "line 10\r\nline 11\r\n");
  struct {
    const char* name;
    std::string a, b, diff;
  } cases[] = {
      {"same", "A\r\nB\r\n", "A\nB\n", ""},
      {"made", "", "PATH=C:\\X;\r\nFILES=20\r\n", "--- a\n+++ b\n@@ -0,0 +1,2 @@\n+PATH=C:\\X;\n+FILES=20\n"},
      {"removed", "ECHO\r\n", "", "--- a\n+++ b\n@@ -1,1 +0,0 @@\n-ECHO\n"},
      {"one changed", "@ECHO OFF\r\npath c:\\dos\r\nPROMPT $P$G\r\n",
       "@ECHO OFF\r\nPATH C:\\DOS;C:\\APP;\r\nPROMPT $P$G\r\nSET APP=C:\\APP\r\n",
       "--- a\n+++ b\n@@ -1,3 +1,4 @@\n @ECHO OFF\n-path c:\\dos\n+PATH C:\\DOS;C:\\APP;\n PROMPT $P$G\n+SET APP=C:\\APP\n"},
      {"two hunks", ten, far_apart,
       "--- a\n+++ b\n@@ -1,5 +1,5 @@\n line 1\n-line 2\n+LINE 2\n line 3\n line 4\n line 5\n"
       "@@ -8,3 +8,4 @@\n line 8\n line 9\n line 10\n+line 11\n"},
  };
  for (const auto& k : cases) EXPECT_EQ(unified_diff("a", "b", k.a, k.b), k.diff) << k.name;
}

struct LogTest : testing::Test {
  temp_dir t;
  std::string c;
  void SetUp() override {
    pc_reset();
    c = t.sub("c");
    machine_add_medium('C', medium{c});
  }
  void TearDown() override { pc_reset(); }
};

TEST_F(LogTest, EventsProgressAndTheStartupFilesThatChanged) {
  // Written before the journal opens, so this is the "before" text of the startup diff. CONFIG.SYS
  // is created only later and is therefore logged as made, not changed.
  write_file(c + "/autoexec.bat", "@ECHO OFF\r\n");
  // The usual check string for CRCs: its CRC-16 with polynomial 1021 and initial value FFFF is
  // 29B1, the figure expected in the log below.
  write_file(c + "/KEEP.TXT", "123456789");
  std::string err;
  ASSERT_TRUE(journal_open(t.path + "/log", &err)) << err;
  EXPECT_EQ(journal_progress(80), "");  // nothing to show before the work is known
  machine_log("answer: groups AB\nwith a line end");
  machine_progress_total(4, 0);
  machine_progress_file("KEEP.TXT");
  machine_log_file("C:\\KEEP.TXT", 9, "verified");
  // This file does not exist on the disk, yet it counts towards progress with the size given: 2 of
  // 4 files and 9 + 3 = 12 bytes.
  machine_log_file("C:\\GONE.TXT", 3, "written");
  EXPECT_EQ(journal_progress(80).substr(0, 36), " [##########----------] 50%  2/4 fil");
  EXPECT_NE(journal_progress(80).find("12 bytes  KEEP.TXT"), std::string::npos) << journal_progress(80);
  // Narrower, whole pieces drop from the end: never half a word.
  journal_disk("Disk 1");
  // The full line has 67 characters. At 66 the disk label goes, leaving 58; at 47 the file name
  // and the byte count go, as the line with bytes needs 48. The long bar with its percentage fits
  // 27 exactly; below that the bar shrinks to ten cells (17 characters), then only " 50%" is left,
  // and at 3 columns nothing.
  const struct {
    int cols;
    const char* shows;
  } widths[] = {
      {80, " [##########----------] 50%  2/4 files, 12 bytes  KEEP.TXT (Disk 1)"},
      {66, " [##########----------] 50%  2/4 files, 12 bytes  KEEP.TXT"},
      {47, " [##########----------] 50%  2/4 files"},
      {27, " [##########----------] 50%"},
      {26, " [#####-----] 50%"},
      {16, " 50%"},
      {3, ""},
  };
  for (const auto& w : widths) EXPECT_EQ(journal_progress(w.cols), w.shows) << w.cols;
  ASSERT_EQ(dos_mkdir("C:\\APP"), 0);
  write_file(c + "/autoexec.bat", "@ECHO OFF\r\nPATH C:\\APP\r\n");
  write_file(c + "/CONFIG.SYS", "FILES=20\r\n");
  try {
    // Ends the emulated machine by throwing, so the test catches the exception to go on and read
    // the finished log.
    machine_exit(1);
  } catch (const machine_exit_error& e) {
    EXPECT_EQ(e.status, 1);
  }
  std::string log = read_file(t.path + "/log");
  std::vector<std::string> l = lines_of(log);
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0].rfind("start: install ", 0), 0u) << l[0];
  EXPECT_TRUE(has_line(log, "answer: groups AB with a line end")) << log;
  EXPECT_TRUE(has_line(log, "progress: 0/4 files, 0 bytes")) << log;
  struct stat st;
  ASSERT_EQ(stat((c + "/KEEP.TXT").c_str(), &st), 0);
  char when[32];
  struct tm tm {};
  // The log gives the file's time in local time, so the expected text is built from the host's
  // modification time in the same way.
  localtime_r(&st.st_mtime, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  EXPECT_TRUE(has_line(log, std::string("file: C:\\KEEP.TXT 9 bytes, CRC 29B1, ") + when +
                                ", verified [1/4 files, 9 bytes]"))
      << log;
  EXPECT_TRUE(has_line(log, "file: C:\\GONE.TXT not found on the disk, written [2/4 files, 12 bytes]")) << log;
  EXPECT_TRUE(has_line(log, "directory: C:\\APP made")) << log;
  EXPECT_NE(log.find("startup: C:\\AUTOEXEC.BAT changed\n--- C:\\AUTOEXEC.BAT (before)\n+++ C:\\AUTOEXEC.BAT "
                     "(after)\n@@ -1,1 +1,2 @@\n @ECHO OFF\n+PATH C:\\APP\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("startup: C:\\CONFIG.SYS made\n"), std::string::npos) << log;
  EXPECT_EQ(l.back(), "exit: status 1");
}

TEST_F(LogTest, TheChangerAndHandsLogTheirChanges) {
  std::string a1 = t.sub("a1"), a2 = t.sub("a2");
  write_file(a2 + "/DISK.ID", "P\r\n1\r\nTwo\r\n");
  machine_add_medium('A', medium{a1});
  machine_add_medium('A', medium{a2});
  machine_set_changer('A');
  std::string err;
  ASSERT_TRUE(journal_open(t.path + "/log", &err)) << err;
  auto ask = [](const char* label) {
    std::string l = label;
    // The label goes in twice: inside the quoted description, which the log repeats, and in the
    // DISK.ID text that the medium must match.
    machine_find_disk('A', "\"" + l + "\" (P 1)", l, {id_is("P\r\n1\r\n" + l + "\r\n")});
  };
  ask("Two");
  ask("Two");  // asked again: nothing new
  ask("Three");
  machine_insert('A', 0);
  machine_protect('A', true);
  journal_close(1);
  std::string log = read_file(t.path + "/log");
  std::vector<std::string> l = lines_of(log);
  // The second request for "Two" adds no line, as that disk is already in and was the last one
  // asked for. Media are numbered from one here, so machine_insert('A', 0) appears as medium 1.
  std::vector<std::string> want = {"disk: A: \"Two\" (P 1) asked for",
                                   "disk: A: medium 2 of 2 (" + a2 + ") put in by the changer",
                                   "disk: A: \"Three\" (P 1) asked for",
                                   "disk: A: no medium of the changer is that disk",
                                   "medium: A: medium 1 put in by hand",
                                   "medium: A: write-protect tab set by hand",
                                   "exit: status 1"};
  // One line more than wanted, for the start line at the top, which the comparison below skips.
  ASSERT_EQ(l.size(), want.size() + 1) << log;
  EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()), want);
}

// With no journal open, the logging calls and even the close must do nothing and must not open
// one.
TEST_F(LogTest, NoLogNoFile) {
  machine_log("nothing");
  machine_log_file("C:\\X", 1, "written");
  journal_close(1);
  EXPECT_FALSE(journal_active());
}

}  // namespace
