// sysfile_fuzz.h - one start-up file editor over an arbitrary old file, with
// the properties every edit must keep: the old file survives whole (as it
// was, or in its backup), no temporary file is left, the new file is made
// of CR LF lines without a Ctrl-Z, and an edit of the new file with the same
// settings changes nothing but the white space at line ends (each reading
// takes one white-space character off a line's end).  A line longer than
// the 254 characters the editors read (a merged PATH line may be) is read
// back in pieces, so the second edit is not compared then.
#pragma once
#include <cstring>
#include <memory>

#include "harness.h"
#include "project.h"

namespace fuzz {

// A settings record whose texts it owns (the editors change them).
struct owned_settings {
  sys_settings rec{};
  std::vector<std::unique_ptr<char[]>> texts;
  void fill(char** list, const std::vector<std::string>& from) {
    for (size_t i = 0; i < from.size(); i++) {
      texts.push_back(std::make_unique<char[]>(from[i].size() + 1));
      std::memcpy(texts.back().get(), from[i].c_str(), from[i].size() + 1);
      list[i] = texts.back().get();
    }
    list[from.size()] = nullptr;
  }
};

// The text with the white space at the end of every line taken off.
inline std::string without_line_end_blanks(const std::string& text) {
  std::string out, line;
  for (char ch : text) {
    if (ch == '\n') {
      while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r'))) line.pop_back();
      out += line + "\n";
      line.clear();
    } else {
      line += ch;
    }
  }
  return out + line;
}

inline bool has_long_line(const std::string& text) {
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
    if (lf - at > 255) return true;
  return false;
}

[[noreturn]] inline void broken(const char* file, const char* what) {
  std::fprintf(stderr, "%s: %s\n", file, what);
  std::abort();
}

// Runs the editor over old (absent when exists is false); make_settings
// gives a fresh record for each edit.
inline void edit_twice(const char* file, const char* backup, bool exists, const std::string& old,
                       const std::function<std::unique_ptr<owned_settings>()>& make_settings,
                       void (*editor)(project*)) {
  start_once();
  std::vector<std::pair<std::string, std::string>> c;
  if (exists) c.push_back({file, old});
  fresh_machine({}, c, std::vector<uint16_t>(8, 'x'));
  auto s = make_settings();
  project p{};
  p.sysfiles = &s->rec;
  run([&] { editor(&p); });
  world& w = the_world();
  std::string name = w.c() + "/" + file, bak = w.c() + "/" + backup;
  std::string temp = name.substr(0, name.rfind('.')) + ".$$$";
  if (fs::exists(temp)) broken(file, "the temporary file was left");
  if (!fs::exists(name)) broken(file, "no file after the edit");
  std::string now = read_bytes(name);
  if (exists && !old.empty() && now != old && (!fs::exists(bak) || read_bytes(bak) != old))
    broken(file, "the old file was changed and is not in the backup");
  if (fs::exists(bak) && (!exists || old.empty() || now == old)) broken(file, "a backup of nothing to keep");
  if (now.find('\x1a') != std::string::npos) broken(file, "a Ctrl-Z in the new file");
  for (size_t at = 0; at < now.size();) {
    size_t lf = now.find('\n', at);
    if (lf == std::string::npos || lf == at || now[lf - 1] != '\r') broken(file, "a line without CR LF");
    if (now.find('\r', at) != lf - 1) broken(file, "a CR inside a line");
    at = lf + 1;
  }
  // The same edit again: the file already holds every change.
  if (!has_long_line(now)) {
    fresh_machine({}, {{file, now}}, std::vector<uint16_t>(8, 'x'));
    auto again = make_settings();
    project q{};
    q.sysfiles = &again->rec;
    run([&] { editor(&q); });
    std::string then = read_bytes(name);
    if (without_line_end_blanks(then) != without_line_end_blanks(now)) broken(file, "a second edit changed a line");
    if (then == now && fs::exists(bak)) broken(file, "a second edit that changed nothing made a backup");
  }
  check_confined();
}

}  // namespace fuzz
