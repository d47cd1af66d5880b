// fixture.h - helpers shared by the test suites: temporary media, the
// emulated screen as text, and running the real install binary.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// Every part of the PC and the host's log and recorder as a new machine has
// them: what a test runs between machines in one process.
void pc_reset();

// A temporary directory removed at destruction.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string sub(const std::string& name) const;  // makes and returns path/name
};

// A small tmpfs of `bytes` mounted on path (made when missing) for a real
// file system that fills up; unmounted at destruction.  Mounting needs
// root: where it is refused, ok is false and why says so.
struct tmpfs_mount {
  std::string path;
  bool ok = false;
  std::string why;
  tmpfs_mount(const std::string& path, unsigned long bytes);
  ~tmpfs_mount();
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  // Fills the file system with the host file `file` (under path) until
  // only `blocks` of its blocks stay free; the free blocks afterwards.
  unsigned long fill(const std::string& file, unsigned long blocks) const;
  unsigned long block_size() const;
};

void write_file(const std::string& path, const std::string& bytes);
// "YYYY-MM-DD HH:MM:SS" read as local time.
time_t local_time(const std::string& date);
std::string read_file(const std::string& path);
bool host_exists(const std::string& path);
// What a shell command prints on its standard output.
std::string run_shell(const std::string& cmd);

// Whether a host command is on PATH (for tools a test drives: mtools,
// tmux, DOSBox).
bool have_command(const std::string& name);
// Why a test is skipped without a tool: ./run-tests installs the package,
// so a machine without it is one where that could not be done.
std::string missing_tool(const std::string& package);
#define SKIP_WITHOUT(command, package) \
  if (!have_command(command)) GTEST_SKIP() << missing_tool(package)

// Screen row r as raw code page 437 bytes (80 characters).
std::string screen_row(int r);
uint8_t screen_attr(int r, int c);
// The whole screen, rows joined with '\n', trailing blanks trimmed.
std::string screen_text();
// Type keys as the batch key file writes them ("{Enter}", "{Down}", "y"...).
void type_keys(const std::string& keys);

// Every run of the binary from a test program keeps its undo records in one
// temporary directory of that program ($XDG_STATE_HOME, set at start), never
// in the user's own; this is that directory's "dosinstall" folder.
void isolate_state();
std::string state_dir();

// Runs the install binary with arguments, returns its exit status; stdout and
// stderr of the process are captured into *out when given.  Every run is
// watched: outside the host directories (or image files) of the media it
// maps and the files its options name for output, nothing in the tests'
// temporary directories may be created, changed or deleted, and a run that
// maps no drive must not reach the user's own ~/dos.  In a dry run
// (--dry-run) the media are watched too: nothing on them may change.  A
// breach is a test failure.
// program, when given, is the path to start it by (a link to the binary,
// so that it runs under another name).
int run_install(const std::vector<std::string>& args, std::string* out = nullptr,
                const std::string& cwd = "", const std::string& program = "");

// What a run may change, from its arguments (see run_install).
struct run_bounds {
  std::vector<std::string> roots;  // the tests' temporary directories it can reach
  std::vector<std::string> free;   // media and output files, each with all below it
};
run_bounds bounds_of(const std::vector<std::string>& args, const std::string& cwd);
// Every entry under the roots outside the free paths: type, size, date and
// mode of files, the target of links; "" entries are directories.
std::map<std::string, std::string> watch(const run_bounds& b);
// What differs between two watches, one line per path ("" when nothing).
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after);

// CRC-16/CCITT-FALSE of the bytes, written here from its definition rather
// than taken from the program under test.
unsigned crc16(const std::string& bytes);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& s);

// The DOS calls of every class a --count-calls file counts, together.
unsigned calls_in(const std::string& counts);

// Critical errors the PC raised, as the program's handler was called with
// them: record_crit is a handler for dos_set_crit_handler.
struct crit_call {
  unsigned code, devinfo;
  bool operator==(const crit_call& o) const { return code == o.code && devinfo == o.devinfo; }
};
extern std::vector<crit_call> crits;
void record_crit(unsigned code, unsigned devinfo);

// The whole file at a DOS path, read through the DOS services;
// "<fail N>" with the DOS error when it cannot be opened.
std::string dos_text(const char* path);
