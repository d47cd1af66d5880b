// fixture.cpp - helpers shared by the test suites.
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/batch.h"
#include "platform/bios.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

temp_dir::temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "installtest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string temp_dir::sub(const std::string& name) const {
  std::string p = path + "/" + name;
  fs::create_directories(p);
  return p;
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool host_exists(const std::string& path) { return fs::exists(path); }

std::string screen_row(int r) {
  const uint8_t* v = video_memory();
  std::string s;
  for (int c = 0; c < SCREEN_COLS; c++) s += char(v[(r * SCREEN_COLS + c) * 2]);
  return s;
}

uint8_t screen_attr(int r, int c) { return video_memory()[(r * SCREEN_COLS + c) * 2 + 1]; }

std::string screen_text() {
  std::string out;
  for (int r = 0; r < SCREEN_ROWS; r++) {
    std::string row = screen_row(r);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    out += row;
    if (r + 1 < SCREEN_ROWS) out += '\n';
  }
  return out;
}

void type_keys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] == '{' && i + 1 < keys.size() && keys[i + 1] != '{') {
      size_t end = keys.find('}', i);
      if (end == std::string::npos) throw std::runtime_error("unclosed { in keys");
      std::string name = keys.substr(i + 1, end - i - 1);
      unsigned short k = 0;
      if (name == "Break") {
        machine_raise_break();
      } else if (!key_by_name(name, &k)) {
        throw std::runtime_error("unknown key " + name);
      } else {
        machine_type_key(k);
      }
      i = end;
    } else {
      if (keys[i] == '{') i++;
      machine_type_key(uint8_t(keys[i]));
    }
  }
}

int run_install(const std::vector<std::string>& args, std::string* out, const std::string& cwd) {
  std::string cmd;
  if (!cwd.empty()) cmd += "cd '" + cwd + "' && ";
  cmd += "'" INSTALL_BIN "'";
  for (const auto& a : args) {
    std::string q;
    for (char c : a) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + q + "'";
  }
  cmd += " 2>&1 </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
