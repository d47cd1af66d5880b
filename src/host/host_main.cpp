// host_main.cpp - the Linux entry: host options, the machine, the front
// end, then the DOS program's main sequence.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "batch.h"
#include "answers.h"
#include "bios.h"
#include "command.h"
#include "internal.h"
#include "journal.h"
#include "machine.h"
#include "options.h"
#include "record.h"
#include "terminal.h"
#include "undo.h"

namespace {

// SIGINT is Ctrl-Break: only a flag here, delivered at the next DOS call.
void on_sigint(int) { host_break_flag = 1; }

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "%s: %s\n", host_name(), msg.c_str());
  std::exit(2);
}

// --exit-status: 1 when the installation did not complete, 3 when it did
// but an output asked for could not be written, else 0.  A hand-over to a
// program through load and execute is a completion: its own status is in
// the log.
int outcome_status(int, const run_outcome& o) {
  if (!o.completed && !o.handed_over) return 1;
  return o.unwritten.empty() ? 0 : 3;
}

std::string host_cwd() {
  char* p = getcwd(nullptr, 0);
  std::string s = p ? p : ".";
  std::free(p);
  return s;
}

std::string home_dir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

bool no_color() {
  const char* v = std::getenv("NO_COLOR");
  return v && *v;
}

// A disk change by hand that a terminal without a status row cannot show:
// the hint last put in the title, and the one to repeat at the end.
struct hint_state {
  std::string title;  // in the terminal's title now ("" none)
  std::string shown;  // the last hint shown at a key wait, for the end
};
hint_state hints;

// The hint for a change by hand, in the title and kept for the end: at
// each key wait, and again when F12 has put in another disk.
void refresh_hint() {
  std::string hint = terminal_status_row() ? "" : options_hand_hint();
  if (!hint.empty()) hints.shown = hint;
  if (hint != hints.title) terminal_title(hint.empty() ? "" : std::string(host_name()) + ": " + hint);
  hints.title = hint;
}

// In the terminal the screen log and the title are kept by wrapping the
// front end's key wait and shutdown.
void wrap_terminal(bool logging) {
  front_end fe = machine_front();
  auto wait = fe.wait_key;
  auto shutdown = fe.shutdown;
  fe.wait_key = [wait, logging] {
    if (logging) batch_dump_screen();
    refresh_hint();
    return wait ? wait() : false;
  };
  fe.shutdown = [shutdown, logging](int status) {
    if (logging) {
      batch_dump_screen();
      screen_log_close();
    }
    terminal_title("");
    if (shutdown) shutdown(status);
  };
  machine_set_front_end(fe);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0]) host_set_name(argv[0]);
  host_options o;
  std::string err;
  if (!options_parse(std::vector<std::string>(argv + 1, argv + argc), &o, &err)) fail(err);
  if (o.help) {
    std::fputs(options_usage().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::fputs(options_version().c_str(), stdout);
    return 0;
  }
  if (!o.answers_file.empty() && !answers_read(o.answers_file, &err)) fail(err);
  for (const std::string& a : o.answers)
    if (!answers_add(a, &err)) fail(err);
  if (o.defaults) answers_use_defaults();
  bool by_answers = answers_given();
  if (by_answers && !o.keys.empty()) fail("--keys with answers: a run is answered by keys or by answers");
  if (by_answers && !o.undo.empty()) fail("--undo with answers: an undo's question is answered by keys (--keys) or at the terminal");
  // With TZ unset the C library looks at /etc/localtime again for every date
  // it converts (each file date set); naming the same file once avoids that.
  if (!std::getenv("TZ") && access("/etc/localtime", R_OK) == 0) setenv("TZ", ":/etc/localtime", 0);
  machine_reset();
  bios_reset(3);
  pc_connect();
  journal_attach();
  record_attach();
  undo_attach();
  std::string cwd = host_cwd();
  if (!options_apply(o, cwd, home_dir(), &err)) fail(err);
  // A run that did not complete says, after the termination line, where it
  // looked for the script when A: was not given, what a missing boot drive
  // needs, and how disks are changed where the screen could not say so.
  std::function<void(const run_outcome&)> words = [o, cwd](const run_outcome& r) {
    if (r.completed || r.handed_over) return;
    std::string lines[] = {options_missing_script(o, cwd), "", ""};
    if (lines[0].empty() && machine_boot_requested()) lines[1] = options_boot_hint();
    if (!hints.shown.empty())
      lines[2] = std::string(host_name()) + ": " + hints.shown +
                 " at a disk request (the terminal had no row under the screen to say so)";
    for (const std::string& line : lines)
      if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
  };
  machine_set_exit_rule(o.exit_status ? outcome_status : std::function<int(int, const run_outcome&)>(), words);
  if (!o.log.empty() && !journal_open(o.log, &err)) fail(err);
  // Every installation keeps an undo record; an undo works from one.
  std::string records = undo_state_dir(home_dir());
  if (!o.undo.empty()) {
    if (!undo_load(o.undo, records, &err)) fail(err);
  } else if (!o.dry_run && !undo_set_dir(records, &err)) {  // a dry run keeps no record
    fail(err);
  }
  if (!o.record.empty() && !record_open(o.record, &err)) fail(err);

  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocked key wait returns and sees the break
  sigaction(SIGINT, &sa, nullptr);

  if (!o.keys.empty() || by_answers) {
    machine_set_colour(!no_color());
    // Answers take no key from anywhere: the batch front end with none.
    if (!batch_start(by_answers ? "/dev/null" : o.keys, o.screen, o.screen_attrs, &err)) fail(err);
    options_by_hand(o, batch_hand_drives());
    if (by_answers) answers_attach();
  } else {
    terminal_options t;
    t.colour = !no_color() && terminal_has_colour(t.out_fd);
    t.media_changed = refresh_hint;
    machine_set_colour(t.colour);
    bool logging = !o.screen.empty() || !o.screen_attrs.empty();
    if (logging && !screen_log_open(o.screen, o.screen_attrs, &err)) fail(err);
    if (!terminal_start(t)) return 2;
    wrap_terminal(logging);
  }
  machine_exit(program_main());
}
