// copy_test.cpp - reading into the RAM buffer: pieces of large files, empty
// files, the CRC check, Esc during reading, when the buffer is written out,
// working-disk labels, and the read-back check.
#include <cstdlib>

#include "expand/fileops.h"
#include "pass_fixture.h"
#include "fault.h"

namespace {

// Counts overlapping matches too, because each search starts one character after the last hit:
// "aa" is found twice in "aaa".
size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

struct copy_test : pass_test {};

TEST_F(copy_test, FileOfMoreThanTwiceTheBufferIsWrittenInPieces) {
  // Input and output on different drives, then on the same drive: the same bytes.
  for (char out : {'C', 'A'}) {
    SCOPED_TRACE(out);
    start(10000);  // a buffer of 9000 bytes
    // The number of pieces depends on this size: 25,000 bytes need more than two fillings of
    // 9,000.
    ASSERT_EQ(ram.end - ram.start, 9000);
    p.out_drive = out;
    disk_id('A', "D1");
    std::string data = pattern(25000);
    put('A', "BIG.DAT", data);
    disk_rec* d = disk("D1");
    file_rec* f = file(d, "BIG.DAT", FR_CHECK_CRC);
    // One CRC for the whole file, although it arrives in pieces: the value has to be carried from
    // one piece to the next. Both fields get it because the file is installed as it is stored.
    f->crc = f->stored_crc = crc_of(data);
    copy(&p, d, f);
    EXPECT_EQ(get(out, "APP/BIG.DAT"), data);
    std::string screen = screen_text();
    EXPECT_EQ(count_of(screen, "       Writing: " + std::string(1, out) + ":\\APP\\BIG.DAT"), 1u) << screen;
    EXPECT_TRUE(contains(screen, "       Reading: A:\\BIG.DAT"));
    EXPECT_TRUE(contains(screen, "     Verifying: BIG.DAT"));
    EXPECT_FALSE(contains(screen, "Appending")) << "a piece is added silently";
  }
}

// Where the reads and writes of a file larger than the 64,000-byte buffer
// start: a damaged read marks the first byte it brought in; a write that
// fails, answered Abort, leaves the file as the writes before it made it.
TEST_F(copy_test, ReadsOf61440AndWritesOf30720Bytes) {
  const std::string data = pattern(150000);
  auto install = [&](fault_class c, unsigned n, fault_kind k) {
    start(71110);  // the largest buffer: 64,000 bytes
    disk_id('A', "D1");
    put('A', "BIG.DAT", data);
    disk_rec* d = disk("D1");
    file_rec* f = file(d, "BIG.DAT");
    // n counts from 1 and is added to the operations already done, so the reads and writes that
    // set up the disk do not shift it.
    fault_add(c, fault_count(c) + n, k);
    try {
      // A fault may end the installation with machine_exit_error. That is swallowed, because the
      // result looked at is the output file left behind.
      copy(&p, d, f);
    } catch (const machine_exit_error&) {
    }
  };
  // The comma restarts the machine before the buffer is measured. The inner parentheses keep the
  // macro from taking the comma as a separator between its arguments.
  ASSERT_EQ((start(71110), ram.end - ram.start), 64000);
  std::vector<size_t> read_starts;
  // Damages the first read, then the second, and so on. 60 is more than the copy needs: once n is
  // past the last read the output is perfect and adds no entry.
  for (unsigned n = 1; n <= 60; n++) {
    install(fault_class::read, n, fault_kind::corrupt);
    if (!has('C', "APP/BIG.DAT")) continue;  // a read of DISK.ID
    std::string out = get('C', "APP/BIG.DAT");
    ASSERT_EQ(out.size(), data.size());
    // The data before the damaged read is intact, so the first byte that differs is where that
    // read began.
    size_t at = 0;
    while (at < out.size() && out[at] == data[at]) at++;
    if (at < out.size()) read_starts.push_back(at);
  }
  // Two full reads of 61,440 bytes reach 122,880, and a third brings in the remaining 27,120. The
  // comparison also demands that each start appears once and in order.
  EXPECT_EQ(read_starts, (std::vector<size_t>{0, 61440, 122880}));
  std::vector<size_t> written;
  // With write n failing, the file holds what writes 1 to n-1 put there: for n = 4 that is 3 *
  // 30,720 = 92,160 bytes. The copy makes five writes, so for n = 6 nothing fails and the file is
  // complete.
  for (unsigned n = 1; n <= 6; n++) {
    install(fault_class::write, n, fault_kind::fail);
    written.push_back(has('C', "APP/BIG.DAT") ? get('C', "APP/BIG.DAT").size() : 0);
  }
  // Each 61,440-byte piece in two chunks, the last 27,120 bytes in one write.
  EXPECT_EQ(written, (std::vector<size_t>{0, 30720, 61440, 92160, 122880, 150000}));
  // Looks at the output of the last round, the one without a failed write.
  EXPECT_EQ(get('C', "APP/BIG.DAT"), data);
}

// Between pieces the output file stays open, unless it is on the input
// drive, where the disk may have to change: then it is closed after each
// piece and opened again for the next.
TEST_F(copy_test, OutputOnTheInputDriveIsClosedBetweenPieces) {
  const std::string data = pattern(25000);
  unsigned opens[2], closes[2];
  int i = 0;
  for (char out : {'C', 'A'}) {
    SCOPED_TRACE(out);
    start(10000);  // a buffer of 9000 bytes: pieces of 8,990, 8,990 and 7,020 bytes
    p.out_drive = out;
    disk_id('A', "D1");
    put('A', "BIG.DAT", data);
    disk_rec* d = disk("D1");
    file_rec* f = file(d, "BIG.DAT");
    copy(&p, d, f);
    EXPECT_EQ(get(out, "APP/BIG.DAT"), data);
    // These totals include the opens and closes of the set-up and of DISK.ID. Both rounds have
    // those in common, so the difference is tested and not the totals.
    opens[i] = fault_count(fault_class::open);
    closes[i++] = fault_count(fault_class::close);
  }
  // Three pieces have two gaps between them, and each gap costs one more close and one more open
  // on the shared drive.
  EXPECT_EQ(opens[1] - opens[0], 2u) << "reopened for the second and third pieces";
  EXPECT_EQ(closes[1] - closes[0], 2u);
}

TEST_F(copy_test, EmptyFileIsQueuedAndCreatedEmpty) {
  disk_id('A', "D1");
  put('A', "EMPTY", "");
  // Old contents make the case strict: a writer that passed over entries of zero bytes would leave
  // this text in place.
  put('C', "APP/EMPTY", "old contents");
  disk_rec* d = disk("D1");
  file_rec* f = file(d, "EMPTY");
  copy(&p, d, f);
  EXPECT_TRUE(has('C', "APP/EMPTY"));
  EXPECT_EQ(get('C', "APP/EMPTY"), "");
  EXPECT_TRUE(contains(screen_text(), "       Writing: C:\\APP\\EMPTY"));
}

TEST_F(copy_test, DamagedFileIsFatal) {
  disk_id('A', "D1");
  put('A', "X.TXT", "the data");
  disk_rec* d = disk("D1");
  file_rec* f = file(d, "X.TXT", FR_CHECK_CRC);
  // The data is good and the expected value is off by one bit, which to the check is the same as a
  // damaged file. The cast is needed because ^ yields an int.
  f->crc = f->stored_crc = uint16_t(crc_of("the data") ^ 1);
  EXPECT_EQ(ends([&] { copy(&p, d, f); }), fatal_msg("The file X.TXT has been damaged"));
}

TEST_F(copy_test, MemberRunningPastTheEndOfItsLibraryIsDamaged) {
  disk_id('A', "D1");
  // The header promises 10 bytes and just the 5 of "short" follow. The flags passed below ask for
  // no CRC check, so the shortfall has to be noticed by the read itself.
  std::string h = header(0, 10, 10, 0, 0, 1, "A.TXT");
  put('A', "DATA.LIF", h + "short");
  disk_rec* d = disk("D1");
  file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
  file_rec* m = file(d, "A.TXT", KIND_MEMBER, "", lib);
  // The library record is copied before its member, the order in which the disk's chain is worked
  // through.
  copy(&p, d, lib);
  EXPECT_EQ(ends([&] { copy(&p, d, m); }), fatal_msg("The file A.TXT has been damaged"));
}

TEST_F(copy_test, EscDuringReadingAnsweredNoGoesOnAndYesAborts) {
  struct {
    std::string answer;
    bool goes_on;
  } cases[] = {{"n", true}, {"y", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    start();
    disk_id('A', "D1");
    std::string data = pattern(70000);
    put('A', "BIG.DAT", data);
    disk_rec* d = disk("D1");
    file_rec* f = file(d, "BIG.DAT");
    // Esc is there when the program polls for a key while it reads. The answer given below is for
    // the question that Esc brings up.
    polls = "{Esc}";
    give({c.answer});
    if (c.goes_on) {
      copy(&p, d, f);
      EXPECT_EQ(get('C', "APP/BIG.DAT"), data) << "reading resumed where it stopped";
      ASSERT_FALSE(waits.empty());
      EXPECT_EQ(waits[0], "Abort the installation (Y/N)?\n");
    } else {
      EXPECT_EQ(ends([&] { copy(&p, d, f); }), aborted);
      EXPECT_EQ(waits.at(0), "Abort the installation (Y/N)?\n");
    }
  }
}

TEST_F(copy_test, HardDiskBufferIsWrittenAtTheEndOfTheDisk) {
  disk_id('A', "D1");
  put('A', "ONE", "1");
  put('A', "TWO", "2");
  put('A', "DATA.LIF", stored_member("M1", "m1") + stored_member("M2", "m2"));
  put('A', "LAST", "3");
  disk_rec* d = disk("D1");
  // The chain is ONE, DATA.LIF with M1 and M2, TWO, EMPTYLIB. The calls below follow that order,
  // and the buffer has to be written out twice: after M2, the last member of its library, and
  // after TWO, since EMPTYLIB has nothing left to install.
  file_rec* one = file(d, "ONE");
  file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
  file_rec* m1 = file(d, "M1", KIND_MEMBER, "", lib);
  file_rec* m2 = file(d, "M2", KIND_MEMBER, "", lib);
  file_rec* two = file(d, "TWO");
  file(d, "EMPTYLIB", KIND_LIBRARY);  // a library whose members were all left out
  copy(&p, d, one);
  copy(&p, d, lib);
  copy(&p, d, m1);
  EXPECT_FALSE(has('C', "APP/ONE")) << "the buffer is not yet nearly full";
  copy(&p, d, m2);
  EXPECT_EQ(get('C', "APP/ONE"), "1") << "written after the last member of a library";
  EXPECT_EQ(get('C', "APP/M2"), "m2");
  copy(&p, d, two);
  EXPECT_EQ(get('C', "APP/TWO"), "2") << "only a library without members follows it";
  EXPECT_TRUE(contains(screen_text(), "       Reading: Library File --> M1"));
}

TEST_F(copy_test, VerifyWithoutCrcReadsEveryFileBack) {
  p.flags |= PF_VERIFY;
  disk_id('A', "D1");
  put('A', "A.TXT", "alpha");
  disk_rec* d = disk("D1");
  file_rec* f = file(d, "A.TXT");
  copy(&p, d, f);
  std::string screen = screen_text();
  // The first line names the input file, the second the output path: without a CRC to compare
  // with, the data is still read back from C:.
  EXPECT_TRUE(contains(screen, "     Verifying: A.TXT")) << screen;
  EXPECT_TRUE(contains(screen, "     Verifying: C:\\APP\\A.TXT")) << screen;
  EXPECT_TRUE(waits.empty());
}

TEST_F(copy_test, ChangeOfWorkingDiskWritesOutTheBuffer) {
  p.flags |= PF_REMOVABLE;
  p.out_drive = 'B';
  // Two diskettes for B:, W1 as number 0 and W2 as number 1. The first copy() finds W1 in the
  // drive, and machine_insert('B', 1) below changes to W2.
  machine_add_medium('B', medium{tmp.sub("W1"), 1440 * 1024});
  machine_add_medium('B', medium{tmp.sub("W2"), 1440 * 1024});
  disk_id('A', "D1");
  put('A', "ONE", "1");
  put('A', "TWO", "2");
  disk_rec* d = disk("D1");
  file_rec* one = file(d, "ONE");
  one->out_label = keep("W1");
  file_rec* two = file(d, "TWO");
  two->out_label = keep("W2");
  copy(&p, d, one);
  // ONE is still in the buffer. It belongs on W1, so it has to be written before the user is asked
  // for W2, or it would land on the wrong disk.
  EXPECT_FALSE(host_exists(tmp.path + "/W1/APP/ONE"));
  // The function runs when the answer is taken, as if the user changed the disk and then pressed a
  // key.
  give("x", [] { machine_insert('B', 1); });
  copy(&p, d, two);
  EXPECT_EQ(read_file(tmp.path + "/W1/APP/ONE"), "1");
  EXPECT_EQ(read_file(tmp.path + "/W1/DISK.ID"), "Prod\r\n1.0\r\nW1\r\n");
  EXPECT_EQ(read_file(tmp.path + "/W2/APP/TWO"), "2");
  EXPECT_EQ(read_file(tmp.path + "/W2/DISK.ID"), "Prod\r\n1.0\r\nW2\r\n");
  // One wait in all: W1 was accepted without a question, and just the change to W2 needed one.
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(contains(waits[0], "formatted disk \"W2\".")) << waits[0];
}

TEST_F(copy_test, WorkingDiskLabelsHaveALimit) {
  p.flags |= PF_REMOVABLE;
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  // ONE is not on the input disk, so this message also shows that the label is refused before the
  // missing file is noticed.
  file_rec* f = file(d, "ONE");
  f->out_label = keep(std::string(100, 'W'));
  EXPECT_EQ(ends([&] { copy(&p, d, f); }), fatal_msg("Label exceeds maximum length of 99 bytes: copy"));
}

struct crc_ok_test : pass_test {
  // Writes the bytes to C:\F and runs crc_ok over them.
  void check(file_rec* e, const std::string& bytes) {
    put('C', "F", bytes);
    int h = dos_open("C:\\F", DOS_RDONLY);
    ASSERT_GE(h, 0);
    crc_ok(e, h);
    // A seek by 0 from the current position moves nothing and returns where the handle stands.
    // Since crc_ok has read the file, 0 means that it went back to where it started.
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR), 0) << "the position is given back";
    dos_close(h);
  }
};

TEST_F(crc_ok_test, NoExpectedValueOnlyProvesTheFileReads) {
  // Without FR_CHECK_CRC there is nothing to compare with, so the CRC that was computed is stored
  // in both fields of the record.
  file_rec e{};
  e.name = keep("F");
  e.stored_size = 5;
  check(&e, "hello");
  EXPECT_EQ(e.crc, crc_of("hello"));
  EXPECT_EQ(e.stored_crc, crc_of("hello"));
  EXPECT_TRUE(waits.empty());
}

TEST_F(crc_ok_test, ExpandedFileIsCheckedAsInstalled) {
  // size bytes against crc: the stored form's figures describe another file.
  std::string text = pattern(12000);
  file_rec e{};
  e.name = keep("F");
  e.flags = uint8_t(KIND_MEMBER) | FR_CHECK_CRC | FR_DECOMPRESS;
  // FR_DECOMPRESS makes size and crc the pair that counts. Checked against the stored pair
  // instead, 12,000 bytes would be held against a size of 4 and the question about a damaged file
  // would appear.
  e.size = uint32_t(text.size());
  e.crc = crc_of(text);
  e.stored_size = 4;
  e.stored_crc = crc_of(stream_A);
  check(&e, text);
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(e.flags & FR_SKIPPED);
}

TEST_F(crc_ok_test, NearTheEndOfTheBufferItReadsThroughItsOwn) {
  std::string text = pattern(12000);
  file_rec e{};
  e.name = keep("F");
  e.flags = FR_CHECK_CRC;
  e.stored_size = uint32_t(text.size());
  e.crc = e.stored_crc = crc_of(text);
  std::string tail(ram.end - 100, ram.end);
  // Leaves 100 bytes free for a file of 12,000. Those last bytes are saved above and compared
  // after the check, because a read into this space would change them.
  ram.next = ram.end - 100;
  check(&e, text);
  EXPECT_EQ(std::string(ram.end - 100, ram.end), tail) << "the buffer's last bytes untouched";
  EXPECT_TRUE(waits.empty());
}

TEST_F(crc_ok_test, MismatchAsksToSkip) {
  struct {
    std::string answer;
    bool skipped;
  } cases[] = {{"y", true}, {"n", false}, {"{Esc}", false}};
  const std::string question =
      "File damage has been detected.  You may either skip this file and\n"
      "attempt to install the remaining files or abort the installation.\n\n"
      "Do you wish to skip this file (Y/N)?\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    start();
    file_rec e{};
    e.name = keep("GOOD.TXT");
    e.flags = FR_CHECK_CRC;
    // "bad!" has four bytes like "good", so the size agrees and the CRC alone gives the damage
    // away.
    e.stored_size = 4;
    e.crc = e.stored_crc = crc_of("good");
    give({c.answer});
    if (c.skipped) {
      check(&e, "bad!");
      EXPECT_TRUE(e.flags & FR_SKIPPED);
      EXPECT_TRUE(contains(screen_text(), "      Skipping: GOOD.TXT"));
      EXPECT_EQ(waits.at(0), question);
    } else {
      // Both n and Esc end the installation: y is the one answer here that lets it go on.
      EXPECT_EQ(ends([&] { check(&e, "bad!"); }), aborted);
      EXPECT_EQ(waits.at(0), question);
    }
  }
}

}  // namespace
