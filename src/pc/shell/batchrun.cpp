// batchrun.cpp - the batch runner: batch files started and run line by line,
// their parameters and %-expansion, SHIFT, GOTO, IF, CALL, FOR.
#include "shell_impl.h"

#include <cctype>
#include <chrono>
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
#include "internal.h"
#include "machine.h"

// Batch files run from a stack, cs.batches, whose last entry is the running one. run_batches reads
// one line at that entry's saved byte position, moves the position on, expands the line and hands
// it to run_line. Commands on the line steer what comes next by changing the stack: start_batch
// adds or replaces an entry, GOTO rewrites the position or drops the entry, and SHIFT shortens the
// argument list.
extern char** environ;

namespace shell_impl {

// The list starts with %0, so that goes too: with T, A, B the next line sees A as %0 and B as %1.
void cmd_shift(const std::string&) {
  if (!cs.batches.empty() && !cs.batches.back().args.empty())
    cs.batches.back().args.erase(cs.batches.back().args.begin());
}

// Reads the line of a batch file at pos: 1 with *line and *next set, 0 at
// its end, -1 when the file cannot be read.
int read_line(const std::string& path, long pos, std::string* line, long* next) {
  int h = dos_open(path.c_str(), DOS_RDONLY);
  if (h < 0) return -1;
  if (dos_seek(h, pos, DOS_SEEK_SET) < 0) {
    dos_close(h);
    return -1;
  }
  line->clear();
  char buf[256];
  long got = 0, used = 0;
  bool end = false, any = false;
  while (!end) {
    long n = dos_read(h, buf, sizeof buf);
    if (n <= 0) break;
    for (long i = 0; i < n; i++) {
      // Counts each byte taken from the file, dropped ones included, so that *next lands on the
      // following line: "A\r\nB" read from 0 gives "A" and 3.
      used++;
      if (buf[i] == 0x1A) {
        end = true;  // Ctrl-Z ends the file
        // The position stays on the Ctrl-Z, so the next call meets it first, with nothing before
        // it, and returns 0.
        used--;
        break;
      }
      any = true;
      if (buf[i] == '\n') {
        end = true;
        break;
      }
      // Characters past LINE_MAX are dropped but still counted in used, so an overlong line
      // doesn't spill into the next one.
      if (buf[i] != '\r' && got++ < LINE_MAX) *line += buf[i];
    }
  }
  dos_close(h);
  if (!any) return 0;
  *next = pos + used;
  return 1;
}

void cmd_goto(const std::string& rest) {
  if (cs.batches.empty()) return;
  std::string label = upper_text(trim(trim(rest, separators), ":"));
  // Eight characters count, here and in the file, so LONGLABEL1 and LONGLABEL2 are the same label;
  // the search starts at the top and the first match wins.
  label = label.substr(0, label.find_first_of(separators)).substr(0, 8);
  batch& b = cs.batches.back();
  long pos = 0, next = 0;
  std::string line;
  int r;
  while ((r = read_line(b.path, pos, &line, &next)) == 1) {
    pos = next;
    std::string t = trim(line);
    if (t.empty() || t[0] != ':') continue;
    std::string name = upper_text(t.substr(1));
    name = name.substr(0, name.find_first_of(separators)).substr(0, 8);
    if (name == label) {
      b.pos = pos;
      return;
    }
  }
  if (r < 0) crit_report();
  err("Label not found\r\n");
  // Only the running batch file ends; one that CALLed it goes on.
  cs.batches.pop_back();
}

// Takes the next word of an IF or FOR, up to a separator.
std::string take_word(const std::string& s, size_t* i) {
  while (*i < s.size() && std::strchr(separators, s[*i])) (*i)++;
  size_t a = *i;
  while (*i < s.size() && !std::strchr(separators, s[*i])) (*i)++;
  return s.substr(a, *i - a);
}

void cmd_if(const std::string& rest) {
  size_t i = 0;
  std::string w = take_word(rest, &i);
  bool negate = upper_text(w) == "NOT";
  if (negate) w = take_word(rest, &i);
  bool cond;
  if (upper_text(w) == "ERRORLEVEL") {
    std::string n = take_word(rest, &i);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return err("Syntax error\r\n");
    // True at or above the number: with errorlevel 2, both ERRORLEVEL 1 and ERRORLEVEL 2 hold, so
    // batch files test the highest value first.
    cond = cs.errorlevel >= std::atoi(n.c_str());
  } else if (upper_text(w) == "EXIST") {
    std::string f = take_word(rest, &i);
    if (f.empty()) return err("Syntax error\r\n");
    std::vector<found_file> files;
    std::string dir, name;
    split_name(f, &dir, &name);
    if (device_of(f) == "NUL") cond = dir.empty() || is_dir(dir);  // IF EXIST DIR\NUL: the directory
    else cond = find_files(f, &files) == 0;
    cs.crit = false;
  } else {
    // string1==string2, the words compared as written
    size_t at = rest.find("==");
    if (at == std::string::npos) return err("Syntax error\r\n");
    std::string left = trim(rest.substr(0, at));
    // The left side is cut from the whole text, so NOT is still in front: "NOT A==B ECHO X" gives
    // "A" against "B", which differ, and ECHO X runs.
    if (negate) left = trim(left.substr(3));
    i = at + 2;
    while (i < rest.size() && blank(rest[i])) i++;
    size_t a = i;
    while (i < rest.size() && !std::strchr(separators, rest[i])) i++;
    cond = left == rest.substr(a, i - a);
  }
  std::string command = trim(rest.substr(i));
  if (command.empty()) return err("Syntax error\r\n");
  if (cond != negate) run_line(command);
}

// A batch file named here is only put on the stack; its lines run once control is back in
// run_batches.
void cmd_call(const std::string& rest) { run_line(trim(rest), true); }

void cmd_for(const std::string& rest) {
  if (cs.in_for) return err("FOR cannot be nested\r\n");
  size_t i = 0;
  std::string var = take_word(rest, &i), in = take_word(rest, &i);
  while (i < rest.size() && blank(rest[i])) i++;
  size_t close = rest.find(')', i);
  if (var.size() != 2 || var[0] != '%' || upper_text(in) != "IN" || i >= rest.size() || rest[i] != '(' ||
      close == std::string::npos)
    return err("Syntax error\r\n");
  std::string set = rest.substr(i + 1, close - i - 1);
  i = close + 1;
  std::string d = take_word(rest, &i);
  std::string command = trim(rest.substr(i));
  if (upper_text(d) != "DO" || command.empty()) return err("Syntax error\r\n");
  // The list is complete before the first command runs, so files the commands make or delete don't
  // change it. A pattern without a match adds nothing.
  std::vector<std::string> items;
  for (const std::string& w : parse_params(set).pos) {
    if (!wild(w)) {
      items.push_back(w);
      continue;
    }
    std::vector<found_file> files;
    find_files(w, &files);
    for (const found_file& f : files) items.push_back(f.path);
  }
  // Set only after the syntax checks, whose early returns would otherwise leave it on and refuse
  // later FORs.
  cs.in_for = true;
  for (const std::string& item : items) {
    if (stopped() || cs.leave) break;
    std::string line;
    for (size_t k = 0; k < command.size(); k++) {
      if (command.compare(k, 2, var) == 0) {
        line += item;
        k++;
      } else {
        line += command[k];
      }
    }
    run_line(line);
  }
  cs.in_for = false;
}



// With A calling B, the stack is A, B. If B then starts C without CALL, C takes B's place, and A
// resumes at its saved position when C ends. Replacing adds no level, so only a push is checked
// against NEST_MAX.
void start_batch(const std::string& path, const std::string& typed, const std::string& tail, bool call) {
  if (cs.nest_stop) return;  // the job has stopped: a FOR's next CALL starts nothing
  bool push = call || cs.batches.empty();
  if (push && nesting() >= NEST_MAX) return nest_limit();
  batch b;
  b.path = path;
  b.args.push_back(typed);
  for (const std::string& w : parse_params(tail).pos) b.args.push_back(w);
  if (push) cs.batches.push_back(b);
  else cs.batches.back() = b;  // one batch file started from another replaces it
}


// %0-%9, %% and %NAME% of a batch line.
std::string expand(const std::string& line, const batch& b) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '%') {
      out += line[i];
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone % at the end goes
    char n = line[i + 1];
    if (n == '%') {
      out += '%';
      i++;
    } else if (n >= '0' && n <= '9') {
      size_t k = size_t(n - '0');
      // One digit is taken, so %10 is %1 followed by "0"; a parameter not given expands to
      // nothing.
      if (k < b.args.size()) out += b.args[k];
      i++;
    } else {
      size_t close = line.find('%', i + 1);
      if (close == std::string::npos) continue;  // a lone % goes
      if (const char* v = env_get(line.substr(i + 1, close - i - 1))) out += v;
      i = close;
    }
  }
  return out.size() > LINE_MAX ? out.substr(0, LINE_MAX) : out;
}


namespace {

// An unattended run whose keys are spent can give no Ctrl-Break, so a batch
// file that loops without waiting for a key would run for ever: once it has
// run the machine's limit without a key wait, it gets one, answered Y.
struct idle_watch {
  unsigned long reads = bios_key_reads();  // the key reads when the watch began
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

// One watch for a whole batch job, the command processors it starts with
// COMMAND /C included: a loop that starts an inner one again and again is
// as idle as the inner one, and once the inner one is ended at the limit
// each one around it is ended too, at its next line.
idle_watch job_watch;
int job_depth = 0;  // run_batches under way, one per command processor

void end_if_idle(idle_watch* w, const batch& b) {
  if (bios_key_reads() != w->reads) {
    *w = idle_watch{};
    return;
  }
  const front_end& fe = machine_front();
  unsigned limit = machine_idle_batch_limit();
  if (!fe.keys_spent || std::chrono::steady_clock::now() - w->since < std::chrono::seconds(limit) ||
      !fe.keys_spent())
    return;
  std::string line = "batch: " + b.path + " ran " + std::to_string(limit) +
                     " s without a key wait once the keys were spent: Ctrl-Break, answered Y";
  machine_log(line.c_str());
  machine_type_key(0x1559);  // Y, typed ahead for "Terminate batch job (Y/N)?"
  machine_raise_break();
  w->reads++;  // that question's read of the Y is no key wait of the job's
}

}  // namespace

// Runs the batch files started, line by line, until the last one ends.
void run_batches() {
  struct depth {
    depth() {
      if (job_depth++ == 0) job_watch = idle_watch{};
    }
    ~depth() { job_depth--; }
  } in_job;
  while (!cs.batches.empty() && !cs.leave) {
    end_if_idle(&job_watch, cs.batches.back());
    look_for_break();
    stopped();
    if (cs.batches.empty()) break;
    batch& b = cs.batches.back();
    std::string line;
    long next = 0;
    int r = read_line(b.path, b.pos, &line, &next);
    if (r == 0) {
      cs.batches.pop_back();
      continue;
    }
    if (r < 0) {
      crit_report();
      err("Batch file missing\r\n");
      cs.batches.clear();
      break;
    }
    b.pos = next;
    line = expand(line, b);
    std::string t = trim(line);
    if (cs.echo && !t.empty() && t[0] != '@' && t[0] != ':') out("\r\n" + prompt() + line + "\r\n");
    run_line(line);
  }
}


}  // namespace shell_impl
