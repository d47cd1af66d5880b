// diskid.cpp - recognising disks by their DISK.ID files: the distribution
// disk in the input drive, the working disks in the output drive, and
// writing the DISK.ID that makes a blank disk a working disk.
//
// DISK.ID is a DOS text file of three lines: product name, version, label.
// Lines are read as a 100-byte line buffer reads them: at most 99 characters
// at a time, so a line longer than 98 characters arrives in pieces, and a
// piece never matches.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/error.h"
#include "expand/crc.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { LINE_BUF = 100, LABEL_MAX = 137 };
enum : uint8_t { CTRL_Z = 0x1A };
// Three lines that can match take a few hundred bytes; the changer never
// reads a medium's DISK.ID further than this.
const uint64_t ID_PEEK_MAX = 64 * 1024;

// What seek_disk looks for, as the changer's questions read it.
struct seek_want {
  char path[11];  // the drive's DISK.ID
  const char* product;
  const char* version;
  const char* label;
  bool final_label;
};

struct diskid_state {
  std::string disk_label;  // working disk asked for last; empty before the first
  std::string asked;       // seek_disk's words for the changer's log
  seek_want want{};        // seek_disk's disk, while it asks
};
diskid_state st;

// Text-mode reading of DISK.ID (CRs dropped, Ctrl-Z ends the file): from
// an open DOS handle, read 512 bytes at a time as the check needs them, or
// from bytes already read, which the same rules see the same way.
struct id_file {
  explicit id_file(int h) : handle(h) {}
  explicit id_file(const std::string& b) : held(&b) {}
  int handle = -1;                      // DOS handle, or -1 for held bytes
  const std::string* held = nullptr;    // the bytes, when not read through DOS
  size_t taken = 0;                     // bytes of held given out
  uint8_t buf[512];  // bytes read ahead
  int fill = 0;      // bytes in buf
  int pos = 0;       // next byte of buf
  bool end = false;  // end of the file reached
};

long read_more(id_file* f) {
  if (!f->held) return dos_read(f->handle, f->buf, sizeof f->buf);
  size_t n = std::min(sizeof f->buf, f->held->size() - f->taken);
  std::memcpy(f->buf, f->held->data() + f->taken, n);
  f->taken += n;
  return long(n);
}

// The bytes a DOS text line treats apart: line feed, CR, Ctrl-Z.
struct special_bytes {
  bool is[256] = {};
  constexpr special_bytes() { is['\n'] = is['\r'] = is[CTRL_Z] = true; }
};
constexpr special_bytes id_special;

// One line as the line buffer gives it, into piece (*n bytes, a line feed
// kept); 0 at the end, -1 when a read fails.  CRs are dropped and Ctrl-Z
// ends the file; the bytes are taken from the read-ahead in one pass.
int read_piece(id_file* f, char* piece, int* n) {
  int len = 0;
  while (len < LINE_BUF - 1 && !f->end) {
    if (f->pos == f->fill) {
      long got = read_more(f);
      if (got < 0) return -1;
      if (got == 0) f->end = true;
      f->fill = int(got);
      f->pos = 0;
      continue;
    }
    // The plain bytes up to the next line feed, CR or Ctrl-Z, as far as the
    // line has room, scanned in locals (stores into piece may alias f).
    const uint8_t* b = f->buf + f->pos;
    int span = std::min(f->fill - f->pos, LINE_BUF - 1 - len);
    int i = 0;
    for (; i < span && !id_special.is[b[i]]; i++) piece[len + i] = char(b[i]);
    len += i;
    f->pos += i;
    if (i == span) continue;
    uint8_t c = b[i];
    f->pos++;
    if (c == CTRL_Z) {
      f->end = true;
      break;
    }
    if (c == '\r') continue;
    piece[len++] = '\n';
    break;
  }
  *n = len;
  return len > 0 ? 1 : 0;
}

// A line read and stripped of its line end.  No value at the end of the
// file, or for a piece of a longer line: neither matches anything.
struct id_line {
  std::string text;  // as shown in the prompts
  bool valid;        // may match
};

// final: the last line of a distribution disk's DISK.ID, which may lack its
// line end; only a line feed is stripped from it.  Other lines lose their
// last character.  False when a read fails.
bool take_line(id_file* f, bool final, id_line* out) {
  char piece[LINE_BUF];
  int n = 0;
  int r = read_piece(f, piece, &n);
  if (r < 0) return false;
  if (r == 0) {
    out->text.clear();
    out->valid = false;
    return true;
  }
  bool feed = piece[n - 1] == '\n';
  bool cut = !feed && n == LINE_BUF - 1;
  if (!final || feed) n--;
  out->text.assign(piece, size_t(n));
  out->valid = !cut;
  return true;
}

// A line of the DISK.ID open on the drive, asking to retry while it cannot be read.
id_line get_line(id_file* f, bool final) {
  id_line l;
  while (!take_line(f, final, &l)) {
    const char* text = error_text();
    wputs(retry_win, "%s", text ? text : "");
    wputs(retry_win, "%s", "Unable to read disk ID file \"DISK.ID\"");
    retry_or_abort(retry_win);
  }
  return l;
}

bool same(const id_line& l, const char* want) { return l.valid && strcasecmp(l.text.c_str(), want ? want : "") == 0; }

void close_id(int handle, const char* message) {
  while (dos_close(handle) != 0) {
    const char* text = error_text();
    wputs(retry_win, "%s", text ? text : "");
    wputs(retry_win, "%s", message);
    retry_or_abort(retry_win);
  }
}

std::string id_path(char drive) { return std::string(1, drive) + ":\\DISK.ID"; }

const char* txt(const char* s) { return s ? s : ""; }

// Opens the distribution disk's DISK.ID, asking for the disk until it opens.
int open_in_id(const project* p, const char* label) {
  std::string path = id_path(p->in_drive);
  for (;;) {
    int h = dos_open(path.c_str(), DOS_RDONLY);
    if (h >= 0) return h;
    unsigned cls = 0;
    const char* text = error_text(&cls);
    wputs(retry_win, "%s", text ? text : "");
    wputs(retry_win, "Unable to open disk ID file: \"%s\"", path.c_str());
    if (!(cls & ERR_RETRYABLE)) {
      wputs(retry_win, "The disk in drive %c: is not the Master Distribution Disk", p->in_drive);
      wputs(retry_win, "\"%s\" or a complete copy", label);
    }
    wputs(retry_win, "%s", "Please place the distribution disk labeled");
    wputs(retry_win, "\"%s\" in drive %c:", label, p->in_drive);
    retry_or_abort(retry_win);
  }
}

// The lines that ask for a labelled working disk; "any" names the empty drive.
void ask_label_lines(const project* p, bool any) {
  wputs(msg_win, "%s", "If you have not already done so, please label a blank");
  wputs(msg_win, "formatted disk \"%s\".", st.disk_label.c_str());
  wputs(msg_win, "%s", "");
  wputs(msg_win, "%s", any ? "After the disk is labeled, please replace any disk in"
                           : "After the disk is labeled, please replace the disk in");
  wputs(msg_win, "drive %c: with the disk \"%s\".", p->out_drive, st.disk_label.c_str());
  wputs(msg_win, "%s", "");
}

void set_disk_label(const char* label) {
  if (strlen(label) > LABEL_MAX) fatal("Label exceeds maximum length of %d bytes: ready_out_disk", LABEL_MAX);
  st.disk_label = label;
}

}  // namespace

bool disk_id_names(const std::string& bytes, const char* product, const char* version, const char* label,
                   bool final_label) {
  id_file f{bytes};
  id_line l;
  return take_line(&f, false, &l) && same(l, product) && take_line(&f, false, &l) && same(l, version) &&
         take_line(&f, final_label, &l) && same(l, label);
}

namespace {

// A DISK.ID that names the disk asked for.
bool names_wanted(const offered_medium& o) {
  std::string bytes;
  return machine_peek_offered(o, st.want.path, ID_PEEK_MAX, &bytes) &&
         disk_id_names(bytes, st.want.product, st.want.version, st.want.label, st.want.final_label);
}

// A blank disk has no DISK.ID entry at all (one DOS cannot use makes no
// blank disk, as none could be written) and its tab lets us write.
bool blank_disk(const offered_medium& o) {
  bool present = false;
  return !o.protect && !machine_peek_offered(o, st.want.path, 0, nullptr, &present) && !present;
}

// The questions put to the changer, made once: they read st.want.
const std::vector<medium_choice>& seek_choices(bool blank_ok) {
  static const std::vector<medium_choice> named = {{names_wanted, ""}};
  static const std::vector<medium_choice> or_blank = {{names_wanted, ""}, {blank_disk, ", a blank disk"}};
  return blank_ok ? or_blank : named;
}

}  // namespace

bool seek_disk(char drive, const char* product, const char* version, const char* label, bool final_label,
               bool blank_ok) {
  // Asked for every file: the words are put together in a kept buffer.
  std::string& asked = st.asked;
  asked.assign(1, '"');
  asked += txt(label);
  asked += "\" (";
  asked += txt(product);
  asked += ' ';
  asked += txt(version);
  asked += ')';
  st.want = {{drive, ':', '\\', 'D', 'I', 'S', 'K', '.', 'I', 'D', '\0'}, product, version, label, final_label};
  return machine_find_disk(drive, asked, txt(label), seek_choices(blank_ok));
}

void diskid_reset() { st.disk_label.clear(); }

std::string out_disk_label(const project* p) { return (p->flags & PF_REMOVABLE) ? st.disk_label : ""; }

void check_in_disk(project* p, disk_rec* d) {
  work_at at(d->line);
  const char* label = txt(d->label);
  seek_disk(p->in_drive, p->name, p->version, label, true, false);  // a changer puts it in
  for (;;) {
    id_file f{open_in_id(p, label)};
    id_line l1 = get_line(&f, false);
    if (!same(l1, p->name)) {
      wputs(err_win, "The disk in drive %c: contains files for", p->in_drive);
      wputs(err_win, "the product: %s", l1.text.c_str());
      wait_for_esc(err_win);
    } else {
      id_line l2 = get_line(&f, false);
      if (!same(l2, p->version)) {
        wputs(err_win, "The version of the disk in drive %c: is: %s", p->in_drive, l2.text.c_str());
        wputs(err_win, "The version of %s which is now being installed is: %s", txt(p->name), txt(p->version));
        wait_for_esc(err_win);
      } else if (same(get_line(&f, true), label)) {
        close_id(f.handle, "Unable to close the disk ID file");
        return;
      }
    }
    close_id(f.handle, "Unable to read disk ID file \"DISK.ID\"");
    wputs(msg_win, "%s", "Please place the Master Distribution Disk labeled");
    wputs(msg_win, "\"%s\" version: %s in drive %c:", label, txt(p->version), p->in_drive);
    wputs(msg_win, "%s", "Press the [Esc] key to abort, any other key to continue...");
    show_and_wait(msg_win);
  }
}

void ready_out_disk(project* p, file_rec* entry) {
  if (entry->out_label && *entry->out_label) set_disk_label(entry->out_label);
  if (st.disk_label.empty()) set_disk_label((std::string(txt(p->name)) + " Working Disk #1").c_str());
  seek_disk(p->out_drive, p->name, p->version, st.disk_label.c_str(), false, true);  // or a blank disk
  std::string path = id_path(p->out_drive);
  for (;;) {
    int h = dos_open(path.c_str(), DOS_RDONLY);
    if (h < 0) {
      unsigned cls = 0;
      const char* text = error_text(&cls);
      if (text) {
        wputs(msg_win, "%s", text);
        wputs(msg_win, "%s", "");
      }
      ask_label_lines(p, true);
      wputs(msg_win, "%s", "Press [Esc] to abort, any other key to continue...");
      if (cls & ERR_RETRYABLE) {
        show_and_wait(msg_win);
        continue;
      }
      // A readable disk without DISK.ID: a blank disk becomes the working disk.
      write_disk_id(p, st.disk_label.c_str());
      wclear(msg_win);
      return;
    }
    id_file f{h};
    bool ask = false;
    id_line l1 = get_line(&f, false);
    if (!same(l1, p->name)) {
      wputs(ask_win, "The disk in drive %c: contains files for the product: %s", p->out_drive, l1.text.c_str());
      wputs(ask_win, "%s", "");
      wputs(ask_win, "Do you wish to add the files for %s to this disk (Y,N)?", txt(p->name));
      ask = true;
    } else {
      id_line l2 = get_line(&f, false);
      if (!same(l2, p->version)) {
        wputs(ask_win, "The version of %s on the disk in drive %c: is: %s", txt(p->name), p->out_drive,
              l2.text.c_str());
        wputs(ask_win, "The version of %s now being installed is: %s", txt(p->name), txt(p->version));
        wputs(ask_win, "Do you wish to overwrite the files now on drive %c: (Y,N)?", p->out_drive);
        ask = true;
      } else if (same(get_line(&f, false), st.disk_label.c_str())) {
        close_id(h, "Unable to read disk ID file \"DISK.ID\"");
        return;
      }
    }
    if (ask && ask_yes_no(ask_win)) {
      close_id(h, "Unable to read disk ID file \"DISK.ID\"");
      write_disk_id(p, st.disk_label.c_str());
      return;
    }
    close_id(h, "Unable to read disk ID file \"DISK.ID\"");
    ask_label_lines(p, false);
    wputs(msg_win, "%s", "Press the [Esc] key to abort, any other key to continue...");
    show_and_wait(msg_win);
  }
}

void write_disk_id(project* p, const char* label) {
  std::string path = id_path(p->out_drive);
  machine_record_file(path.c_str(), label);
  int h;
  while ((h = dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC)) < 0) {
    const char* text = error_text();
    wputs(retry_win, "%s", text ? text : "");
    wputs(retry_win, "Unable to open output disk ID file on drive %c:", p->out_drive);
    retry_or_abort(retry_win);
  }
  std::string id;  // the whole file, which the record's facts describe
  for (const char* s : {txt(p->name), txt(p->version), txt(label)}) {
    std::string line = std::string(s) + "\r\n";
    size_t done = 0;
    while (done < line.size()) {
      long n = dos_write(h, line.data() + done, unsigned(line.size() - done));
      if (n > 0) done += size_t(n);
      if (done == line.size()) break;
      const char* text = error_text();
      wputs(retry_win, "%s", text ? text : "");
      wputs(retry_win, "Unable to write output disk ID file on drive %c:", p->out_drive);
      retry_or_abort(retry_win);
    }
    id += line;
  }
  s_close(h);
  file_facts facts{uint32_t(id.size()),
                   crc_update(CRC_START, reinterpret_cast<const uint8_t*>(id.data()), unsigned(id.size()))};
  machine_record_done(path.c_str(), label, &facts);
}
