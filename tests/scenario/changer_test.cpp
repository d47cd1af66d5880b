// changer_test.cpp - the example product with its disks in automatic
// changers, as directories and as diskette images: installed in batch mode
// without a single disk prompt, onto the hard disk and onto working disks
// made from blank images that mtools reads; the host options' refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "changer_run.h"

namespace {

using namespace changer;

std::string id_of(int n) {
  return "Starlight Writer\r\n1.0\r\nStarlight Writer Working Disk #" + std::to_string(n) + "\r\n";
}

struct changer_install : run {};

TEST_F(changer_install, AllDisksInOneChangerNeedNoPromptAtAll) {
  tmp.sub("c");
  ASSERT_EQ(install({"--drive", "A=" + disks + "/disk2,ro", "--drive", "A=" + disks + "/disk1,ro", "--changer", "A",
                     "--drive", "C=" + at("c")},
                    questions(2, 1) + rest),
            1)
      << out;
  expect_no_disk_prompt();
  expect_tree(at("c"), "C", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAT")), "PATH=C:\\STARLITE;\r\nSET STARLITE=C:\\STARLITE\\\r\n");
}

TEST_F(changer_install, WithoutTheChangerTheDiskIsAskedForAsBefore) {
  tmp.sub("c");
  ASSERT_EQ(install({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--drive",
                     "C=" + at("c")},
                    questions(0, 0) + "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}"),
            1)
      << out;
  EXPECT_TRUE(seen("\"Starlight Writer Disk 2\" version: 1.0 in drive A:"));
  EXPECT_TRUE(seen("place Starlight Writer Disk 1 in drive A:"));  // the closing block's script
  EXPECT_TRUE(seen("Installation complete.  No fatal error detected."));
}

TEST_F(changer_install, DistributionImagesInAChangerInstallTheSameAndStayAsTheyWere) {
  make_images();
  tmp.sub("c");
  std::string one = read_file(at("disk1.img")), two = read_file(at("disk2.img"));
  ASSERT_EQ(one.size(), 1474560u);
  ASSERT_EQ(install({"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img"), "--changer", "A",
                     "--drive", "C=" + at("c")},
                    questions(1, 2) + rest),
            1)
      << out;
  expect_no_disk_prompt();
  expect_tree(at("c"), "C", 'B', 3, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  EXPECT_EQ(read_file(at("disk1.img")), one);
  EXPECT_EQ(read_file(at("disk2.img")), two);  // writable, but only read
}

// The distribution disks as images that mtools makes: disk 1 a DMF diskette
// (1.68 MB, 2 KB clusters, 16 root entries), disk 2 a 2.88 MB one.
TEST_F(changer_install, DmfAndTwoPointEightMegabyteImagesMadeByMtoolsInstallCompletely) {
  tmp.sub("c");
  const struct {
    const char* name;
    const char* mformat;
  } images[] = {{"disk1", "-t 80 -h 2 -s 21 -c 4 -r 1"}, {"disk2", "-f 2880"}};
  for (const auto& i : images) {
    std::string img = at(std::string(i.name) + ".img"), o;
    ASSERT_EQ(sh("mformat -C " + std::string(i.mformat) + " -i '" + img + "' :: && mcopy -m -i '" + img + "' '" +
                     disks + "/" + i.name + "'/* ::",
                 &o),
              0)
        << o;
  }
  ASSERT_EQ(read_file(at("disk1.img")).size(), 1720320u);
  ASSERT_EQ(read_file(at("disk2.img")).size(), 2949120u);
  ASSERT_EQ(install({"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro", "--changer",
                     "A", "--drive", "C=" + at("c")},
                    questions(2, 1) + rest),
            1)
      << out;
  expect_no_disk_prompt();
  expect_tree(at("c"), "C", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
}

struct working_disks : changer_install {
  // Everything onto working disks made from blank images in B:'s changer.
  // Drives A, B and C: Up moves from the default C: to B:, and a 1.44 MB
  // diskette is proposed as a floppy disk.
  void install_onto_images() {
    make_images();
    tmp.sub("c");
    ASSERT_EQ(install({"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro",
                       "--changer", "A", "--drive", "B=" + at("w1.img") + ",new", "--drive",
                       "B=" + at("w2.img") + ",new,size=1440K", "--changer", "B", "--drive", "C=" + at("c")},
                      questions(2, 1, "{Up}") + rest),
              1)
        << out;
  }
};

TEST_F(working_disks, BlankImagesHoldTheFilesAndTheirDiskId) {
  SKIP_WITHOUT("mdir", "mtools");
  install_onto_images();
  expect_no_disk_prompt();
  EXPECT_TRUE(seen("is now installed in B:\\STARLITE\\"));
  for (int n : {1, 2}) {
    std::string img = at("w" + std::to_string(n) + ".img"), listing;
    ASSERT_EQ(sh("mdir -/ -b -i '" + img + "' ::", &listing), 0) << listing;
    std::set<std::string> listed, want = {"::/DISK.ID", "::/STARLITE/"};
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) listed.insert(l);
    for (const entry& e : chosen("W" + std::to_string(n), 'C', 2)) {
      std::string p = "::/STARLITE/" + host_form(e.path);
      want.insert(p);
      for (size_t cut = p.rfind('/'); cut > 11; cut = p.rfind('/', cut - 1)) want.insert(p.substr(0, cut + 1));
    }
    EXPECT_EQ(listed, want) << img;
    std::string id;
    ASSERT_EQ(sh("mtype -i '" + img + "' ::DISK.ID", &id), 0);
    EXPECT_EQ(id, id_of(n));
    // Every file with its bytes and date, as mtools copies it out.
    std::string outdir = tmp.sub("out" + std::to_string(n));
    ASSERT_EQ(sh("mcopy -s -m -n -i '" + img + "' '::*' '" + outdir + "/'", &listing), 0) << listing;
    expect_tree(outdir, "W" + std::to_string(n), 'C', 2, "STARLITE", {"DISK.ID"});
  }
  expect_tree(at("c"), "none", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});  // only the start-up files
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAT")), "PATH=B:\\STARLITE;\r\nSET STARLITE=B:\\STARLITE\\\r\n");
}

// A DISK.ID whose label line lacks its line end is no working disk to the
// installer's check, so the changer, asking that check, passes it over for
// the blank disks and leaves it as it was.
TEST_F(changer_install, AWorkingDiskTheCheckRefusesIsNotPutIn) {
  tmp.sub("c");
  const std::string cut = "Starlight Writer\r\n1.0\r\nStarlight Writer Working Disk #1";
  write_file(tmp.sub("b1") + "/DISK.ID", cut);
  tmp.sub("b2");
  tmp.sub("b3");
  ASSERT_EQ(install({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
                     "--drive", "B=" + at("b1") + ",size=1440K", "--drive", "B=" + at("b2") + ",size=1440K",
                     "--drive", "B=" + at("b3") + ",size=1440K", "--changer", "B", "--drive", "C=" + at("c")},
                    questions(2, 1, "{Up}") + rest),
            1)
      << out;
  expect_no_disk_prompt();
  EXPECT_EQ(read_file(at("b1/DISK.ID")), cut);
  EXPECT_EQ(read_file(at("b2/DISK.ID")), id_of(1));
  EXPECT_EQ(read_file(at("b3/DISK.ID")), id_of(2));
}

// A new DMF or 2.88 MB working disk holds the whole product (larger than
// 1.44 MB, it takes the hard disk's layout), and mtools reads it back.
TEST_F(working_disks, NewDmfAndTwoPointEightMegabyteWorkingDisksHoldTheProduct) {
  make_images();
  for (const char* size : {"1680K", "2880K"}) {
    SCOPED_TRACE(size);
    std::string c = tmp.sub(std::string("c") + size), img = at(std::string("w") + size + ".img"), listing;
    // Up from C: to B:, and Down to "Floppy Disk": more than 1.44 MB is
    // proposed as a hard disk.
    std::string keys = "{Enter}{Enter}{Down}{Down}{Enter}{Down}{Enter}{Up}{Enter}{Down}{Enter}{Enter}";
    ASSERT_EQ(install({"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro",
                       "--changer", "A", "--drive", "B=" + img + ",new,size=" + size, "--drive", "C=" + c},
                      keys + rest, size),
              1)
        << out;
    expect_no_disk_prompt();
    EXPECT_TRUE(seen("is now installed in B:\\STARLITE\\"));
    std::string id;
    ASSERT_EQ(sh("mtype -i '" + img + "' ::DISK.ID", &id), 0) << id;
    EXPECT_EQ(id, id_of(1));
    std::string outdir = tmp.sub(std::string("out") + size);
    ASSERT_EQ(sh("mcopy -s -m -n -i '" + img + "' '::*' '" + outdir + "/'", &listing), 0) << listing;
    expect_tree(outdir, "C", 'C', 2, "STARLITE", {"DISK.ID"});
  }
}

TEST_F(working_disks, DosboxMountsTheImages) {
  std::string dosbox;
  for (const char* d : {"/usr/bin/dosbox", "/usr/local/bin/dosbox", "/usr/games/dosbox"})
    if (host_exists(d)) dosbox = d;
  if (dosbox.empty()) GTEST_SKIP() << missing_tool("dosbox");
  install_onto_images();
  std::string c = tmp.sub("dosbox-c"), home = tmp.sub("dosbox-home");
  write_file(at("dosbox.conf"), "[autoexec]\nmount c \"" + c + "\"\nimgmount a \"" + at("w2.img") +
                                    "\" -t floppy\ndir a:\\STARLITE\\FONTS > c:\\OUT.TXT\n"
                                    "type a:\\DISK.ID >> c:\\OUT.TXT\nexit\n");
  std::string o;
  EXPECT_EQ(sh("HOME='" + home + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" + dosbox +
                   "' -conf '" + at("dosbox.conf") + "'",
               &o),
            0)
      << o;
  std::string listing = read_file(c + "/OUT.TXT");
  for (const char* want : {"ROMAN    FNT              8,504", "SANS     FNT              8,503", "1992 12:00",
                           "Starlight Writer\r\n1.0\r\nStarlight Writer Working Disk #2\r\n"})
    EXPECT_NE(listing.find(want), std::string::npos) << want << "\n" << listing;
}

TEST_F(changer_install, BadChangerImageLogAndRecordOptionsEndBeforeTheScreen) {
  make_images();
  tmp.sub("c");
  write_file(at("junk.img"), std::string(5000, 'j'));
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--changer", "Q"}, "--changer Q: drive Q: is not mapped"},
      {{"--changer", "AB"}, "--changer AB: expected a drive letter"},
      {{"--drive", "B=" + at("disk1.img") + ",new"}, "already exists"},
      {{"--drive", "B=" + at("x.img") + ",new,size=1000K"}, "360K, 720K, 1200K, 1440K, 1680K or 2880K"},
      {{"--drive", "B=" + at("junk.img")}, "junk.img"},
      {{"--drive", "B=" + at("disk1.img") + ",size=720K"}, "not the size given"},
      {{"--drive", "B=" + at("none.img")}, "no such directory or image file"},
      {{"--drive", "B=" + at("disk1.img"), "--drive", "B=" + at("disk1.img")}, "given twice"},
      {{"--log", at("no/such/dir/log")}, "cannot write the log"},
      {{"--record", at("no/such/dir/rec")}, "cannot write the record"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {"--drive", "A=" + disks + "/disk1", "--drive", "C=" + at("c")};
    args.insert(args.end(), k.args.begin(), k.args.end());
    args.insert(args.end(), {"--keys", "/dev/null"});
    EXPECT_EQ(run_install(args, &out, tmp.path), 2) << k.says;
    EXPECT_NE(out.find(k.says), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
    EXPECT_EQ(out.find("INSTALL - Installation Utility"), std::string::npos) << out;
  }
  EXPECT_FALSE(host_exists(at("x.img")));
}

}  // namespace

namespace {

// A drive given two disks changes them itself; a key file that changes
// them by hand, or --no-changer, keeps every request on the screen; a
// --changer asked for, or {changer A}, stays on whatever the key file does.
TEST_F(changer_install, TheDefaultChangerAndTheKeyFilesThatChangeDisksByHand) {
  const std::string hand = "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}";
  struct { std::vector<std::string> options; std::string keys; bool prompts; } cases[] = {
      {{}, questions(0, 0) + rest, false},
      {{"--no-changer", "A"}, questions(0, 0) + hand, true},
      {{}, questions(0, 0) + hand, true},
      {{"--changer", "A"}, questions(0, 0) + "{insert A 1}" + rest, false},
      {{}, "{changer A}" + questions(0, 0) + "{eject A}" + rest, false},
  };
  for (const auto& k : cases) {
    std::filesystem::remove_all(at("c"));
    tmp.sub("c");
    std::vector<std::string> args = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro",
                                     "--drive", "C=" + at("c"), "--log", at("log"), "--exit-status"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    ASSERT_EQ(install(args, k.keys), 0) << k.keys << out;
    EXPECT_EQ(seen("\"Starlight Writer Disk 2\" version: 1.0 in drive A:"), k.prompts) << k.keys;
    EXPECT_EQ(read_file(at("log")).find("put in by the changer") != std::string::npos, !k.prompts) << k.keys;
    expect_tree(at("c"), "C", 'A', 1, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  }
}

// Esc at the last notice ends a complete installation as complete.
TEST_F(changer_install, EscAtTheFinalNoticeEndsTheRunComplete) {
  tmp.sub("c");
  ASSERT_EQ(install({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--drive",
                     "C=" + at("c"), "--log", at("log"), "--exit-status"},
                    questions(0, 0) + "{Enter}{Enter}{Enter}{Esc}"),
            0)
      << out;
  EXPECT_FALSE(seen("Installation aborted"));
  std::string log = read_file(at("log"));
  EXPECT_NE(log.find("\nend: installation complete\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nend: "), log.rfind("\nend: ")) << log;
}

std::string bin_line(const std::string& line) {
  std::string b = INSTALL_BIN;
  return b.substr(b.rfind('/') + 1) + ": " + line + "\n";
}

// Where no key can help, the end says what the drives were and how to
// give the missing one.
TEST_F(changer_install, TheEndNamesTheDrivesAndTheOneMissing) {
  tmp.sub("c");
  tmp.sub("empty");
  tmp.sub("b1");
  tmp.sub("b2");
  struct { std::vector<std::string> args; std::string keys; std::string line; } cases[] = {
      {{"--drive", "C=" + at("c")}, "{Esc}",
       "C: was " + at("c") + "; no INSTALL.DAT was found there (give the first diskette's directory with --drive A=DIR)"},
      {{"--drive", "A=" + disks + "/disk1", "--drive", "A=" + disks + "/disk2", "--drive", "B=" + at("b1") + ",size=1440K",
        "--drive", "B=" + at("b2") + ",size=1440K"},
       "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}",
       "A: was " + disks + "/disk1 and " + disks + "/disk2, B: was " + at("b1") + " and " + at("b2") +
           "; the boot disk (C:\\COMMAND.COM) and its AUTOEXEC.BAT and CONFIG.SYS are on C:, which was not given: "
           "give a hard disk with --drive C=DIR"},
      {{"--drive", "A=" + at("empty"), "--drive", "B=" + at("b1")}, "{Esc}", ""},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(install(k.args, k.keys), 1) << out;
    std::string tail = out.substr(out.rfind("Returning to Operating System...\n") + 33);
    EXPECT_EQ(tail, k.line.empty() ? "" : bin_line(k.line)) << out;
  }
}

}  // namespace
