// options_test.cpp - the host options and the machine they build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "dos.h"
#include "machine.h"
#include "options.h"

namespace {

// Both spellings, "--name value" and "--name=value", feed the same fields, and each --drive
// appends an entry in command-line order. A repeated letter is kept as a further entry rather than
// replacing the earlier one.
TEST(OptionsTest, GoodOptionsAreRead) {
  host_options o;
  std::string err;
  ASSERT_TRUE(options_parse({"--drive", "a=/d1,size=1440K", "--drive=A=/d2,ro", "--drive", "C=/x,y,size=2M,ro",
                             "--keys", "-", "--screen=s.log", "--screen-attrs", "a.log", "--memory", "40000"},
                            &o, &err))
      << err;
  ASSERT_EQ(o.drives.size(), 3u);
  EXPECT_EQ(o.drives[0].first, 'A');
  EXPECT_EQ(o.drives[0].second.dir, "/d1");
  // K counts 1024 bytes, so 1440 * 1024 = 1474560.
  EXPECT_EQ(o.drives[0].second.capacity, 1474560u);
  EXPECT_FALSE(o.drives[0].second.protect);
  EXPECT_TRUE(o.drives[1].second.protect);
  // Capacity stays 0 when no size= is given. A size of 0 cannot be asked for, as the parser
  // refuses it.
  EXPECT_EQ(o.drives[1].second.capacity, 0u);
  EXPECT_EQ(o.drives[2].second.dir, "/x,y");  // a comma that is no option stays in the name
  EXPECT_EQ(o.drives[2].second.capacity, 2097152u);
  EXPECT_TRUE(o.drives[2].second.protect);
  EXPECT_EQ(o.keys, "-");
  EXPECT_EQ(o.screen, "s.log");
  EXPECT_EQ(o.screen_attrs, "a.log");
  EXPECT_TRUE(o.memory_set);
  EXPECT_EQ(o.memory, 40000u);
  host_options h;
  ASSERT_TRUE(options_parse({"--help", "--version"}, &h, &err));
  EXPECT_TRUE(h.help);
  EXPECT_TRUE(h.version);
  EXPECT_FALSE(h.dry_run);
  host_options d;
  ASSERT_TRUE(options_parse({"--dry-run", "--keys", "k"}, &d, &err)) << err;
  EXPECT_TRUE(d.dry_run);
  EXPECT_EQ(d.keys, "k") << "--dry-run takes no value";
}

TEST(OptionsTest, BadOptionsGiveOneLine) {
  std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"}, {"-x"}, {"stray"}, {"--"}, {"--drive"}, {"--drive", "A"}, {"--drive", "1=/x"},
      {"--drive", "A=,ro"}, {"--drive", "A=/x,size=abc"}, {"--drive", "A=/x,size=0"}, {"--drive", "A=/x,size=12G"},
      {"--drive", "AB=/x"}, {"--keys"}, {"--keys", ""}, {"--keys", "a", "--keys", "b"}, {"--memory", "lots"},
      {"--memory", "5000M"}, {"--help=yes"}, {"--screen"}, {"--dry-run=yes"}, {"--idle-batch", "0"},
      {"--idle-batch", "2s"}, {"--idle-batch", "1", "--idle-batch", "2"},
  };
  for (const auto& args : bad) {
    host_options o;
    std::string err;
    EXPECT_FALSE(options_parse(args, &o, &err)) << args[0];
    EXPECT_FALSE(err.empty()) << args[0];
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
}

TEST(OptionsTest, SizesTakeKAndMSuffixes) {
  struct { const char* text; uint64_t bytes; bool ok; } cases[] = {
      {"1440K", 1474560, true}, {"1440k", 1474560, true}, {"360K", 368640, true}, {"30M", 31457280, true},
      {"512", 512, true},       {"K", 0, false},          {"", 0, false},         {"1.4M", 0, false},
      {"-1", 0, false},         {"10KB", 0, false},
      // The diskettes' own names, as the packer takes them: thousands of K.
      {"1.44M", 1474560, true}, {"1.2m", 1228800, true}, {"1.68M", 1720320, true}, {"2.88M", 2949120, true},
      {"1.44", 0, false},       {"1.44MB", 0, false},    {"0.36M", 0, false},
  };
  for (const auto& k : cases) {
    uint64_t got = 0;
    EXPECT_EQ(options_size(k.text, &got), k.ok) << k.text;
    if (!k.ok) continue;
    EXPECT_EQ(got, k.bytes) << k.text;
  }
}

// Each test starts on a reset machine with its own temporary directory. Tests that apply options
// more than once call pc_reset() in between, so that media from the earlier call do not add to the
// counts.
struct ApplyTest : testing::Test {
  temp_dir t;
  void SetUp() override { pc_reset(); }
};

TEST_F(ApplyTest, MappedDrivesAndTheCurrentDriveRule) {
  std::string d = t.sub("disk"), hd = t.sub("hd");
  t.sub("hd/games/doom");
  t.sub("hd/Long Name/x");
  host_options o;
  // A: appears on both sides of C:, and its two directories still end up as two disks in one
  // changer.
  o.drives = {{'A', medium{d}}, {'C', medium{hd}}, {'A', medium{t.sub("disk2")}}};
  std::string err;
  // The host's current directory inside C:'s medium: C: current, in that directory.
  ASSERT_TRUE(options_apply(o, hd + "/games/doom", "", &err)) << err;
  EXPECT_EQ(machine_media_count('A'), 2);
  // dos_getdrive counts from 0 for A:, so 2 is C:. dos_getcwd counts from 1 and takes 0 as the
  // current drive, so C: is 3 there.
  EXPECT_EQ(dos_getdrive(), 2);
  char cwd[64];
  ASSERT_EQ(dos_getcwd(0, cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "GAMES\\DOOM");
  EXPECT_EQ(machine_drive('B'), nullptr);  // unmapped drives do not exist
  // A directory DOS cannot name: its deepest nameable parent.
  pc_reset();
  // "Long Name" has a space and nine characters, so the walk stops at its parent. That is the
  // medium's own directory, the root, which reads as an empty string.
  ASSERT_TRUE(options_apply(o, hd + "/Long Name/x", "", &err)) << err;
  ASSERT_EQ(dos_getcwd(3, cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "");
  // Outside every medium: the first mapped drive, at its root.  A relative
  // directory is taken from the host's current directory.
  pc_reset();
  // Entry 1 is C:. Joined to the host directory t.path it becomes t.path/hd. t.path contains the
  // media but lies inside none of them, so A: becomes current.
  o.drives[1].second.dir = "hd";
  ASSERT_TRUE(options_apply(o, t.path, "", &err)) << err;
  EXPECT_EQ(dos_getdrive(), 0);
  EXPECT_EQ(machine_medium_dir('C'), t.path + "/hd");
  // A directory that is not there is an error.
  pc_reset();
  host_options bad;
  bad.drives = {{'A', medium{t.path + "/missing"}}};
  EXPECT_FALSE(options_apply(bad, t.path, "", &err));
  EXPECT_NE(err.find("missing"), std::string::npos);
}

TEST_F(ApplyTest, DefaultsAreTheCurrentDirectoryAndHomeDos) {
  std::string cwd = t.sub("here"), home = t.sub("home");
  host_options o;
  o.memory_set = true;
  o.memory = 50000;
  std::string err;
  ASSERT_TRUE(options_apply(o, cwd, home, &err)) << err;
  EXPECT_EQ(machine_medium_dir('A'), cwd);
  EXPECT_EQ(machine_medium_dir('C'), home + "/dos");
  EXPECT_EQ(dos_getdrive(), 0);
  EXPECT_EQ(dos_free_memory(), 50000u);
  // This has to be checked before the open below, which creates the directory along with the file.
  EXPECT_FALSE(host_exists(home + "/dos"));  // made on first use only
  int h = dos_open("C:\\AUTOEXEC.BAT", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  dos_close(h);
  EXPECT_TRUE(host_exists(home + "/dos/AUTOEXEC.BAT"));
  pc_reset();
  // The options name no drive, so C: would need the home directory, and an empty one makes the
  // whole call fail.
  EXPECT_FALSE(options_apply(o, cwd, "", &err));  // no home for C:
}

TEST_F(ApplyTest, DiskDirectoriesBecomeTheMediaOfAInNaturalOrder) {
  std::string cwd = t.sub("product");
  for (const char* n : {"DISK10", "DISK2", "disk1", "DISK3"}) write_file(cwd + "/" + n + "/disk.id", "P\r\n1\r\nD\r\n");
  t.sub("product/EXTRA");  // no DISK.ID: not a disk
  // A DISK.ID that leads out of its directory is none DOS would read there.
  t.sub("product/DISK4");
  ASSERT_EQ(symlink((cwd + "/DISK2/disk.id").c_str(), (cwd + "/DISK4/DISK.ID").c_str()), 0);
  write_file(cwd + "/DISK5/ID.TXT", "P\r\n1\r\nD\r\n");
  ASSERT_EQ(symlink("ID.TXT", (cwd + "/DISK5/DISK.ID").c_str()), 0);  // inside: a disk
  // A disk directory that is a link out of the set is no disk of it; one
  // that stays inside is.
  write_file(t.path + "/elsewhere/DISK.ID", "P\r\n1\r\nD\r\n");
  ASSERT_EQ(symlink((t.path + "/elsewhere").c_str(), (cwd + "/DISK6").c_str()), 0);
  ASSERT_EQ(symlink("DISK3", (cwd + "/DISK7").c_str()), 0);
  host_options o;
  std::string err;
  ASSERT_TRUE(options_apply(o, cwd, t.sub("home"), &err)) << err;
  ASSERT_EQ(machine_media_count('A'), 6);
  EXPECT_EQ(options_disk_dirs(cwd), (std::vector<std::string>{"disk1", "DISK2", "DISK3", "DISK5", "DISK7", "DISK10"}));
  EXPECT_EQ(machine_medium_dir('A'), cwd + "/disk1");
  EXPECT_EQ(dos_getdrive(), 0);
  // With the script in the current directory, that directory is the disk.
  pc_reset();
  write_file(cwd + "/Install.Dat", "@DEFINEPROJECT");
  ASSERT_TRUE(options_apply(o, cwd, t.sub("home"), &err)) << err;
  EXPECT_EQ(machine_media_count('A'), 1);
  EXPECT_EQ(machine_medium_dir('A'), cwd);
}

TEST(OptionsTest, ChangerOptionsAndTheShortHelp) {
  host_options o;
  std::string err;
  ASSERT_TRUE(options_parse({"-h", "--no-changer", "b", "--changer=A", "--no-changer=C"}, &o, &err)) << err;
  EXPECT_TRUE(o.help);
  EXPECT_EQ(o.changers, "A");
  EXPECT_EQ(o.no_changers, "BC");
  struct { std::vector<std::string> args; const char* err; } bad[] = {
      {{"--changer", "A", "--no-changer", "a"}, "--changer A and --no-changer A ask for opposite things"},
      {{"--no-changer", "B", "--changer", "B"}, "--changer B and --no-changer B ask for opposite things"},
      {{"--no-changer", "AB"}, "--no-changer AB: expected a drive letter"},
      {{"--no-changer", "1"}, "--no-changer 1: expected a drive letter"},
      {{"-hv"}, "unexpected argument '-hv' (see --help)"},
  };
  for (const auto& k : bad) {
    host_options b;
    EXPECT_FALSE(options_parse(k.args, &b, &err)) << k.err;
    EXPECT_EQ(err, k.err);
  }
}

// Which drives change their own disks: several media do unless told not
// to, --changer always does, and a key file's changes by hand turn off
// only a changer that was not asked for.
TEST_F(ApplyTest, ADriveOfSeveralMediaHasItsChangerUnlessItsDisksAreChangedByHand) {
  std::string d1 = t.sub("d1"), d2 = t.sub("d2"), b1 = t.sub("b1"), b2 = t.sub("b2"), c = t.sub("c");
  struct { const char* changers; const char* no_changers; const char* by_hand; const char* on; const char* hint; } cases[] = {
      {"", "", "", "AB", ""},
      {"", "B", "", "A", ""},  // F12 works on A: until B: is asked for
      {"", "A", "", "B", "F12 puts the next disk in A: (d1 is in, 1 of 2)"},
      {"C", "AB", "", "C", "F12 puts the next disk in A: (d1 is in, 1 of 2)"},
      {"", "", "A", "B", "F12 puts the next disk in A: (d1 is in, 1 of 2)"},
      {"A", "", "AB", "A", ""},
      {"AB", "", "ABC", "AB", ""},
  };
  for (const auto& k : cases) {
    pc_reset();
    host_options o;
    o.drives = {{'A', medium{d1}}, {'A', medium{d2}}, {'B', medium{b1}}, {'B', medium{b2}}, {'C', medium{c}}};
    o.changers = k.changers;
    o.no_changers = k.no_changers;
    std::string err;
    ASSERT_TRUE(options_apply(o, t.path, "", &err)) << err;
    options_by_hand(o, k.by_hand);
    std::string on;
    for (char l : {'A', 'B', 'C'})
      if (machine_drive(l)->changer) on += l;
    EXPECT_EQ(on, k.on) << k.changers << "/" << k.no_changers << "/" << k.by_hand;
    EXPECT_EQ(options_hand_hint(), k.hint) << k.changers << "/" << k.no_changers << "/" << k.by_hand;
  }
  pc_reset();
  host_options bad;
  bad.drives = {{'A', medium{d1}}};
  bad.no_changers = "Q";
  std::string err;
  EXPECT_FALSE(options_apply(bad, t.path, "", &err));
  EXPECT_EQ(err, "--no-changer Q: drive Q: is not mapped");
}

TEST_F(ApplyTest, ALeadingTildeIsTheHomeDirectory) {
  std::string home = t.sub("home"), disk = t.sub("home/disk");
  t.sub("cwd/~");
  struct { const char* given; std::string home; std::string dir; } cases[] = {
      {"~/disk", home, disk},
      {"~", home, home},
      {"~", home + "/", home + "/"},
      {"~", t.path + "/cwd", t.path + "/cwd"},
      {"~/", home, home + "/"},
      {"./~", home, t.path + "/cwd/./~"},  // only a leading one
      {"~/disk", "", ""},                  // no home: an error
  };
  for (const auto& k : cases) {
    pc_reset();
    host_options o;
    o.drives = {{'A', medium{k.given}}};
    std::string err;
    bool ok = options_apply(o, t.path + "/cwd", k.home, &err);
    EXPECT_EQ(ok, !k.dir.empty()) << k.given << ": " << err;
    if (ok) EXPECT_EQ(machine_medium_dir('A'), k.dir) << k.given;
    else EXPECT_EQ(err, std::string("--drive A=") + k.given + ": no home directory for ~ (set HOME)");
  }
}

TEST(OptionsTest, HelpNamesEveryOption) {
  std::string u = options_usage();
  // The user's options first, the test options under their own heading.
  size_t tests = u.find("\nTest options:\n");
  ASSERT_NE(tests, std::string::npos) << u;
  for (const char* o : {"--drive", "--changer", "--no-changer", "--keys", "--screen", "--screen-attrs", "--log", "--record",
                        "--exit-status", "--dry-run", "--memory", "--unconfined-dosbox", "--help", "--version"})
    EXPECT_LT(u.find("  " + std::string(o)), tests) << o;
  for (const char* o : {"--fail", "--count-calls", "--break-at", "--kill-at", "--idle-batch"}) {
    EXPECT_GT(u.find(o), tests) << o;
    EXPECT_EQ(u.find(o), u.rfind(o)) << o;
  }
  EXPECT_EQ(options_version(), "install 2.24\n");
}

TEST(OptionsTest, ExitStatusIsAFlag) {
  host_options o;
  std::string err;
  EXPECT_TRUE(options_parse({"--exit-status"}, &o, &err)) << err;
  EXPECT_TRUE(o.exit_status);
  host_options p;
  EXPECT_FALSE(options_parse({"--exit-status=1"}, &p, &err));
  // The message is compared whole: it names the option without the value that was given and has no
  // line end.
  EXPECT_EQ(err, "--exit-status takes no value");
}

}  // namespace
