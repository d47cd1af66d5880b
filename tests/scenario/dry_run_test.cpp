// dry_run_test.cpp - install --dry-run on the example product: the same key
// file drives a dry run and then a real one, and the dry run's listing names
// exactly what the real run then writes (files with their sizes and dates,
// directories, working disks, the start-up files).  The dry run itself
// changes nothing on any medium, as the harness's watch of every drive shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string disks = BUILD_DIR "/examples/disks";

time_t local_time(const std::string& date) {
  struct tm tm {};
  sscanf(date.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
         &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// A file as the listing names it, or as the tree holds it.
struct listed_file {
  long long size = 0;
  std::string date;
  std::string crc;
  bool operator==(const listed_file& o) const { return size == o.size && date == o.date && crc == o.crc; }
};
std::ostream& operator<<(std::ostream& os, const listed_file& f) {
  return os << f.size << " bytes " << f.date << " CRC " << f.crc;
}

std::string date_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string crc_text(const std::string& bytes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", crc16(bytes));
  return buf;
}

// What a dry run listed, by host path under the test's directory (the
// medium each change is on): files, start-up files (their whole new text),
// directories made, entries removed, working disks in order.
struct listing {
  std::map<std::string, listed_file> files;
  std::map<std::string, std::string> startup;
  std::set<std::string> dirs, removed;
  std::vector<std::string> working;
  std::vector<std::string> lines;
};

struct case_t {
  const char* name;
  std::string keys;
  bool floppies;  // B: is a changer of two blank 1.44 MB diskettes
};
void PrintTo(const case_t& k, std::ostream* os) { *os << k.name; }

struct dry_run : testing::TestWithParam<case_t> {
  temp_dir tmp;
  std::string out;

  void SetUp() override {
    ASSERT_TRUE(host_exists(disks + "/disk1/INSTALL.DAT")) << "build the example_disks target";
    // Writable copies of the diskettes: a dry run must leave them alone by
    // itself, not because their tab is on.
    for (const char* d : {"disk1", "disk2"})
      fs::copy(disks + "/" + d, tmp.path + "/" + d, fs::copy_options::recursive);
    for (const char* d : {"b1", "b2"}) tmp.sub(d);
    tmp.sub("c");
    write_file(tmp.path + "/c/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH=C:\\DOS\r\nPROMPT $P$G\r\n");
  }

  int run(const std::string& keys, bool dry, bool floppies) {
    write_file(tmp.path + "/keys", keys);
    std::vector<std::string> args = {"--drive", "A=disk1", "--drive", "A=disk2"};
    if (floppies)
      for (const char* b : {"B=b1,size=1440K", "B=b2,size=1440K"}) args.insert(args.end(), {"--drive", b});
    args.insert(args.end(), {"--drive", "C=c", "--keys", "keys", "--screen", "screens", "--log", "install.log"});
    if (dry) args.push_back("--dry-run");
    return run_install(args, &out, tmp.path);
  }

  // The host path of a DOS path on the medium the listing puts it on.
  static std::string host_of(const std::string& dos, const std::string& medium) {
    std::string root = dos[0] == 'C' ? "c" : medium == "2" ? "b2" : "b1";
    std::string rel = dos.substr(2);
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    return root + rel;
  }

  listing read_listing() {
    listing l;
    l.lines = lines_of(out);
    std::string medium = "1", startup;
    for (const std::string& line : l.lines) {
      if (line.rfind("working disk: ", 0) == 0) {
        size_t q = line.find('"');
        l.working.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
        size_t m = line.find("(medium ");
        medium = m == std::string::npos ? "1" : line.substr(m + 8, line.find(')', m) - m - 8);
        startup.clear();
      } else if (line.rfind("directory: ", 0) == 0) {
        l.dirs.insert(host_of(line.substr(11), medium));
        startup.clear();
      } else if (line.rfind("removed: ", 0) == 0) {
        l.removed.insert(host_of(line.substr(9), medium));
        startup.clear();
      } else if (line.rfind("file: ", 0) == 0) {
        startup.clear();
        std::vector<std::string> parts;
        std::istringstream f(line.substr(6));
        for (std::string p; std::getline(f, p, ',');) parts.push_back(p[0] == ' ' ? p.substr(1) : p);
        EXPECT_GE(parts.size(), 4u) << line;
        if (parts.size() < 4) continue;
        listed_file e;
        e.size = std::stoll(parts[1]);
        e.date = parts[2];
        e.crc = parts[3].substr(4);
        l.files[host_of(parts[0], medium)] = e;
      } else if (line.rfind("startup: ", 0) == 0) {
        startup = host_of(line.substr(9, line.find(' ', 9) - 9), medium);
        l.startup[startup];
      } else if (!startup.empty() && !line.empty() && (line[0] == ' ' || line[0] == '+') &&
                 line.rfind("+++", 0) != 0) {
        l.startup[startup] += line.substr(1) + "\r\n";
      }
    }
    return l;
  }

  // Every file and directory under the media's roots, as the host has them.
  void tree(std::map<std::string, listed_file>* files, std::set<std::string>* dirs) {
    for (const char* root : {"c", "b1", "b2"})
      for (const auto& e : fs::recursive_directory_iterator(tmp.path + "/" + root)) {
        std::string rel = fs::relative(e.path(), tmp.path).string();
        if (e.is_directory()) {
          dirs->insert(rel);
          continue;
        }
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        std::string bytes = read_file(e.path().string());
        (*files)[rel] = listed_file{(long long)st.st_size, date_of(st.st_mtime), crc_text(bytes)};
      }
  }
};

TEST_P(dry_run, lists_exactly_what_the_real_installation_with_the_same_keys_writes) {
  const case_t& k = GetParam();
  std::map<std::string, listed_file> before_files;
  std::set<std::string> before_dirs;
  tree(&before_files, &before_dirs);

  // The dry run: it reaches the end as a real one does; run_install's watch
  // covers every medium of a dry run.
  ASSERT_EQ(run(k.keys, true, k.floppies), 1) << out;
  listing l = read_listing();
  ASSERT_FALSE(l.files.empty()) << out;
  EXPECT_NE(out.find("dry run: no medium was changed"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndry run: the run completed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("finish: the closing block, listed and not run:"), std::string::npos) << out;
  EXPECT_NE(read_file(tmp.path + "/screens").find("Installation complete.  No fatal error detected."),
            std::string::npos);
  // The log says the same, line for line.
  std::string log = read_file(tmp.path + "/install.log");
  for (const std::string& line : l.lines) {
    if (!line.empty() && line.find("INSTALL Terminated") == std::string::npos) {
      EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    }
  }
  std::map<std::string, listed_file> files;
  std::set<std::string> dirs;
  tree(&files, &dirs);
  EXPECT_EQ(files, before_files);
  EXPECT_EQ(dirs, before_dirs);
  std::string dry_screens = read_file(tmp.path + "/screens");

  // The real run with the same keys, on the same screens.
  std::filesystem::remove(tmp.path + "/screens");
  ASSERT_EQ(run(k.keys, false, k.floppies), 1) << out;
  // The same screens up to the closing block, which a dry run lists instead
  // of showing (its notice and the termination line are the last two).
  std::string shown = read_file(tmp.path + "/screens");
  size_t cut = dry_screens.rfind("--- screen ", dry_screens.rfind("--- screen ") - 1);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_TRUE(shown.compare(0, cut, dry_screens, 0, cut) == 0) << "a dry run is the same run";
  files.clear();
  dirs.clear();
  tree(&files, &dirs);
  std::map<std::string, listed_file> written;
  std::map<std::string, std::string> startup;
  for (auto& [rel, f] : files) {
    auto was = before_files.find(rel);
    if (was != before_files.end() && was->second == f) continue;
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("c/", 0) == 0 && rel.find('/', 2) == std::string::npos &&
        (base == "AUTOEXEC.BAT" || base == "CONFIG.SYS"))
      startup[rel] = read_file(tmp.path + "/" + rel);
    else
      written[rel] = f;
  }
  EXPECT_EQ(l.files, written);
  EXPECT_EQ(l.startup, startup);
  std::set<std::string> made, removed;
  for (const std::string& d : dirs)
    if (!before_dirs.count(d)) made.insert(d);
  for (const auto& [rel, f] : before_files)
    if (!files.count(rel)) removed.insert(rel);
  EXPECT_EQ(l.dirs, made);
  EXPECT_EQ(l.removed, removed);
  if (k.floppies) {
    std::vector<std::string> want = {"Starlight Writer Working Disk #1", "Starlight Writer Working Disk #2"};
    EXPECT_EQ(l.working, want);
  }
}

// Title, welcome, groups, options, drive, disk type, directory; then disk 2,
// the two start-up file notices, disk 1 again for the closing block, its
// pause and the closing notice.
INSTANTIATE_TEST_SUITE_P(
    example, dry_run,
    testing::Values(case_t{"hard_disk_group_A",
                           "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                           "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}",
                           false},
                    case_t{"floppies_group_B_laser_typed_directory",
                           "{Enter}{Enter}{Down}{Enter}{Down}{Enter}{Up}{Enter}{Enter}{Esc}tools\\star{Enter}"
                           "{insert A 2}{Enter}{insert B 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}"
                           "{Enter}{Enter}",
                           true}),
    [](const testing::TestParamInfo<case_t>& i) { return std::string(i.param.name); });

}  // namespace
