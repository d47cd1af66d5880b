// fault.h - failures on request, for tests: the Nth DOS call of a class
// fails as a host I/O error makes it fail, and the calls of each class are
// counted so that a test can pick the first, a middle or the last one.
#pragma once
#include <string>

// Classes of DOS calls.  A call counts when it reaches its disk or its open
// file (a call refused earlier, for a bad name or handle, does not).
enum class fault_class { open, read, write, close, seek, rename, remove, mkdir, rmdir, chdir, datetime, count_ };
// What happens to a call.
enum class fault_kind { none, fail, corrupt };

// Reads "CLASS:N[,CLASS:N...]": N is a call number from 1 or a range N-M;
// CLASS is a class name ("open" ... "delete" ... "datetime") or "corrupt",
// which damages the bytes of the Nth read instead of failing it.  False with
// a one-line *err.  The failures are added to those already asked for.
bool fault_parse(const std::string& rules_text, std::string* err);
bool fault_check(const std::string& rules_text, std::string* err);  // the same, nothing added
void fault_add(fault_class c, unsigned n, fault_kind k);  // call n (from 1) of the class
void fault_reset();                                       // no failures, counts at 0
unsigned fault_count(fault_class c);                      // calls of the class so far
const char* fault_name(fault_class c);                    // "open", "delete", "datetime" ...
// One line "NAME COUNT" per class, in the order of fault_class.
std::string fault_counts_text();
// Writes the counts to the host file at the end of the process.
void fault_count_at_exit(const std::string& path);
// Moments of a run, counted over the calls of every class together (from 1):
// Ctrl-Break is pressed while call n runs (it is delivered, as DOS delivers
// it, at the entry of the next call), or the process is killed (SIGKILL)
// just before call n does anything.  0 turns either off.
void fault_break_at(unsigned n);
void fault_kill_at(unsigned n);
unsigned fault_total();                                   // calls of every class so far

// For the DOS services: counts one call of the class and says what to do with it.
fault_kind fault_take(fault_class c);
