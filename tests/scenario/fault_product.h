// fault_product.h - a small product for the tests of bad moments: a plain
// file, a compressed file and two members of a library on one distribution
// disk, installed onto a hard disk whose AUTOEXEC.BAT and CONFIG.SYS are
// edited; each run in a directory of its own, and the trees it leaves.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install_run.h"

using file_tree = std::map<std::string, std::string>;  // relative host path -> bytes

inline file_tree read_tree(const std::string& root) {
  namespace fs = std::filesystem;
  file_tree t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) t[fs::relative(it->path(), root).string()] = read_file(it->path().string());
  return t;
}

inline std::string show_tree(const file_tree& t) {
  std::string s;
  for (const auto& [name, bytes] : t) s += "  " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
  return s;
}

inline const std::string old_autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
inline const std::string old_config = "FILES=10\r\n";

struct fault_product : install_run {
  std::string x = std::string(600, 'x') + "end of x\r\n";
  std::string help;

  void SetUp() override {
    for (int i = 0; i < 300; i++) help += "help line " + std::to_string(i) + "\r\n";
    dir("src");
    source("src/README.TXT", "Read me first.\r\n");
    std::string prog;
    for (int i = 0; i < 400; i++) prog += char(i * 7) + std::string("program ") + char(i);
    source("src/PROG.EXE", prog);
    source("src/X.DOC", x);
    source("src/HELP.TXT", help);
    source("src/Y.DOC", "not chosen\r\n");
    dir("a");
    source("a/README.TXT", read_file(path("src/README.TXT")));
    pack({"compress", "@src/PROG.EXE", "@a/PROG.EXE"});
    pack({"build", "@a/DOCS.LIF", "@src/X.DOC", "@src/Y.DOC", "@src/HELP.TXT"});
    pack({"diskid", "@a", "Prod", "1.0", "Disk 1"});
    write_file(path("a/INSTALL.DAT"),
               "@DefineProject\n @Name = \"Prod\"\n @Version = \"1.0\"\n @OutDrive = C\n"
               " @SubDir = \"\\\\APP\"\n @Requires @HardDisk\n@EndProject\n"
               "@SetAutoexec\n @Path = \"C:\\\\APP\"\n @Verbatim \"SET PROD=C:\\\\APP\"\n@EndAutoexec\n"
               "@SetConfig\n @Files = 20\n @Device = \"C:\\\\APP\\\\PROD.SYS\"\n@EndConfig\n"
               "@DefineDisk\n @Label = \"Disk 1\"\n"
               " @File README.TXT\n"
               " @File PROG.EXE @Decompress\n"
               " @BeginLib DOCS\n  @File X.DOC @Out DOC\\X.DOC\n  @File HELP.TXT @Out DOC\\*.*\n @EndLib\n"
               "@EndDisk\n");
  }

  // One installation in a directory of its own: a copy of the distribution
  // disk, a hard disk with the old start-up files.
  int install(const std::string& where, const std::string& keys, const std::vector<std::string>& extra,
              std::vector<screen_shot>* log) {
    std::filesystem::copy(path("a"), where + "/a", std::filesystem::copy_options::recursive);
    write_file(where + "/c/AUTOEXEC.BAT", old_autoexec);
    write_file(where + "/c/CONFIG.SYS", old_config);
    write_file(where + "/keys", keys);
    std::vector<std::string> args = {"--drive", "A=" + where + "/a", "--drive", "C=" + where + "/c",
                                     "--keys",  where + "/keys",     "--screen", where + "/log"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out;
    int status = run_install(args, &out, where);
    *log = read_log(where + "/log");
    return status;
  }

  static bool log_shows(const std::vector<screen_shot>& log, const std::string& s) {
    for (const auto& sh : log)
      if (sh.shows(s)) return true;
    return false;
  }

  // The calls of each class in a run, as --count-calls wrote them.
  static std::map<std::string, unsigned> read_counts(const std::string& file) {
    std::map<std::string, unsigned> counts;
    std::istringstream in(read_file(file));
    for (std::string name; in >> name;) in >> counts[name];
    return counts;
  }
};
