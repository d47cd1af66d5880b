// writer.cpp - the output writer: empties the RAM buffer into the output
// files in queue order, finishes complete files (date and time, expansion,
// read-back), and writes the expander's blocks.
#include "expand/writer.h"

#include <cstring>
#include <string>

#include "control/error.h"
#include "expand/crc.h"
#include "expand/expand.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "bios.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum : uint32_t { CHUNK = 30720 };  // bytes of one write
enum : uint8_t { KEY_ESC = 27 };

struct writer_state {
  int out;       // output file of the partly written head entry, -1 when none is open
  uint16_t crc;  // CRC-16 of the bytes put for the head entry since its file was made
};
writer_state st = {-1, CRC_START};
std::string flush_name;  // flushram's output name, kept so that each file reuses it

void progress(const char* label, const std::string& text) {
  vputs(label);
  vputs(text.c_str());
  vputs("\n");
}

// The pending error's text, or a blank line, then the message; Retry/Abort.
void ask_retry(const std::string& message) {
  const char* text = error_text();
  wputs(retry_win, "%s", text ? text : "");
  wputs(retry_win, "%s", message.c_str());
  retry_or_abort(retry_win);
}

// A write that stored fewer bytes than asked: the disk is full.  The report
// names the free space when the data would not have fitted; then the run ends.
[[noreturn]] void report_full(char drive, unsigned count, const char* message) {
  const char* text = error_text();
  if (text) wputs(err_win, "%s", text);
  uint32_t left = disk_free(drive);
  if (count > left) wputs(err_win, "The ouput disk %c: only has %lu bytes free", drive, (unsigned long)left);
  wputs(err_win, "%s", message);
  wait_for_esc(err_win);
  abort_install();
}

char drive_of(const project* p, const std::string& path) {
  return path.size() >= 2 && path[1] == ':' ? path[0] : p->out_drive;
}

// sum: the record will want the CRC of what was put (an expanded file's is
// the expander's own).
void put_data(char drive, int handle, const uint8_t* data, uint32_t n, bool sum) {
  if (s_write(data, unsigned(n), handle) != long(n)) report_full(drive, unsigned(n), "Unable to write file");
  if (sum) st.crc = crc_update(st.crc, data, unsigned(n));
}

void set_date(int handle, uint32_t date_time, const std::string& name) {
  while (set_ftime(handle, uint16_t(date_time), uint16_t(date_time >> 16)) != 0)
    ask_retry("Unable to change time/date information: " + name);
}

// Reads a finished file back.  An appended file is checked over the bytes
// this entry added, which stand at its end.
void verify(file_rec* entry, const std::string& name) {
  int h;
  while ((h = dos_open(name.c_str(), DOS_RDONLY)) < 0)
    ask_retry("Unable to reopen file \"" + name + "\" for write verification");
  progress("     Verifying: ", name);
  if (entry->flags & FR_APPEND) {
    uint32_t len = (entry->flags & FR_DECOMPRESS) ? entry->size : entry->stored_size;
    long end = s_seek(h, 0, DOS_SEEK_END);
    s_seek(h, end > long(len) ? end - long(len) : 0, DOS_SEEK_SET);
  }
  crc_ok(entry, h);
  s_close(h);
}

void finish_file(project* p, file_rec* entry, const std::string& name) {
  entry->flags |= FR_COMPLETE;
  set_date(st.out, entry->date_time, name);
  s_close(st.out);
  st.out = -1;
  bool packed = entry->flags & FR_DECOMPRESS;
  bool made = !(entry->flags & FR_APPEND);  // the file holds only this entry's bytes
  if (packed) {
    progress(" Decompressing: ", name);
    made = expand_file(p, entry);
  }
  if (p->flags & PF_VERIFY) verify(entry, name);
  // The bytes the file got: a stored file's stored bytes, whatever its size
  // field says, an expanded one's as the expansion made them.
  uint32_t installed = packed ? entry->size : entry->stored_size;
  // The record takes the file's facts from what was put, when that is the
  // whole file: made by this entry, not added to, not found damaged.  An
  // expansion that returned has checked its bytes against entry->crc.
  file_facts facts{installed, packed ? entry->crc : st.crc};
  bool known = made && !(entry->flags & FR_SKIPPED);
  machine_record_done(name.c_str(), out_disk_label(p).c_str(), known ? &facts : nullptr);
  machine_log_file(name.c_str(), installed,
                   (entry->flags & FR_SKIPPED) ? "skipped" : (p->flags & PF_VERIFY) ? "verified" : "written");
}

}  // namespace

void writer_reset() { st = {-1, CRC_START}; }

void esc_poll() {
  if (!bios_key_waiting()) return;
  uint8_t key = get_key();
  if (key == 0) {
    get_key();  // the scan code of an extended key
    return;
  }
  if (key != KEY_ESC) return;
  wputs(ask_win, "%s", "Abort the installation (Y/N)?");
  if (ask_yes_no(ask_win)) abort_install();
}

void flushram(project* p, file_rec* head) {
  for (file_rec* entry = head; entry && (entry->data || (entry->flags & FR_SKIPPED) || entry->stored_size == 0);
       entry = entry->next) {
    work_at at(entry->line);
    esc_poll();
    if ((entry->flags & (FR_COMPLETE | FR_SKIPPED)) || file_kind(entry->flags) == KIND_LIBRARY) {
      st.out = -1;
      continue;
    }
    std::string& name = flush_name;
    output_name_to(p, entry, &name);
    char drive = drive_of(p, name);
    bool sum = !(entry->flags & FR_DECOMPRESS);
    if (entry->bytes_written == 0 || st.out == -1) {
      st.out = open_out(p, entry);
      if (entry->bytes_written == 0) {
        progress("       Writing: ", name);
        st.crc = CRC_START;
      }
    }
    while (entry->bytes_read - entry->bytes_written >= CHUNK) {
      esc_poll();
      put_data(drive, st.out, entry->data, CHUNK, sum);
      entry->bytes_written += CHUNK;
      entry->data += CHUNK;
    }
    uint32_t rest = entry->bytes_read - entry->bytes_written;
    if (rest > CHUNK) fatal("Internal error in flushram");
    if (rest > 0) put_data(drive, st.out, entry->data, rest, sum);
    entry->bytes_written += rest;
    entry->data = nullptr;
    if (entry->bytes_written < entry->stored_size) {
      // The rest is still to be read; on one drive the user will swap disks.
      if (p->out_drive == p->in_drive) {
        s_close(st.out);
        st.out = -1;
      }
      machine_record_sync();  // the disks are swapped or read next
      return;
    }
    finish_file(p, entry, name);
  }
  // A "done" line held now goes out with the next file's line, before that
  // file is made, or at the next wait for a key or disk.
}

bool expand_file(project* p, file_rec* entry) {
  // A stored stream is never empty (even an empty file has its end code), so
  // one of no bytes goes to the expander, which reports it as corrupted.
  if (!(entry->flags & FR_DECOMPRESS)) return false;
  std::string name = output_name(p, entry);
  std::string temp = temp_name(p, name);
  int in;
  while ((in = dos_open(temp.c_str(), DOS_RDONLY)) < 0) ask_retry("Unable to open temp input file \"" + temp + "\"");
  int out;
  bool added = false;  // appended to a file that was there
  for (;;) {
    bool there = output_there(p, name);
    added = there && (entry->flags & FR_APPEND);
    if (added) {
      out = dos_open(name.c_str(), DOS_WRONLY | DOS_APPEND);
      if (out >= 0) s_seek(out, 0, DOS_SEEK_END);
    } else {
      if (there) dos_unlink(name.c_str());
      out = dos_open(name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    }
    if (out >= 0) break;
    ask_retry("Unable to open output file \"" + name + "\"");
  }
  expand(p, entry, in, out, entry->crc);
  set_date(out, entry->date_time, name);
  while (dos_close(out) != 0) ask_retry("Unable to close temp file \"" + name + "\"");
  while (dos_close(in) != 0) ask_retry("Unable to close temp file \"" + temp + "\"");
  dos_unlink(temp.c_str());
  return !added;
}

void lz_write(project* p, int handle, const void* buf, unsigned count) {
  long n = dos_write(handle, buf, count);
  if (n != long(count)) report_full(p->out_drive, count, "Unable to write decompressed output file");
}
