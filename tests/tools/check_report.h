// check_report.h - dospack check's output read back: its findings with
// their lines, messages, paths and the PC of the first path, and the
// summary; and the real installer run on such a path.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

// One finding: what many paths show.
struct check_finding {
  int line = 0;                    // 0: none
  bool error = false;              // else a warning
  std::vector<std::string> text;   // the message, one entry per line of it
  unsigned paths = 0, of = 0;      // shown on paths of the total; 0 for the product as a whole
  std::string answers;             // the first path's answers as printed
  std::string keys;                // its key file
  uint32_t floppy = 0;             // its B: diskettes, in bytes
  uint64_t disk = 0;               // its C: disk, in bytes
};

struct check_report {
  tool_run run;
  std::vector<check_finding> findings;
  unsigned paths = 0, complete = 0, refused = 0, errors = 0, warnings = 0;
  bool covered = false;  // a pair cover stood for more combinations

  const check_finding* find(int line, bool error, const std::string& part) const {
    for (const check_finding& f : findings)
      if (f.line == line && f.error == error && !f.text.empty() && f.text[0].find(part) != std::string::npos) return &f;
    return nullptr;
  }
  std::string all() const { return run.out + run.err; }
};

inline uint64_t number_after(const std::string& s, const std::string& word) {
  size_t at = s.find(word);
  return at == std::string::npos ? 0 : std::strtoull(s.c_str() + at + word.size(), nullptr, 10);
}

inline check_report read_check(const tool_run& r) {
  check_report c;
  c.run = r;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("INSTALL.DAT", 0) == 0) {
      check_finding f;
      size_t colon = line.find(": ");
      if (line.size() > 11 && line[11] == ':') f.line = std::atoi(line.c_str() + 12);
      std::string rest = line.substr(colon + 2);
      f.error = rest.rfind("error: ", 0) == 0;
      f.text.push_back(rest.substr(rest.find(": ") + 2));
      c.findings.push_back(f);
    } else if (line.rfind("    ", 0) == 0 && !c.findings.empty()) {
      c.findings.back().text.push_back(line.substr(4));
    } else if (line.rfind("  on ", 0) == 0 && !c.findings.empty()) {
      check_finding& f = c.findings.back();
      f.paths = unsigned(number_after(line, "  on "));
      f.of = unsigned(number_after(line, " of "));
      f.answers = line.substr(line.find("the first: ") + 11);
      f.floppy = uint32_t(number_after(line, "B: ") * 1024);
      f.disk = number_after(line, "C: a disk of ");
    } else if (line.rfind("  keys: ", 0) == 0 && !c.findings.empty()) {
      c.findings.back().keys = line.substr(8);
    } else if (line.find(" checked: ") != std::string::npos) {
      c.paths = unsigned(std::strtoul(line.c_str(), nullptr, 10));
      c.complete = unsigned(number_after(line, "checked: "));
      c.refused = unsigned(number_after(line, ", "));
    } else if (line.find(" error") != std::string::npos && line.find(" warning") != std::string::npos) {
      c.errors = unsigned(std::strtoul(line.c_str(), nullptr, 10));
      c.warnings = unsigned(number_after(line, ", "));
    } else if (line.find("every pair of entries") != std::string::npos) {
      c.covered = true;
    }
  }
  return c;
}

inline check_report run_check(const std::vector<std::string>& args) {
  std::vector<std::string> a{"check"};
  a.insert(a.end(), args.begin(), args.end());
  return read_check(run_dospack(a));
}
