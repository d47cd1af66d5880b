// journal.h - the installation log (--log) and the progress figures that the
// terminal's status line and the log show.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Starts the log at path (replacing it): a first line, and the start-up files
// (AUTOEXEC.BAT, CONFIG.SYS) of every medium's root as they are now.
// False with *err when the file cannot be written.
bool journal_open(const std::string& path, std::string* err);
// Ends the log: the start-up files that changed since, each as a unified
// diff, then the exit status; the file is closed.  Without a log, nothing.
void journal_close(int status);
// The PC's log hooks (machine.h) made the log's and the progress figures
// own: machine_log and the others then reach them.  Called once by whoever
// builds the machine.
void journal_attach();
// What the hooks do: a line, a file finished, the work known, the file now read.
void journal_line(const char* text);
void journal_file(const char* dos_path, uint32_t size, const char* how);
void journal_total(uint32_t files, uint64_t bytes);
void journal_now(const char* name);
// A line the run lists as it goes in a dry run (machine_dry_list).
void journal_list(const char* line);
// A host time as the log writes it: "YYYY-MM-DD HH:MM:SS", local time.
std::string journal_date_text(time_t t);
// No log, no progress: the state of a machine just built.
void journal_reset();
bool journal_active();  // a log is being written
// In a dry run: the listing on standard output and in the log: what each
// overlay medium holds against its base (directories, files with size, date,
// CRC, the disk each came from and the working disk it is on, start-up files
// as diffs, what was removed), the lines the run listed, and how it ended.
void journal_print_listing();

// The disk now asked for, for the progress figures.
void journal_disk(const std::string& label);
// The progress of the installation for the status line, at most cols
// columns and never ending inside a word: as many of its pieces (bar and
// percentage, files, bytes, file, disk) as fit, else the percentage alone;
// "" until the files of the installation are known, or in too few columns.
std::string journal_progress(int cols);

// A unified diff (three lines of context) of two texts, line ends CR LF or
// LF; "" when they are the same.  Names head the "---" and "+++" lines.
std::string unified_diff(const std::string& name_a, const std::string& name_b, const std::string& a,
                         const std::string& b);
