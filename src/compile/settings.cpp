// settings.cpp - the @SETAUTOEXEC and @SETCONFIG blocks: what the start-up
// files need, recorded for the editors that run after the installation.
#include <cstring>

#include "compile/compile.h"
#include "control/error.h"
#include "script/token.h"

// The one settings record of the run, made by the first settings block.
static sys_settings* settings(project* p) {
  if (!p->sysfiles)
    p->sysfiles = static_cast<sys_settings*>(s_calloc(1, sizeof(sys_settings), "get_autoexec 1"));
  return p->sysfiles;
}

// Cuts the @PATH text at its semicolons into the path list.  A node loses a
// trailing backslash unless it is a drive root such as D:\ .
static void cut_path(char* text, sys_settings* s) {
  int n = 0;
  char* node = text;
  for (;;) {
    char* semi = strchr(node, ';');
    if (semi) *semi = '\0';
    if (n == MAX_PATH_NODES) fatal("%s", "only 100 PATH nodes allowed");
    size_t len = strlen(node);
    if (len > 0 && node[len - 1] == '\\' && !(len > 1 && node[len - 2] == ':'))
      node[len - 1] = '\0';
    s->path[n++] = node;
    if (!semi || semi[1] == '\0') break;  // a semicolon at the very end adds no node
    node = semi + 1;
  }
  s->path[n] = nullptr;
}

void get_autoexec(int handle, project* p) {
  sys_settings* s = settings(p);
  bool had_path = false;
  int verbatim = 0;  // VERBATIM lines of this block
  for (;;) {
    int tok = get_token(handle);
    if (tok == T_ENDAUTOEXEC) return;
    if (tok == T_PATH) {
      if (had_path) fatal("%s", "only 1 PATH command allowed");
      had_path = true;
      expect_text(handle, "=");
      char* text = get_str(handle, p);
      if (!text) syntax_expected("a PATH node");
      cut_path(text, s);
    } else if (tok == T_VERBATIM) {
      if (verbatim == MAX_VERBATIM) fatal("%s", "only 255 VERBATIM commands allowed");
      char* text = get_str(handle, p);
      if (!text) syntax_expected("a quoted text string");
      s->verbatim[verbatim++] = text;
      s->verbatim[verbatim] = nullptr;
    } else {
      syntax_unexpected(token_text());
    }
  }
}

void get_config(int handle, project* p) {
  sys_settings* s = settings(p);
  int devices = 0;  // DEVICE lines of this block
  for (;;) {
    int tok = get_token(handle);
    if (tok == T_ENDCONFIG) return;
    if (tok == T_FILES) {
      expect_text(handle, "=");
      uint16_t n = get_number(handle);
      if (n < 8 || n > 255) syntax_expected("a FILES number between 8 and 255");
      s->files = n;
    } else if (tok == T_BUFFERS) {
      expect_text(handle, "=");
      uint16_t n = get_number(handle);
      if (n < 1 || n > 99) syntax_expected("a BUFFERS number between 1 and 99");
      s->buffers = n;
    } else if (tok == T_DEVICE) {
      if (devices == MAX_DEVICES) fatal("%s", "only 254 DEVICE commands allowed");
      expect_text(handle, "=");
      char* text = get_str(handle, p);
      if (!text) syntax_expected("a DEVICE name");
      s->devices[devices++] = text;
      s->devices[devices] = nullptr;
    } else {
      syntax_unexpected(token_text());
    }
  }
}
