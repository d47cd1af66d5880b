// shell_impl.h - what the files of the command processor share: its state,
// the running batch files, parameters and the helpers.
#pragma once

#include <unistd.h>  // environ, with the C linkage it has there

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bios.h"
#include "dos.h"
#include "dosbox.h"
#include "machine.h"
#include "text.h"

extern char** environ;

namespace shell_impl {

enum : int {
  E_NOFILE = 2, E_NOPATH = 3, E_ACCESS = 5, E_FORMAT = 11, E_BADDRIVE = 15, E_CURDIR = 16,
  E_NOMORE = 18
};
enum { LINE_MAX = 127 };            // a DOS command line, without its CR
enum { NEST_MAX = 32 };             // batch files and command processors inside each other
const char separators[] = " \t,;=";  // what DOS takes for blanks between parameters

// A running batch file.
struct batch {
  std::string path;               // DOS path of the .BAT, as found
  std::vector<std::string> args;  // %0 (the name as typed), %1...; SHIFT takes the first off
  long pos = 0;                   // offset of its next line
};

struct command_state {
  int out = 1;                    // standard output of the command running
  bool discard = false;           // standard output goes to NUL
  bool echo = true;               // ECHO of batch lines
  bool in_for = false;            // a FOR is running (FOR cannot be nested)
  int errorlevel = 0;             // exit code of the last program
  bool broken = false;            // Ctrl-Break pressed, not yet acted on
  bool leave = false;             // EXIT: the processor ends
  bool crit = false;              // a critical error not yet shown
  unsigned crit_code = 0;         // its code, 0-12
  int crit_drive = 0;             // its drive, 0 = A
  bool crit_writing = false;      // it came from a call that writes
  bool writing = false;           // the DOS call under way writes
  std::map<std::string, std::optional<std::string>> env;  // changes to the inherited environment
  std::vector<batch> batches;     // running batch files, the innermost (CALLed) last
  int outer = 0;                  // levels taken by the command processors around this one
  bool nest_stop = false;         // the nesting limit was met: every level stops
};

extern command_state cs;

struct found_file {
  std::string path;  // directory as written, then the name found
  std::string name;  // 8.3, upper case
};

// Parameters of an internal command: positional ones and switches.
struct params {
  std::vector<std::string> pos;  // as written
  std::vector<std::string> sw;   // "/X", upper case
};

// The internal commands, by name.
struct internal {
  const char* name;
  void (*run)(const std::string& rest);  // gets the line after the name
};

// How one file's data went.
enum class moved { ok, read_fault, full };

// Where COPY puts its files.
struct copy_target {
  enum kind_t { dir, pattern, file, device } kind = dir;
  std::string path;  // the directory, pattern, file or device as written
};

// A DOS call that changes a disk: critical errors from it say "writing".
template <class F>
int writing(F call) {
  cs.writing = true;
  int r = call();
  cs.writing = false;
  return r;
}

bool is_sep(char c);
bool blank(char c);
bool wild(const std::string& s);
std::string trim(const std::string& s, const char* what = " \t");
void split_name(const std::string& p, std::string* dir, std::string* name);
std::string name_of(const std::string& p);
std::string ext_of(const std::string& name);
std::string join(const std::string& dir, const std::string& name);
char drive_of(const std::string& p);
std::string device_of(const std::string& path);
std::string fit_name(const std::string& found, const std::string& pattern);
void out(const std::string& s);
void err(const std::string& s);
bool crit_report();
void fail(const std::string& msg);
void on_crit(unsigned code, unsigned devinfo);
void on_break();
bool stopped();
void look_for_break();
int nesting();
void nest_limit();
int read_char();
bool ask_yes(const std::string& question);
const char* env_get(const std::string& name);
std::vector<std::string> env_list();
std::vector<std::pair<std::string, std::string>> env_for_program();
bool is_dir(const std::string& p);
bool is_file(const std::string& p);
std::string full_path(const std::string& p);
int find_files(const std::string& pattern, std::vector<found_file>* files);
params parse_params(const std::string& rest);
bool bad_switch(const params& p, std::initializer_list<const char*> allowed);
bool too_many(const params& p, size_t most);
void cmd_rem(const std::string&);
void cmd_echo(const std::string& rest);
void cmd_cls(const std::string&);
void cmd_ver(const std::string&);
bool current_dir(char letter, std::string* dir);
void cmd_cd(const std::string& rest);
void cmd_md(const std::string& rest);
void cmd_rd(const std::string& rest);
void search_failed(int e, const std::string& what);
void cmd_del(const std::string& rest);
void cmd_ren(const std::string& rest);
void type_handle(int h);
void cmd_type(const std::string& rest);
moved move_data(int from, int to, bool ascii);
copy_target target_of(const std::string& dest);
int open_target(const std::string& path, bool* device);
void target_failed(const std::string& path);
bool copy_file(const std::string& from, const std::string& to, bool ascii);
void copied(int n);
int concatenate(const std::vector<found_file>& files, const std::string& to, bool ascii, bool show);
void cmd_copy(const std::string& raw);
std::string dir_line(const dos_find& f, bool wide);
void cmd_dir(const std::string& rest);
void cmd_set(const std::string& rest);
void cmd_path(const std::string& rest);
void cmd_pause(const std::string&);
void cmd_exit(const std::string&);
void cmd_shift(const std::string&);
int read_line(const std::string& path, long pos, std::string* line, long* next);
void cmd_goto(const std::string& rest);
std::string take_word(const std::string& s, size_t* i);
void cmd_if(const std::string& rest);
void cmd_call(const std::string& rest);
void cmd_for(const std::string& rest);
const internal* find_internal(const std::string& word, size_t* len);
std::string find_command(const std::string& word);
bool is_shell(const std::string& path);
void start_batch(const std::string& path, const std::string& typed, const std::string& tail, bool call);
void run_program(const std::string& line, const std::string& input);
void run_external(const std::string& word, const std::string& tail, const std::string& input, bool call);
bool take_redirections(std::string* line, std::string* in, std::string* outp, bool* append);
void change_drive(char letter);
size_t command_word(const std::string& line);
void run_line(std::string line, bool call = false);
std::string expand(const std::string& line, const batch& b);
std::string prompt();
void run_batches();
int run_shell(const std::string& tail);

}  // namespace shell_impl
