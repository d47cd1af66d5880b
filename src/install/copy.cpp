// copy.cpp - reading files from the distribution disk into the RAM buffer,
// the queue of pending entries, when the buffer is written out, the CRC check
// of what was read, and the read-back verification of written files.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/error.h"
#include "control/session.h"
#include "expand/crc.h"
#include "expand/expand.h"
#include "expand/fileops.h"
#include "expand/writer.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum : uint32_t {
  CHUNK_MAX = 61440,  // largest single read
  MARGIN = 10,        // kept free when a read is cut to the room left
  PIECE = 5000,       // read-back piece
};
enum { LABEL_MAX = 99 };

struct copy_state {
  file_rec* head;             // pending list, in reading order
  file_rec* tail;             // its last entry
  std::string current_label;  // working disk of the data now in the buffer
  int in_handle;              // input file now open (a library between members), -1 when none
};
copy_state st = {nullptr, nullptr, "", -1};
std::string reading;  // the name read_data shows, kept so that each file reuses it

void progress(const char* label, const std::string& text) {
  vputs(label);
  vputs(text.c_str());
  vputs("\n");
}

uint32_t room() { return uint32_t(ram.end - ram.next); }
bool room_low() { return room() < uint32_t(ram.end - ram.start) / 10; }

// Writes out the buffer.  The entry being read stays queued, its further
// bytes to come at the start of the buffer, unless it is complete; the
// others are dropped (copy drops the entry being read when done with it).
void flush(project* p, file_rec* current) {
  work_at reading(work_line());  // the writer names the entry it writes
  flushram(p, st.head);
  for (file_rec* e = st.head; e;) {
    file_rec* next = e->next;
    if (e != current) free(e);
    e = next;
  }
  if (current && !(current->flags & FR_COMPLETE)) {
    st.head = st.tail = current;
    current->next = nullptr;
    current->data = ram.start;
  } else {
    st.head = st.tail = nullptr;
  }
  ram.next = ram.start;
}

// A change of working disk writes out everything bound for the old one.
void take_label(project* p, const file_rec* f) {
  const char* label = f->out_label && *f->out_label ? f->out_label : nullptr;
  if (!label) return;
  if (strlen(label) > LABEL_MAX) fatal("Label exceeds maximum length of %d bytes: copy", LABEL_MAX);
  if (st.head && strcasecmp(label, st.current_label.c_str()) != 0) {
    flush(p, nullptr);
    st.current_label = label;
  } else if (st.current_label.empty()) {
    st.current_label = label;
  }
}

// True when nothing but libraries without members follows the record: the
// end of the disk's list (or of a library's members).
bool ends_list(const file_rec* f) {
  const file_rec* n = f->next;
  while (n && file_kind(n->flags) == KIND_LIBRARY && !n->members) n = n->next;
  return n == nullptr;
}

// Reads the entry's stored bytes into the buffer; returns their CRC.
uint16_t read_data(project* p, file_rec* e) {
  e->bytes_read = e->bytes_written = 0;
  if (e->stored_size > 0) e->data = ram.next;
  if (file_kind(e->flags) == KIND_MEMBER) {
    progress("       Reading: ", std::string("Library File --> ") + e->name);
  } else {
    input_path_to(p, e->name, &reading);
    progress("       Reading: ", reading);
  }
  machine_progress_file(e->name);
  bool sum = (e->flags & FR_CHECK_CRC) || (p->flags & PF_VERIFY);
  uint16_t crc = CRC_START;
  while (e->bytes_read < e->stored_size) {
    esc_poll();
    uint32_t n = e->stored_size - e->bytes_read;
    if (room() < n) n = room() > MARGIN ? room() - MARGIN : room();
    if (n > CHUNK_MAX) n = CHUNK_MAX;
    if (n == 0) {
      flush(p, e);
      if (room() == 0) fatal_console("Unable to allocate memory: init");
      continue;
    }
    // The sizes come from the file or its header: fewer bytes mean damage.
    if (s_read(ram.next, unsigned(n), st.in_handle) != long(n)) {
      machine_log(("damaged: " + std::string(e->name) + ": copy check failed, the file ends before its " +
                   std::to_string(e->stored_size) + " bytes")
                      .c_str());
      fatal("The file %s has been damaged", e->name);
    }
    if (sum) {
      if (e->bytes_read == 0) progress("     Verifying: ", e->name);
      crc = crc_update(crc, ram.next, unsigned(n));
    }
    ram.next += n;
    e->in_pos += n;
    e->bytes_read += n;
    if (room_low()) flush(p, e);
  }
  return crc;
}

}  // namespace

void copy_reset() {
  st.head = st.tail = nullptr;
  st.current_label.clear();
  st.in_handle = -1;
}

void copy(project* p, disk_rec* d, file_rec* f) {
  work_at at(f->line);
  if (p->flags & PF_REMOVABLE) take_label(p, f);
  file_rec* e = static_cast<file_rec*>(s_calloc(1, sizeof(file_rec), st.head ? "copy 2" : "copy 1"));
  if (!st.head) ram.next = ram.start;
  *e = *f;
  e->next = nullptr;
  if (st.tail)
    st.tail->next = e;
  else
    st.head = e;
  st.tail = e;
  if (file_kind(e->flags) == KIND_LIBRARY && !e->members) return;
  st.in_handle = s_open_in(p, d, e, st.in_handle);
  if (file_kind(e->flags) == KIND_LIBRARY) return;
  uint16_t crc = read_data(p, e);
  if (!(file_kind(e->flags) == KIND_MEMBER && f->next)) {
    s_close(st.in_handle);
    st.in_handle = -1;
  }
  if ((e->flags & FR_CHECK_CRC) && crc != e->stored_crc) {
    // A member's or a compressed file's CRC is its header's; a plain file's, the script's @CRC.
    bool header = file_kind(e->flags) == KIND_MEMBER || (e->flags & FR_DECOMPRESS);
    log_damage(e->name, header ? "stored" : "copy", header ? "the header" : "the script", e->stored_crc, crc);
    fatal("The file %s has been damaged", e->name);
  }
  if (ends_list(f) || room_low()) flush(p, e);
  if (st.tail != e) free(e);  // written out and dropped from the list
}

void crc_ok(file_rec* entry, int handle) {
  long pos = s_seek(handle, 0, DOS_SEEK_CUR);
  bool packed = entry->flags & FR_DECOMPRESS;
  bool member = file_kind(entry->flags) == KIND_MEMBER;
  // An expanded file is checked as installed: size bytes against crc.
  uint32_t len = packed ? entry->size : entry->stored_size;
  if (len == 0) return;
  uint8_t* own = nullptr;
  uint8_t* buf = ram.next;
  if (!buf || room() < PIECE) buf = own = static_cast<uint8_t*>(s_calloc(PIECE, 1, "crc_ok"));
  uint16_t crc = CRC_START;
  for (uint32_t done = 0; done < len;) {
    unsigned n = unsigned(len - done < PIECE ? len - done : PIECE);
    long got = s_read(buf, n, handle);
    if (got <= 0) break;
    crc = crc_update(crc, buf, unsigned(got));
    done += uint32_t(got);
  }
  free(own);
  if (!(entry->flags & FR_CHECK_CRC) && !packed && !member) entry->crc = entry->stored_crc = crc;
  s_seek(handle, pos, DOS_SEEK_SET);
  uint16_t want = (member && !packed) ? entry->stored_crc : entry->crc;
  if (crc == want) return;
  log_damage(entry->name, "read-back", packed || member ? "the header" : "the script", want, crc);
  wputs(ask_win, "%s", "File damage has been detected.  You may either skip this file and");
  wputs(ask_win, "%s", "attempt to install the remaining files or abort the installation.");
  wputs(ask_win, "%s", "");
  wputs(ask_win, "%s", "Do you wish to skip this file (Y/N)?");
  if (!ask_yes_no(ask_win)) abort_install();
  entry->flags |= FR_SKIPPED;
  progress("      Skipping: ", entry->name);
}
