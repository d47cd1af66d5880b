// source.cpp - the one character source: INSTALL.DAT (or a start-up file)
// read in 1024-byte blocks, with a pushback stack, the line counter, comment
// removal and a carriage return queued after every line feed.
#include "script/source.h"

#include <cstdio>
#include <string>

#include "control/error.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { BLOCK_SIZE = 1024, PUSHBACK_MAX = 1500, CWD_MAX = 255 };

const char CTRL_Z = 0x1A;

// One pushed-back value.
struct pushed {
  int16_t c;    // character 0-255, or SRC_EOF
  bool queued;  // the CR the reader itself put after a line feed
};

// Where a value handed out by take() came from.
enum origin { FROM_BLOCK, FROM_STACK, FROM_END };

struct source_state {
  uint8_t block[BLOCK_SIZE];     // the last block read from the file
  uint16_t fill;                 // bytes the last read put into block
  uint16_t pos;                  // next byte of block to hand out
  pushed stack[PUSHBACK_MAX];    // last pushed, first delivered
  uint16_t depth;                // entries on the stack
  int line;                      // current script line, for syntax messages
  std::string script_path;       // full path INSTALL.DAT was (or is to be) opened under
  bool script_found;             // open_script has succeeded once
};

source_state src;

void push(int c, bool queued) {
  if (src.depth >= PUSHBACK_MAX) fatal("Internal error: %s unreadch", "");
  src.stack[src.depth++] = pushed{int16_t(c), queued};
}

// Reads the next block.  A read that fails is reported and tried again
// (Abort ends the run): taken as the end of the input, it would cut the
// script, or a start-up file being rewritten, short without a word.
long read_block(int handle) {
  for (;;) {
    long n = dos_read(handle, src.block, BLOCK_SIZE);
    if (n >= 0) return n;
    if (const char* err = error_text()) wputs(retry_win, "%s", err);
    wputs(retry_win, "%s", "Unable to read file");
    retry_or_abort(retry_win);
  }
}

// The next value: the pushback stack first, then the block, then a new block.
// A Ctrl-Z that is the last byte of a block reads as the end of input.
int take(int handle, origin* from, bool* queued) {
  *queued = false;
  if (src.depth > 0) {
    const pushed& top = src.stack[--src.depth];
    *from = FROM_STACK;
    *queued = top.queued;
    return top.c;
  }
  if (src.pos >= src.fill) {
    src.pos = src.fill = 0;
    long n = read_block(handle);
    if (n <= 0) {
      *from = FROM_END;
      return SRC_EOF;
    }
    src.fill = uint16_t(n);
  }
  *from = FROM_BLOCK;
  int c = src.block[src.pos++];
  if (c == CTRL_Z && src.pos >= src.fill) return SRC_EOF;
  return c;
}

bool top_is_queued_cr() {
  return src.depth > 0 && src.stack[src.depth - 1].queued;
}

}  // namespace

bool is_blank(int c) { return (c >= 9 && c <= 13) || c == ' '; }

void reset_source() {
  src.fill = src.pos = 0;
  src.depth = 0;
  src.line = 0;
}

void init_source() {
  reset_source();
  src.line = 1;
  src.script_found = false;
  src.script_path.clear();
}

int line_number() { return src.line; }
void set_line_number(int n) { src.line = n; }
const char* script_path_text() { return src.script_path.c_str(); }

int open_script(project* p) {
  bool first = !src.script_found;
  int current = dos_getdrive();
  if (first) {
    char cwd[CWD_MAX + 1] = "";
    if (dos_getcwd(0, cwd, sizeof cwd) != 0) cwd[0] = '\0';
    std::string dir = std::string(1, char('A' + current)) + ":\\" + cwd;
    if (dir.back() == '\\') dir.pop_back();
    p->in_drive = char('A' + current);
    src.script_path = dir + "\\INSTALL.DAT";
  }
  bool fallback_left = first;
  for (;;) {
    int h = dos_open(src.script_path.c_str(), DOS_RDONLY);
    if (h >= 0) {
      src.script_found = true;
      return h;
    }
    unsigned cls = 0;
    const char* err = error_text(&cls);
    if (fallback_left && (!(cls & ERR_RETRYABLE) || current == 0)) {
      // The distribution disk may be in A: while we run from elsewhere.
      fallback_left = false;
      p->in_drive = 'A';
      char path[16];
      std::snprintf(path, sizeof path, "%c:\\INSTALL.DAT", 'A');
      src.script_path = path;
      continue;
    }
    fallback_left = false;
    // A changer holding the disk puts it in without asking.
    auto holds = [&](const offered_medium& o) { return machine_peek_offered(o, src.script_path.c_str(), 0, nullptr); };
    if (machine_find_file(src.script_path.c_str(), holds)) continue;
    if (err) {
      wputs(msg_win, "%s", err);
      wputs(msg_win, "%s", "");
    }
    wputs(msg_win, "%s", "To continue with the installation, please");
    if (p->disks && p->disks->label && p->disks->label[0])
      wputs(msg_win, "place %s in drive %c:", p->disks->label, p->in_drive);
    else
      wputs(msg_win, "place Master Distribution Disk 1 in drive %c:", p->in_drive);
    wputs(msg_win, "%s", "Press the [Esc] key to abort, any other key to continue...");
    show_and_wait(msg_win);
  }
}

size_t script_take_run(const bool ok[256], char* out, size_t max) {
  if (src.depth > 0) return 0;
  // In locals: stores into out may alias src.
  const uint8_t* b = src.block;
  size_t pos = src.pos, fill = src.fill, n = 0;
  while (n < max && pos < fill) {
    uint8_t c = b[pos];
    if (!ok[c] || c == '\n' || c == '/' || c == uint8_t(CTRL_Z)) break;
    out[n++] = char(c);
    pos++;
  }
  src.pos = uint16_t(pos);
  return n;
}

int raw_getc(int handle) {
  origin from;
  bool queued;
  return take(handle, &from, &queued);
}

int script_getc(int handle, int comments) {
  origin from;
  bool queued;
  int c = take(handle, &from, &queued);
  if (c == SRC_EOF) return SRC_EOF;
  if (c == '\n' && from == FROM_BLOCK) src.line++;
  if (c == '/' && comments) {
    origin nfrom;
    bool nqueued;
    int next = take(handle, &nfrom, &nqueued);
    if (next == '*') {
      skip_comment(handle);
      c = ' ';
    } else {
      // A line feed looked at here is counted now: it comes back from the
      // stack, where line feeds are not counted.
      if (next == '\n' && nfrom == FROM_BLOCK) src.line++;
      push(next, nqueued);
    }
  }
  // A line feed read a second time already has its CR waiting behind it.
  if (c == '\n' && !(from == FROM_STACK && top_is_queued_cr())) push('\r', true);
  return c;
}

int unreadch(int c) {
  push(c, false);
  return c;
}

int peekch(int handle) {
  int c = script_getc(handle, 1);
  unreadch(c);
  return c;
}

namespace {

// Blanks script_getc would hand out as they are, passed over in the block
// while nothing is pushed back; a line feed is left to it (it counts the
// line and queues a CR).
void skip_plain_blanks() {
  if (src.depth > 0) return;
  uint16_t pos = src.pos;
  while (pos < src.fill) {
    uint8_t c = src.block[pos];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') break;
    pos++;
  }
  src.pos = pos;
}

}  // namespace

void skip_white(int handle) {
  int c;
  do {
    skip_plain_blanks();
    c = script_getc(handle, 1);
  } while (is_blank(c));
  if (c == '/') c = script_getc(handle, 1);  // a lone slash is dropped with what follows kept
  unreadch(c);
}

int get_nonblank(int handle) {
  skip_white(handle);
  return script_getc(handle, 1);
}

void skip_comment(int handle) {
  bool star = false;
  for (;;) {
    origin from;
    bool queued;
    int c = take(handle, &from, &queued);
    if (c == SRC_EOF) syntax_expected("*/");
    if (c == '\n' && from == FROM_BLOCK) src.line++;
    if (c == '/' && star) return;
    star = (c == '*');
  }
}

uint32_t script_tell(int handle) {
  long at = dos_seek(handle, 0, DOS_SEEK_CUR);
  if (at < 0) at = 0;
  long pending = 0;
  // Queued CRs and end marks stand for no byte of the file.
  for (unsigned i = 0; i < src.depth; i++)
    if (!src.stack[i].queued && src.stack[i].c != SRC_EOF) pending++;
  long off = at - (src.fill - src.pos) - pending;
  return off < 0 ? 0 : uint32_t(off);
}
