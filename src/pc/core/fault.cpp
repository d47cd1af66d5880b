// fault.cpp - failures on request and call counts (see fault.h).
#include "fault.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

const int classes = int(fault_class::count_);
// Parallel to fault_class.
const char* const class_names[classes] = {"open",  "read",  "write", "close", "seek",    "rename",
                                          "delete", "mkdir", "rmdir", "chdir", "datetime"};

struct fault_rule {
  fault_class cls;     // the class whose calls it picks
  unsigned from, to;   // call numbers, from 1, both included
  fault_kind kind;     // what happens to them
};

struct fault_state {
  std::vector<fault_rule> rules;  // failures asked for
  unsigned counts[classes] = {};  // calls of each class so far
  unsigned total = 0;             // calls of every class so far
  unsigned break_at = 0;          // the call during which Ctrl-Break is pressed (0 none)
  unsigned kill_at = 0;           // the call before which the process is killed (0 none)
  std::string count_file;         // where the counts go at exit ("" none)
  bool at_exit = false;           // the exit hook is registered
};
fault_state fs;

void write_counts() {
  if (fs.count_file.empty()) return;
  if (FILE* f = std::fopen(fs.count_file.c_str(), "w")) {
    std::fputs(fault_counts_text().c_str(), f);
    std::fclose(f);
  }
}

// A call number: digits only, from 1, small enough to count to.
bool number(const std::string& t, unsigned* n) {
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  *n = unsigned(std::strtoul(t.c_str(), nullptr, 10));
  return *n > 0;
}

// One CLASS:N or CLASS:N-M item.
bool parse_item(const std::string& item, std::vector<fault_rule>* out, std::string* err) {
  size_t colon = item.find(':');
  std::string name = item.substr(0, colon);
  std::string calls = colon == std::string::npos ? "" : item.substr(colon + 1);
  fault_class cls = fault_class::count_;
  fault_kind kind = fault_kind::fail;
  if (name == "corrupt") {
    cls = fault_class::read;
    kind = fault_kind::corrupt;
  }
  for (int c = 0; c < classes; c++)
    if (name == class_names[c]) cls = fault_class(c);
  if (cls == fault_class::count_) {
    *err = "--fail " + item + ": unknown class '" + name +
           "' (open read write close seek rename delete mkdir rmdir chdir datetime corrupt)";
    return false;
  }
  size_t dash = calls.find('-');
  unsigned from = 0, to = 0;
  bool ok = dash == std::string::npos ? number(calls, &from) && number(calls, &to)
                                      : number(calls.substr(0, dash), &from) && number(calls.substr(dash + 1), &to);
  if (!ok || to < from) {
    *err = "--fail " + item + ": expected CLASS:N or CLASS:N-M (calls counted from 1)";
    return false;
  }
  out->push_back({cls, from, to, kind});
  return true;
}

bool parse_rules(const std::string& rules_text, std::vector<fault_rule>* out, std::string* err) {
  size_t a = 0;
  for (;;) {
    size_t b = rules_text.find(',', a);
    if (!parse_item(rules_text.substr(a, b == std::string::npos ? std::string::npos : b - a), out, err)) return false;
    if (b == std::string::npos) return true;
    a = b + 1;
  }
}

}  // namespace

bool fault_check(const std::string& rules_text, std::string* err) {
  std::vector<fault_rule> rules;
  return parse_rules(rules_text, &rules, err);
}

bool fault_parse(const std::string& rules_text, std::string* err) {
  std::vector<fault_rule> rules;
  if (!parse_rules(rules_text, &rules, err)) return false;
  fs.rules.insert(fs.rules.end(), rules.begin(), rules.end());
  return true;
}

void fault_add(fault_class c, unsigned n, fault_kind k) {
  if (c != fault_class::count_) fs.rules.push_back({c, n, n, k});
}

void fault_reset() {
  fs.rules.clear();
  for (unsigned& n : fs.counts) n = 0;
  fs.total = fs.break_at = fs.kill_at = 0;
}

void fault_break_at(unsigned n) { fs.break_at = n; }
void fault_kill_at(unsigned n) { fs.kill_at = n; }
unsigned fault_total() { return fs.total; }

unsigned fault_count(fault_class c) { return c == fault_class::count_ ? 0 : fs.counts[int(c)]; }

const char* fault_name(fault_class c) { return c == fault_class::count_ ? "" : class_names[int(c)]; }

std::string fault_counts_text() {
  std::string s;
  for (int c = 0; c < classes; c++) s += std::string(class_names[c]) + " " + std::to_string(fs.counts[c]) + "\n";
  return s;
}

void fault_count_at_exit(const std::string& path) {
  fs.count_file = path;
  if (!fs.at_exit) std::atexit(write_counts);
  fs.at_exit = true;
}

// A failure wins over damaged bytes when both are asked for the same call.
fault_kind fault_take(fault_class c) {
  if (c == fault_class::count_) return fault_kind::none;
  unsigned n = ++fs.counts[int(c)];
  ++fs.total;
  if (fs.total == fs.kill_at) kill(getpid(), SIGKILL);  // as a power cut: nothing more happens
  if (fs.total == fs.break_at) machine_raise_break();
  fault_kind k = fault_kind::none;
  for (const fault_rule& r : fs.rules)
    if (r.cls == c && n >= r.from && n <= r.to && k != fault_kind::fail) k = r.kind;
  return k;
}
