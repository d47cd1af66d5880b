// main_seq.cpp - the main sequence of the installer: the one driver, which
// runs every step to completion and always ends through terminate.
#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "expand/expand.h"
#include "install/install.h"
#include "install/logbook.h"
#include "dos.h"
#include "machine.h"
#include "project.h"
#include "sysfiles/sysfiles.h"
#include "ui/dialog.h"
#include "ui/screen.h"

int program_main() {
  project proj{};  // lives until the program ends
  dos_set_crit_handler(crit_handler);  // before anything touches a disk
  video_init();
  dos_set_break_handler(break_handler);
  show_title();
  if (const std::vector<undo_record>* r = machine_undo_records()) {
    undo_install(*r);
    terminate();
  }
  int handle = init_project(&proj);
  compile(handle, &proj);
  log_answers(&proj);
  machine_record_begin(proj.name, proj.version);
  lz_init();  // the expander's buffers first, the RAM buffer from what is left
  init();
  vputs("\nInstalling ");
  vputs(proj.name ? proj.name : "");
  vputs(" - Please Wait . . .\n");
  install_files(&proj);
  if (proj.sysfiles) {
    edit_autoexec(&proj);
    edit_config(&proj);
  }
  finish(&proj);
  dos_putc(1, 7);
  machine_log("end: installation complete");
  machine_report_complete();  // whatever key then ends the program
  wputs(msg_win, "Installation complete.  No fatal error detected.");
  show_and_take(msg_win);  // Esc too: the installation is complete, nothing is left to abort
  terminate();
}
