// install_run.h - small distribution disks built with the packer in a
// temporary directory, and the install binary run over them in batch mode.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

// One screen of the log: the header line and the 25 rows joined by '\n'.
struct screen_shot {
  std::string head;
  std::string text;
  bool shows(const std::string& s) const { return text.find(s) != std::string::npos; }

  // Row r as one UTF-8 glyph per cell, trailing blanks as spaces up to 80.
  std::vector<std::string> cells(int r) const {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= r; i++)
      if (!std::getline(in, line)) line.clear();
    std::vector<std::string> row;
    for (size_t i = 0; i < line.size();) {
      size_t n = 1;
      while (i + n < line.size() && (uint8_t(line[i + n]) & 0xC0) == 0x80) n++;
      row.push_back(line.substr(i, n));
      i += n;
    }
    row.resize(80, " ");
    return row;
  }
  // The text of cells (r, from) to (r, to), both included.
  std::string span(int r, int from, int to) const {
    std::vector<std::string> row = cells(r);
    std::string s;
    for (int c = from; c <= to && c < 80; c++) s += row[size_t(c)];
    return s;
  }
  // The lines inside the framed windows on the screen, top to bottom: the
  // text between a window's side ("│" or "║") and the next one, trimmed.
  std::vector<std::string> window_lines() const {
    std::vector<std::string> lines;
    for (int r = 0; r < 25; r++) {
      std::vector<std::string> row = cells(r);
      size_t a = 0;
      while (a < row.size() && row[a] != "│" && row[a] != "║") a++;
      size_t b = a + 1;
      while (b < row.size() && row[b] != "│" && row[b] != "║") b++;
      if (b >= row.size()) continue;
      std::string s;
      for (size_t c = a + 1; c < b; c++) s += row[c];
      size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
      lines.push_back(first == std::string::npos ? "" : s.substr(first, last - first + 1));
    }
    return lines;
  }
  // For a screen of the attribute log: the attribute of cell (r, c).
  unsigned attr(int r, int c) const {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= r; i++) std::getline(in, line);
    return unsigned(std::stoul(line.substr(size_t(c) * 2, 2), nullptr, 16));
  }
};

// A host variable for the runs of one test, put back after.
struct host_var {
  std::string name;
  bool had;
  std::string old;
  host_var(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
    if (had) old = std::getenv(n);
    setenv(n, value.c_str(), 1);
  }
  ~host_var() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// A shim library of tests/support in front of the binary for the runs of
// one test; the sanitizers' runtime lets it go first.
struct preloaded {
  host_var preload;
  host_var asan;
  explicit preloaded(const char* lib)
      : preload("LD_PRELOAD", lib),
        asan("ASAN_OPTIONS",
             std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") + ":verify_asan_link_order=0") {}
};

struct install_run : testing::Test {
  temp_dir tmp;
  std::string out;                  // what the binary wrote to its streams
  std::vector<screen_shot> shots;   // the screen at every key wait and at exit
  std::vector<std::string> drives;  // --drive arguments
  std::string memory;               // --memory, or ""
  std::vector<std::string> options; // further host options (--log FILE...)
  std::string cwd;                  // host directory to start in, under tmp ("" = tmp itself)
  bool with_attrs = false;          // also log the attribute form into attr_shots
  std::vector<screen_shot> attr_shots;  // attr_shots[i] belongs to shots[i]
  std::vector<std::string> extra;   // further arguments of the run
  std::string screen_to;            // --screen's file ("" = the log read into shots)
  std::string program;              // what to start the binary by ("" = the binary itself)

  std::string dir(const std::string& name) { return tmp.sub(name); }
  std::string path(const std::string& rel) { return tmp.path + "/" + rel; }

  // A source file with a fixed date, as a publisher's build gives them.
  void source(const std::string& rel, const std::string& bytes) {
    write_file(path(rel), bytes);
    stamp(rel);
  }
  void stamp(const std::string& rel) {
    std::string cmd = "touch -d '1992-06-01 12:00:00' '" + path(rel) + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  long long mtime(const std::string& rel) {
    struct stat st;
    if (stat(path(rel).c_str(), &st) != 0) return -1;
    return (long long)st.st_mtime;
  }

  // Runs the packer; its arguments are paths under the temporary directory
  // where they start with '@'.
  void pack(std::vector<std::string> args) {
    std::string cmd = "'" BUILD_DIR "/tools/dospack/dospack'";
    for (auto& a : args) cmd += " '" + (a[0] == '@' ? path(a.substr(1)) : a) + "'";
    cmd += " >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }

  // Disk 1 in d1: a product "Prod" of one file, README.TXT, installed to
  // C:\APP, with the closing block's lines given; A: is d1.
  void readme_product(const std::string& finish) {
    dir("d1");
    source("d1/README.TXT", "Thank you for installing.\r\n");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    readme_script(finish);
    drive('A', "d1");
  }
  void readme_script(const std::string& finish) {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n"
               "@FINISH\n" + finish + "@ENDFINISH\n");
  }

  void drive(char letter, const std::string& rel, const std::string& extra = "") {
    drives.push_back(std::string(1, letter) + "=" + dir(rel) + extra);
  }

  int run(const std::string& keys) {
    write_file(path("keys"), keys);
    std::filesystem::remove(path("log"));
    std::vector<std::string> args;
    for (const auto& d : drives) {
      args.push_back("--drive");
      args.push_back(d);
    }
    if (!memory.empty()) {
      args.push_back("--memory");
      args.push_back(memory);
    }
    for (const std::string& a :
         {std::string("--keys"), path("keys"), std::string("--screen"), screen_to.empty() ? path("log") : screen_to})
      args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    std::filesystem::remove(path("attrs"));
    if (with_attrs) {
      args.push_back("--screen-attrs");
      args.push_back(path("attrs"));
    }
    int status = run_install(args, &out, cwd.empty() ? tmp.path : path(cwd), program);
    shots = read_log(path("log"));
    attr_shots = with_attrs ? read_log(path("attrs")) : std::vector<screen_shot>{};
    return status;
  }
  static std::vector<screen_shot> read_log(const std::string& file) {
    std::vector<screen_shot> list;
    std::istringstream in(read_file(file));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("--- screen ", 0) == 0)
        list.push_back({line, ""});
      else if (!list.empty())
        list.back().text += line + "\n";
    }
    return list;
  }

  // The index of the first screen from `from` on that shows the text, or -1.
  int find(const std::string& s, int from = 0) const {
    for (size_t i = size_t(from); i < shots.size(); i++)
      if (shots[i].shows(s)) return int(i);
    return -1;
  }
  bool any(const std::string& s) const { return find(s) >= 0; }
  std::string all() const {
    std::string s;
    for (const auto& sh : shots) s += sh.head + "\n" + sh.text;
    return s;
  }
};
