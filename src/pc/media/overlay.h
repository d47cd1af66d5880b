// overlay.h - copy-on-write media: a layer over a base that stays as it is.
//
// The DOS services see an overlay medium as the medium itself (names, case,
// dates, errors, space, labels, DISK.ID), because it is one: the kernel's
// overlay file system over the base directory, its changes kept in a memory
// file system of the process's own.  Both live in a mount namespace private
// to the process, so nothing of them is seen by the host, and they vanish
// with the process.  The dry run and the publisher's check run the real
// installation on overlays.
#pragma once
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"

// The process's room for overlays: a mount namespace of its own (a user
// namespace too, where the process may not make one alone) and a memory file
// system of at most limit bytes mounted on a private folder under TMPDIR,
// the one host entry made, removed at exit (a medium that reports its
// host's figures gets a memory file system of its own in it, no larger than
// the room left on its base's file system nor than limit, so that a write
// the disk could not take fails as it would).  Once per process, before any
// medium is attached; a child process may make a room of its own, which is
// gone with it.  False with *err when the host refuses any of it.
bool overlay_room(uint64_t limit, std::string* err);  // limit 0: half the memory, at least 1 GB
// The room has (almost) no space left: a write the run failed may have
// failed for that alone.
bool overlay_room_full();
// The room's folder ("" before overlay_room); images staged in a dry run
// go there, so their files stay in memory too.
const std::string& overlay_room_dir();
// Puts *m behind an overlay.  Its base is m->dir as it is now; a base that
// does not exist (a hard disk made on first use) is an empty medium.  m->dir
// becomes the overlay's directory; m->base keeps the base.  Protection and
// capacity are kept.  False with *err.
bool overlay_attach(medium* m, std::string* err);
// A blank medium behind an overlay: an empty base of the capacity given (0:
// the room's own figures).
bool overlay_blank(medium* m, uint64_t capacity, std::string* err);
// Every overlay made: in a user namespace, the rights over files that the
// namespace gave are given up, so files refuse the run as they refuse the
// user.  Before the run, after the last overlay_attach.  False with *err.
bool overlay_seal(std::string* err);
// True when m is an overlay medium.
bool overlay_is(const medium& m);

// One difference of an overlay from its base, as the host sees it.
struct overlay_change {
  enum what_t { added, changed, removed, made_dir, removed_dir } what = added;
  std::string rel;        // path inside the medium, host names ("APP/README.TXT")
  struct stat st {};      // the entry now (added, changed, made_dir)
  struct stat base_st {}; // the base's entry (changed, removed, removed_dir)
};
// Every difference, parents before what they hold, names in byte order.  A
// file copied up but left with the base's bytes, mode and date is no change.
std::vector<overlay_change> overlay_changes(const medium& m);
// The bytes of a file of the overlay (base false) or of its base (true), at
// most limit; false when it is not a regular file there.
bool overlay_read(const medium& m, const std::string& rel, bool base, uint64_t limit, std::string* bytes);
// The same file's bytes, all of them, handed to sink a piece at a time;
// false when it is not a regular file there or cannot be read to its end.
bool overlay_scan(const medium& m, const std::string& rel, bool base,
                  const std::function<void(const char*, size_t)>& sink);
// The figures of the file system a base is on (a base still to be made:
// its nearest parent's); false when none answers.
bool overlay_base_figures(const std::string& base, struct statvfs* sv);
// Bytes the overlay holds beyond its base, in the blocks of the base's file
// system, for the free space of a medium that reports the host's figures.
uint64_t overlay_used(const medium& m);
// The overlays unmounted and the room removed; what exit does.
void overlay_release();
