// writer_test.cpp - the output writer: expansion through TEMP.$$$, dates,
// verification, Esc during a flush, and full output disks.
#include "expand/fileops.h"

#include "../install/pass_fixture.h"

namespace {

// Runs copy() on files of input disk D1 in A: and checks what arrives below C:\APP, the lines on
// the screen and the messages that waited for a key. d is the record of that disk, made by
// prepare(). A test that calls start() again must call prepare() after it, so that the disk label
// and d belong to the new machine.
struct writer_test : pass_test {
  disk_rec* d = nullptr;
  void SetUp() override {
    pass_test::SetUp();
    prepare();
  }
  void prepare() {
    disk_id('A', "D1");
    d = disk("D1");
  }
  // The DOS date and time of an output file.
  uint32_t stamp(const std::string& dos_path) {
    int h = dos_open(dos_path.c_str(), DOS_RDONLY);
    // Not ASSERT_GE: its bare return does not compile in a function that returns a value.
    EXPECT_GE(h, 0);
    uint32_t t = get_ftime(h);
    dos_close(h);
    return t;
  }
};

TEST(lzw_helper, WorkedExamples) {
  EXPECT_EQ(lzw("A"), stream_A);
  EXPECT_EQ(lzw(""), stream_empty);
  // The length is given because the stream begins with a zero byte: built from the pointer alone,
  // the string would end there and be empty.
  EXPECT_EQ(lzw("ABABABA"), std::string("\x00\x83\x08\x11\x48\x30\x20", 7));
}

TEST_F(writer_test, CompressedFileIsExpandedWithItsDate) {
  std::string text = pattern(3000, 7) + std::string(20000, 'z');
  put('A', "Z.TXT", packed_member("Z.TXT", lzw(text), text, 0x2A216000));
  // A leftover work file. Its text must not show up in Z.TXT, and no TEMP.$$$ may remain after the
  // copy.
  put('C', "APP/TEMP.$$$", "stale");
  file_rec* f = file(d, "Z.TXT", FR_DECOMPRESS);
  copy(&p, d, f);
  EXPECT_EQ(get('C', "APP/Z.TXT"), text);
  EXPECT_FALSE(has('C', "APP/TEMP.$$$"));
  EXPECT_EQ(stamp("C:\\APP\\Z.TXT"), 0x2A216000u);
  std::string screen = screen_text();
  EXPECT_TRUE(contains(screen, "       Writing: C:\\APP\\Z.TXT")) << screen;
  EXPECT_TRUE(contains(screen, " Decompressing: C:\\APP\\Z.TXT")) << screen;
}

TEST_F(writer_test, PlainFileCarriesItsDate) {
  put('A', "P.TXT", "plain");
  int h = dos_open("A:\\P.TXT", DOS_RDWR);
  // The first value is the upper half of the 32-bit stamp, the second the lower: 0x1C45 and 0x5A3C
  // are read back below as 0x1C455A3C.
  ASSERT_EQ(dos_setftime(h, 0x1C45, 0x5A3C), 0);
  dos_close(h);
  // The test does not make APP\DOC itself, so copy() has to create it.
  file_rec* f = file(d, "P.TXT", 0, "DOC\\Q.TXT");
  copy(&p, d, f);
  EXPECT_EQ(get('C', "APP/DOC/Q.TXT"), "plain");
  EXPECT_EQ(stamp("C:\\APP\\DOC\\Q.TXT"), 0x1C455A3Cu);
}

TEST_F(writer_test, CompressedAppendAddsToAnExistingFile) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    start();
    prepare();
    std::string name = exists ? "OLD.TXT" : "NEW.TXT";
    if (exists) put('C', "APP/" + name, "old;");
    put('A', name, packed_member(name, stream_A, "A"));
    // stream_A expands to one byte, so "old;" becomes "old;A". With no old file, the append has to
    // create one that holds just "A".
    file_rec* f = file(d, name, FR_DECOMPRESS | FR_APPEND);
    copy(&p, d, f);
    EXPECT_EQ(get('C', "APP/" + name), exists ? "old;A" : "A");
  }
}

TEST_F(writer_test, DamagedCompressedMemberIsFatal) {
  // The CRC of the stored bytes is right and that of the expanded text is off by one bit. The
  // damage therefore shows only after expansion, when TEMP.$$$ already exists.
  std::string h = header(0, 4, 1, crc_of(stream_A), uint16_t(crc_of("A") ^ 0x100), 2, "Z.TXT");
  put('A', "Z.TXT", h + stream_A);
  file_rec* f = file(d, "Z.TXT", FR_DECOMPRESS);
  EXPECT_EQ(ends([&] { copy(&p, d, f); }), fatal_msg("Decompressed output file is corrupted"));
  EXPECT_TRUE(has('C', "APP/TEMP.$$$")) << "left on the disk";
}

TEST_F(writer_test, VerificationOfExpandedAndAppendedFiles) {
  p.flags |= PF_VERIFY;
  std::string text = pattern(9000, 3);
  put('A', "Z.TXT", packed_member("Z.TXT", lzw(text), text));
  put('A', "ADD.TXT", "added");
  put('C', "APP/ADD.TXT", "already here;");
  file(d, "Z.TXT", FR_DECOMPRESS);
  file_rec* add = file(d, "ADD.TXT", FR_APPEND | FR_CHECK_CRC);
  // The CRC covers just the five added bytes. Taken over the whole output file, with "already
  // here;" in front, it would not match, so the check must leave the old text out.
  add->crc = add->stored_crc = crc_of("added");
  try {
    copy(&p, d, d->files);
    copy(&p, d, add);
  } catch (const machine_exit_error&) {
    ADD_FAILURE() << all_waits();
  }
  EXPECT_TRUE(waits.empty()) << all_waits();
  EXPECT_EQ(get('C', "APP/Z.TXT"), text);
  EXPECT_EQ(get('C', "APP/ADD.TXT"), "already here;added");
  EXPECT_TRUE(contains(screen_text(), "     Verifying: C:\\APP\\Z.TXT"));
}

TEST_F(writer_test, EscDuringFlushAnsweredNoGoesOnAndYesAborts) {
  for (const char* reply : {"n", "y"}) {
    SCOPED_TRACE(reply);
    start();
    prepare();
    std::string data = pattern(50000);
    put('A', "BIG.DAT", data);
    disk_rec* d2 = d;
    file_rec* f = file(d2, "BIG.DAT");
    // The key arrives while the buffer is written: the reads poll before it.
    int polls_left = 0;
    front_end fe;
    // Replaces the front end in use until now, so it has to record the waits and hand out the
    // answers itself.
    fe.wait_key = [this] {
      record();
      if (answers.empty()) return false;
      answer a = answers.front();
      answers.pop_front();
      type_keys(a.keys);
      return true;
    };
    fe.poll_key = [&polls_left] {
      // The count starts at 0 and Esc is typed at the second poll. Typed at the first, it would
      // interrupt the reading instead.
      if (++polls_left == 2) type_keys("{Esc}");
    };
    machine_set_front_end(fe);
    give({reply});
    if (std::string(reply) == "n") {
      copy(&p, d2, f);
      EXPECT_EQ(get('C', "APP/BIG.DAT"), data);
      EXPECT_EQ(waits.at(0), "Abort the installation (Y/N)?\n");
    } else {
      EXPECT_EQ(ends([&] { copy(&p, d2, f); }), aborted);
    }
  }
}

TEST_F(writer_test, FullDiskIsReportedAndOnlyThatFileIsPartial) {
  start(0, 64 * 1024);
  prepare();
  put('A', "FIRST", "first file");
  // More than the 65,536 bytes the output disk was made with, so the write must run out of room
  // part of the way.
  put('A', "BIG.DAT", pattern(100000));
  put('A', "THIRD", "third");
  file(d, "FIRST");
  file(d, "BIG.DAT");
  file(d, "THIRD");
  give({"{Esc}", "x"});
  std::string last = ends([&] {
    for (file_rec* f = d->files; f; f = f->next) copy(&p, d, f);
  });
  EXPECT_EQ(last, aborted);
  ASSERT_GE(waits.size(), 2u);
  // Measured after the abort, yet it must equal the figure in the message: the partial file stays
  // and nothing more is written to C: after the failure.
  std::string free_now = std::to_string(disk_free('C'));
  EXPECT_EQ(waits[0], "The ouput disk C: only has " + free_now + " bytes free\nUnable to write file\n"
                      "Press the [Esc] key...\n");
  EXPECT_EQ(get('C', "APP/FIRST"), "first file");
  EXPECT_TRUE(has('C', "APP/BIG.DAT"));
  EXPECT_LT(get('C', "APP/BIG.DAT").size(), 100000u);
  EXPECT_FALSE(has('C', "APP/THIRD"));
}

TEST_F(writer_test, FullDiskDuringExpansion) {
  start(0, 64 * 1024);
  prepare();
  std::string text(200000, 'A');
  std::string stream = lzw(text);
  // The stream alone fits on the disk several times over. It is the 200,000 expanded bytes that
  // exceed the 65,536 available.
  ASSERT_LT(stream.size(), 8000u);
  put('A', "Z.TXT", packed_member("Z.TXT", stream, text));
  file_rec* f = file(d, "Z.TXT", FR_DECOMPRESS);
  give({"{Esc}", "x"});
  EXPECT_EQ(ends([&] { copy(&p, d, f); }), aborted);
  ASSERT_GE(waits.size(), 2u);
  std::string free_now = std::to_string(disk_free('C'));
  EXPECT_EQ(waits[0], "The ouput disk C: only has " + free_now +
                          " bytes free\nUnable to write decompressed output file\nPress the [Esc] key...\n");
}

}  // namespace
