// changer_run.h - the example product (Starlight Writer) installed by the
// real binary with automatic changers, diskette images, a log and a record:
// the manifest of what it installs, the keys of its questions, and runs of
// the binary with any options.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace changer {

const std::string disks = BUILD_DIR "/examples/disks";
const std::string dospack = BUILD_DIR "/tools/dospack/dospack";

// One line of tests/scenario/example.manifest.
struct entry {
  std::string where;   // C, W1 or W2
  std::string path;    // under the installation directory, DOS form
  long long size = 0;
  unsigned crc = 0;
  std::string date;    // "YYYY-MM-DD HH:MM:SS", local time
  int disk = 0;
  std::string groups;  // "-" or the letters one of which must be chosen
  std::string option;  // "-" or the number that must be chosen
};

inline const std::vector<entry>& manifest() {
  static std::vector<entry> all = [] {
    std::vector<entry> v;
    std::istringstream in(read_file(SOURCE_DIR "/tests/scenario/example.manifest"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      entry e;
      std::string crc, day, time;
      f >> e.where >> e.path >> e.size >> crc >> day >> time >> e.disk >> e.groups >> e.option;
      e.crc = unsigned(std::stoul(crc, nullptr, 16));
      e.date = day + " " + time;
      v.push_back(e);
    }
    return v;
  }();
  return all;
}

// The manifest's files of one place for the answers.
inline std::vector<entry> chosen(const std::string& where, char group, int option) {
  std::vector<entry> out;
  for (const entry& e : manifest()) {
    if (e.where != where) continue;
    if (e.groups != "-" && e.groups.find(group) == std::string::npos) continue;
    if (e.option != "-" && std::stoi(e.option) != option) continue;
    out.push_back(e);
  }
  return out;
}



inline std::string host_form(std::string dos) {
  for (char& c : dos)
    if (c == '\\') c = '/';
  return dos;
}

// Every file under root as "path size crc", one a line, in order: a tree
// two runs can be compared by (dates are the manifest's business, and the
// start-up files are dated by the clock).
inline std::string tree_of(const std::string& root) {
  std::set<std::string> lines;
  for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    std::string bytes = read_file(f.path().string());
    lines.insert(std::filesystem::relative(f.path(), root).string() + " " + std::to_string(bytes.size()) + " " +
                 std::to_string(crc16(bytes)));
  }
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The keys of the questions: title, welcome, groups, options, drive, disk
// type, directory (Down moves in a menu, drive keys before its Enter).
inline std::string questions(int group_entry, int option_entry, const std::string& drive_keys = "") {
  std::string s = "{Enter}{Enter}";
  for (int i = 0; i < group_entry; i++) s += "{Down}";
  s += "{Enter}";
  for (int i = 0; i < option_entry; i++) s += "{Down}";
  return s + "{Enter}" + drive_keys + "{Enter}{Enter}{Enter}";
}
// With every disk found by a changer: the two start-up file notices, the
// closing block's pause and the final notice.
const char rest[] = "{Enter}{Enter}{Enter}{Enter}";

// Texts that only a prompt for a disk shows.
const char* const disk_prompts[] = {"Please place", "place Starlight Writer Disk", "please label a blank",
                                    "Unable to open disk ID file", "replace the disk in", "replace any disk in"};

inline int sh(const std::string& cmd, std::string* out = nullptr) {
  std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  int st = pclose(p);
  if (out) *out = s;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct run : testing::Test {
  temp_dir tmp;
  std::string out;                 // what the binary wrote to its streams
  std::vector<std::string> shots;  // the screen at each key wait and at exit

  std::string at(const std::string& rel) { return tmp.path + "/" + rel; }

  void SetUp() override { ASSERT_TRUE(host_exists(disks + "/disk1/INSTALL.DAT")) << "build the example_disks target"; }

  // The example's distribution disks as images, made by the packer.
  void make_images() {
    std::string o;
    ASSERT_EQ(sh("'" + dospack + "' image -d '" + tmp.path + "' '" + disks + "/disk1' '" + disks + "/disk2'", &o), 0)
        << o;
  }

  // The binary in batch mode with the options, the keys and a screen log.
  int install(std::vector<std::string> args, const std::string& keys, const std::string& screens = "screens") {
    write_file(at("keys-" + screens), keys);
    args.insert(args.end(), {"--keys", at("keys-" + screens), "--screen", at(screens)});
    int status = run_install(args, &out, tmp.path);
    shots.clear();
    std::istringstream in(read_file(at(screens)));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("--- screen ", 0) == 0) shots.emplace_back();
      else if (!shots.empty()) shots.back() += line + "\n";
    }
    return status;
  }

  bool seen(const std::string& t) const {
    for (const auto& s : shots)
      if (s.find(t) != std::string::npos) return true;
    return false;
  }

  void expect_no_disk_prompt() {
    for (const char* p : disk_prompts) EXPECT_FALSE(seen(p)) << "a disk prompt: " << p;
    EXPECT_TRUE(seen("Installation complete.  No fatal error detected.")) << (shots.empty() ? out : shots.back());
  }

  // root holds exactly the files of the manifest's place under dir, and extra.
  void expect_tree(const std::string& root, const std::string& where, char group, int option,
                   const std::string& dir, const std::set<std::string>& extra) {
    std::set<std::string> want = extra, have;
    for (const entry& e : chosen(where, group, option)) {
      std::string rel = dir + "/" + host_form(e.path);
      want.insert(rel);
      std::string host = root + "/" + rel;
      if (!host_exists(host)) continue;
      std::string bytes = read_file(host);
      EXPECT_EQ((long long)bytes.size(), e.size) << rel;
      EXPECT_EQ(crc16(bytes), e.crc) << rel;
      struct stat st;
      ASSERT_EQ(stat(host.c_str(), &st), 0) << rel;
      EXPECT_EQ(st.st_mtime, local_time(e.date)) << rel;
    }
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
      if (f.is_regular_file()) have.insert(std::filesystem::relative(f.path(), root).string());
    EXPECT_EQ(have, want) << "in " << root;
  }
};

}  // namespace changer
