// command.cpp - the PC's command processor: COMMAND.COM /C and batch files
// on the machine's drives, programs started in DOSBox.
//
// A command line is taken as COMMAND.COM takes it: "@" and blanks in front
// dropped, the redirections (<file, >file, >>file) taken out wherever they
// stand, then the command word up to the first separator (blank , ; = / +
// < > |).  "X:" selects a drive; an internal command runs here (CD\, CD..,
// MD\X, ECHO. and the like need no blank); anything else is a program,
// looked for as written, or with .COM, .EXE and .BAT in the current
// directory and then in each PATH directory.  A .BAT file runs here, line by
// line (re-read from the disk at each line, as DOS does); a .COM or .EXE
// file runs in DOSBox (dosbox.h), and so does a line with a pipe.
//
// Like a DOS process the processor has its own copy of the environment: SET
// and PATH change that copy, never the installer's.  Current drive and
// directories are the machine's own and stay changed, as on DOS.  It puts
// its own critical-error and Ctrl-Break handlers in place: a critical error
// is answered Fail at once (its message is shown, no Abort/Retry/Fail
// question, so unattended runs never wait), and Ctrl-Break ends the command
// with "^C" and, in a batch file, asks "Terminate batch job (Y/N)?".  A
// running batch file looks for Ctrl-Break before each line, as COMMAND.COM
// does, so an endless GOTO loop can be broken.  DOS restores the parent's
// handlers when a child ends; the caller of command_exec does that.
//
// A command tail ends at its first CR, LF or NUL, as a DOS command line
// does: nothing after it is run.  Batch files CALLed inside each other and
// command processors started inside each other count together up to
// NEST_MAX levels; at the limit the batch job stops with a message.
//
// Every file access goes through the DOS services, so media, write
// protection, critical errors and the confinement to the media apply.
#include "command.h"

#include "internal.h"
#include "shell_impl.h"

#include <algorithm>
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

extern char** environ;

namespace shell_impl {
command_state cs;
}  // namespace shell_impl

namespace shell_impl {

// ---- Programs ---------------------------------------------------------------------------

// The program a command word names, as COMMAND.COM looks for it; "" when
// there is none.
std::string find_command(const std::string& word) {
  std::string name = name_of(word), ext = ext_of(name);
  if (name.find('.') != std::string::npos && ext != "COM" && ext != "EXE" && ext != "BAT") return "";
  std::vector<std::string> dirs = {""};
  if (word.find_first_of(":\\/") == std::string::npos) {
    const char* path = env_get("PATH");
    std::string all = path ? path : "";
    for (size_t a = 0; a < all.size();) {
      size_t b = all.find(';', a);
      if (b == std::string::npos) b = all.size();
      std::string d = trim(all.substr(a, b - a));
      if (!d.empty()) dirs.push_back(d);
      a = b + 1;
    }
  }
  for (const std::string& d : dirs) {
    if (name.find('.') != std::string::npos) {
      if (is_file(join(d, word))) return join(d, word);
      continue;
    }
    for (const char* e : {".COM", ".EXE", ".BAT"})
      if (is_file(join(d, word + e))) return join(d, word + e);
  }
  return "";
}

bool is_shell(const std::string& path) { return upper_text(name_of(path)) == "COMMAND.COM"; }


// A program in DOSBox; its standard output comes back to ours.
void run_program(const std::string& line, const std::string& input) {
  dosbox_job job;
  job.line = line;
  job.input = input;
  job.capture = cs.out != 1 || cs.discard;
  job.env = env_for_program();
  std::string output;
  int r = dosbox_exec(job, &output);
  out(output);
  if (r >= 0) cs.errorlevel = r;
}

void run_external(const std::string& word, const std::string& tail, const std::string& input, bool call) {
  std::string path = find_command(word);
  if (path.empty()) {
    crit_report();
    return err("Bad command or file name\r\n");
  }
  if (ext_of(name_of(path)) == "BAT") return start_batch(path, word, tail, call);
  if (is_shell(path)) {
    // A second command processor: a child with a copy of this environment.
    if (cs.nest_stop) return;
    if (nesting() >= NEST_MAX) return nest_limit();
    command_state parent = cs;
    cs.outer = nesting() + 1;
    cs.batches.clear();
    cs.leave = false;
    cs.echo = true;
    int status = run_shell(tail);
    parent.errorlevel = status;
    if (cs.nest_stop) {
      parent.batches.clear();
      parent.nest_stop = true;
    }
    cs = parent;
    return;
  }
  run_program(path + tail, input);
}

// ---- Command lines -------------------------------------------------------------------------

// Takes the redirections out of a line; false for one without a file name.
bool take_redirections(std::string* line, std::string* in, std::string* outp, bool* append) {
  std::string rest;
  const std::string& s = *line;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c != '<' && c != '>') {
      rest += c;
      i++;
      continue;
    }
    bool twice = c == '>' && i + 1 < s.size() && s[i + 1] == '>';
    i += twice ? 2 : 1;
    while (i < s.size() && blank(s[i])) i++;
    size_t a = i;
    while (i < s.size() && !blank(s[i]) && !std::strchr("<>|", s[i])) i++;
    if (i == a) return false;
    if (c == '<') {
      *in = s.substr(a, i - a);
    } else {
      *outp = s.substr(a, i - a);
      *append = twice;
    }
  }
  *line = rest;
  return true;
}

// Standard output sent to a file or device for one command, put back after.
struct redirected {
  int saved_out;
  bool saved_discard;
  int handle = -1;  // the file opened, closed at the end
  redirected() : saved_out(cs.out), saved_discard(cs.discard) {}
  ~redirected() {
    // What the command wrote is lost when the close fails: say so.
    if (handle >= 0 && writing([&] { return dos_close(handle); }) != 0) fail("Write fault error");
    cs.out = saved_out;
    cs.discard = saved_discard;
  }
  redirected(const redirected&) = delete;
  redirected& operator=(const redirected&) = delete;

  bool open(const std::string& path, bool append) {
    std::string dev = device_of(path);
    if (dev == "NUL" || dev == "PRN" || dev.rfind("LPT", 0) == 0 || dev == "AUX" || dev.rfind("COM", 0) == 0) {
      cs.discard = true;
      return true;
    }
    if (dev == "CON") {
      cs.out = 1;
      cs.discard = false;
      return true;
    }
    unsigned flags = (append ? unsigned(DOS_RDWR) : unsigned(DOS_WRONLY | DOS_TRUNC)) | DOS_CREAT;
    handle = writing([&] { return dos_open(path.c_str(), flags); });
    if (handle < 0) {
      fail(dos_errno == E_ACCESS && is_file(path) ? "Access denied" : "File creation error");
      return false;
    }
    if (append) {
      // >> goes on from a closing Ctrl-Z, as COMMAND.COM appends.
      long end = dos_seek(handle, 0, DOS_SEEK_END);
      char last = 0;
      if (end > 0 && dos_seek(handle, end - 1, DOS_SEEK_SET) >= 0 && dos_read(handle, &last, 1) == 1 &&
          last == 0x1A)
        end--;
      dos_seek(handle, end, DOS_SEEK_SET);
    }
    cs.out = handle;
    cs.discard = false;
    return true;
  }
};

void change_drive(char letter) {
  int before = dos_getdrive(), want = letter - 'A';
  dos_setdrive(want);
  if (dos_getdrive() != want) return err("Invalid drive\r\n");
  // COMMAND.COM reads the new drive's directory: without a disk it stays where it was.
  if (dos_getattr((std::string(1, letter) + ":.").c_str()) < 0 && crit_report()) dos_setdrive(before);
}

size_t command_word(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && !std::strchr(" \t,;=/+<>|", line[i])) i++;
  return i;
}

void run_line(std::string line, bool call) {
  cs.crit = false;  // one met by a command that went on anyway is no reason for this one's failure
  size_t a = 0;
  while (a < line.size() && (blank(line[a]) || line[a] == '@')) a++;
  line = line.substr(a);
  if (line.empty() || line[0] == ':') return;
  if (upper_text(line.substr(0, command_word(line))) == "REM") return;  // nothing of a remark is read
  if (line.find('|') != std::string::npos) return run_program(line, "");  // pipes: DOSBox's shell
  std::string in, to;
  bool append = false;
  if (!take_redirections(&line, &in, &to, &append)) return err("Syntax error\r\n");
  a = 0;
  while (a < line.size() && blank(line[a])) a++;
  line = line.substr(a);
  size_t end = command_word(line);
  std::string word = line.substr(0, end);
  if (word.empty()) return;
  redirected r;
  if (!to.empty() && !r.open(to, append)) return;
  if (!in.empty() && device_of(in).empty() && !is_file(in)) return fail("File not found");
  if (word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) &&
      trim(line.substr(end)).empty())
    return change_drive(char(std::toupper(static_cast<unsigned char>(word[0]))));
  size_t len = 0;
  if (const internal* c = find_internal(word, &len)) return c->run(line.substr(len));
  run_external(word, line.substr(end), in, call);
}


// The prompt that stands before an echoed batch line.
std::string prompt() {
  const char* p = env_get("PROMPT");
  std::string form = p ? p : "$N$G", s;
  for (size_t i = 0; i < form.size(); i++) {
    if (form[i] != '$' || i + 1 >= form.size()) {
      s += form[i];
      continue;
    }
    char c = char(std::toupper(static_cast<unsigned char>(form[++i])));
    std::string dir;
    switch (c) {
      case 'P':
        if (current_dir(char('A' + dos_getdrive()), &dir)) s += dir;
        break;
      case 'N': s += char('A' + dos_getdrive()); break;
      case 'G': s += '>'; break;
      case 'L': s += '<'; break;
      case 'B': s += '|'; break;
      case 'Q': s += '='; break;
      case '$': s += '$'; break;
      case '_': s += "\r\n"; break;
      case 'E': s += '\x1B'; break;
      case 'V': s += "MS-DOS Version 5.00"; break;
    }
  }
  return s;
}


// COMMAND.COM with a tail: the switches, then "/C command".
int run_shell(const std::string& tail) {
  size_t c = 0;
  for (; c + 1 < tail.size(); c++)
    if (tail[c] == '/' && (tail[c + 1] == 'C' || tail[c + 1] == 'c')) break;
  if (c + 1 >= tail.size()) {
    err("This PC's COMMAND.COM runs commands given with /C; it has no prompt of its own.\r\n");
    return 0;
  }
  run_line(tail.substr(c + 2));
  run_batches();
  return cs.errorlevel;
}


}  // namespace shell_impl

using namespace shell_impl;


int command_exec(const char* program, const char* tail, bool replace) {
  if (!program || !*program) {
    dos_errno = E_NOFILE;
    return -1;
  }
  std::string prog = program, t = tail ? tail : "";
  t.resize(std::min(t.size(), t.find_first_of("\r\n")));  // a DOS command line ends at its CR
  int a = dos_getattr(prog.c_str());  // DOS opens the program file first
  if (a < 0) return -1;
  if (a & DOS_ATTR_DIR) {
    dos_errno = E_ACCESS;
    return -1;
  }
  std::string ext = ext_of(name_of(prog));
  bool shell = is_shell(prog);
  if (!shell && ext != "COM" && ext != "EXE" && ext != "BAT") {
    dos_errno = E_FORMAT;
    return -1;
  }
  int status;
  if (!shell && ext != "BAT") {
    dosbox_job job;
    job.line = prog + (t.empty() || blank(t[0]) ? "" : " ") + t;
    job.env = {{"PATH", std::string(dos_getenv("PATH") ? dos_getenv("PATH") : "") + ";Z:\\"}};
    std::string output;
    status = dosbox_exec(job, &output);
    if (status < 0) return -1;
    if (!output.empty()) dos_write(1, output.data(), unsigned(output.size()));
  } else {
    // The command processor: a process of its own, with its own handlers
    // and a copy of the environment.
    cs = command_state{};
    dos_set_crit_handler(on_crit);
    dos_set_break_handler(on_break);
    if (shell) {
      status = run_shell(t);
    } else {
      start_batch(prog, prog, t, false);
      run_batches();
      status = cs.errorlevel;
    }
    cs = command_state{};
  }
  if (replace) {
    machine_note_handover(prog, status & 0xFF);
    machine_exit(status & 0xFF);
  }
  return status & 0xFF;
}

void pc_connect() {
  dos_set_loader(command_exec);
  machine_set_break_checks(dos_break_check, dos_break_pending);
  machine_set_peek(dos_peek_file);
  machine_set_write_check(dos_writing);
}
