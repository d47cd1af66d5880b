// install.h - the installation pass: disk and file statements, the walk over
// them, disk identification, copying, input and output files, space check.
#pragma once
#include <vector>
#include <cstdint>
#include <string>
#include "project.h"

// ---- Disk and file statements (compile time) ----------------------------------
void get_disk(int handle, project* p);
file_rec* get_file(int handle, project* p);
void parse_out(int handle, project* p, file_rec* f);
void skip_out(int handle, project* p);
void disk_reset();              // in_library and pending_label cleared

// ---- Installation driver ---------------------------------------------------
void install_files(project* p);
void finish(project* p);
// The script line of the statement the pass works on: the file read or
// written, the disk asked for, @REQUIRES at the space check; 0 outside the
// pass.  A reader without a screen (the packer's check) reports by it.
int work_line();
// Makes line the work line while it lives, then puts the one before back.
struct work_at {
  explicit work_at(int line);
  ~work_at();
  work_at(const work_at&) = delete;
  work_at& operator=(const work_at&) = delete;
  int before;
};

// ---- Disk identification ---------------------------------------------------
void check_in_disk(project* p, disk_rec* d);
void ready_out_disk(project* p, file_rec* entry);
void write_disk_id(project* p, const char* label);
// DISK.ID's bytes name this product, version and label: its three lines
// read as the disk checks read them (CR dropped, Ctrl-Z ends the text, a
// line over 98 characters never matches, case ignored).  final_label: the
// last line may lack its line end (a distribution disk's).
bool disk_id_names(const std::string& bytes, const char* product, const char* version, const char* label,
                   bool final_label);
// Before a prompt for a disk: a changer on the drive puts in the medium
// whose DISK.ID names it, with blank_ok else a writable blank disk.  True
// when it put in another medium.
bool seek_disk(char drive, const char* product, const char* version, const char* label, bool final_label,
               bool blank_ok);
void diskid_reset();            // disk_label emptied
// The label of the working disk the output goes to now; "" for a fixed disk.
std::string out_disk_label(const project* p);

// ---- Copy and verification -----------------------------------------------------
void copy(project* p, disk_rec* d, file_rec* f);

void crc_ok(file_rec* entry, int handle);
void copy_reset();              // pending list empty, no input open, no label

// ---- Undo ------------------------------------------------------------------------
// Asks whether to remove the product of the record, removes what its
// installation wrote and gives back the start-up files, then a summary.
struct undo_record;
void undo_install(const std::vector<undo_record>& recs);  // newest first

// ---- Output space check ------------------------------------------------------------
void check_space(project* p);

// ---- Input files and libraries ---------------------------------------------------
int s_open_in(project* p, disk_rec* d, file_rec* entry, int in_handle);
// "%c:\%s" of the input drive and a name; a name written from the root keeps one backslash.
std::string input_path(const project* p, const char* name);
void input_path_to(const project* p, const char* name, std::string* out);  // the same, into *out
void lib_locate(project* p, file_rec* chain, int handle, const char* libname);
struct member_header {
  uint32_t date_time, stored_size, size;
  uint16_t stored_crc, crc;
  int method;
  char* name;
};
void h_read(int handle, member_header* h);

// ---- Output files and directories ----------------------------------------------
int open_out(project* p, file_rec* entry);
void make_dirs(char drive, const char* dir);
// Whether the output file is there now (file_exists), the answer also told
// to the undo record before the file is written.
bool output_there(const project* p, const std::string& path);
// Output path of an entry: out_name when absolute, else drive, subdir, out_name.
void out_path(const project* p, const file_rec* entry, char* buf, unsigned size);
std::string output_name(const project* p, const file_rec* entry);
void output_name_to(const project* p, const file_rec* entry, std::string* out);  // the same, into *out
// "%c:%sTEMP.$$$": the output name's drive (out_drive when it has none) and directory.
std::string temp_name(const project* p, const std::string& out);
