// project.h - the records that carry the script and the user's answers from
// the compile pass to the installation pass.  All are zero-filled by
// s_calloc and live until the program ends.
#pragma once
#include <cstdint>

// Option list node: the number chosen in one @GETOPTION block.
struct option_node {
  uint16_t number;     // number of the chosen alternative
  option_node* next;   // next block's choice, nullptr for the last
};

enum {
  MAX_PATH_NODES = 100,
  MAX_DEVICES = 254,
  MAX_VERBATIM = 255,
};

// System-file settings from @SETAUTOEXEC and @SETCONFIG.  Each list ends with
// a nullptr end mark.
struct sys_settings {
  char* path[MAX_PATH_NODES + 1];     // PATH nodes, pieces of the @PATH text
  uint16_t files;                     // 0, or 8-255
  uint16_t buffers;                   // 0, or 1-99
  char* devices[MAX_DEVICES + 1];     // DEVICE texts
  char* verbatim[MAX_VERBATIM + 1];   // VERBATIM lines
};

// Bits of file_rec::flags.
enum : uint8_t {
  FR_APPEND = 0x01,      // data is appended to an existing output file
  FR_DECOMPRESS = 0x02,  // stored data is compressed, expanded after writing
  FR_CHECK_CRC = 0x04,   // CRC of the stored data is compared while reading
  FR_COMPLETE = 0x08,    // all of the entry's data has been written
  FR_KIND = 0x30,        // kind, below
  FR_ABSOLUTE = 0x40,    // out_name is an absolute path
  FR_SKIPPED = 0x80,     // the user chose to skip a damaged file
};
enum : uint8_t { KIND_PLAIN = 0x00, KIND_LIBRARY = 0x10, KIND_MEMBER = 0x20 };
inline uint8_t file_kind(uint8_t flags) { return flags & FR_KIND; }

// File record: a plain file, a library file or a library member; pending
// entries of the RAM buffer are byte copies of these.
struct file_rec {
  char* name;             // input name, upper case, relative to the disk root
  uint32_t date_time;     // DOS date (high) and time (low) of the source
  uint32_t size;          // bytes of the installed (expanded) data
  uint32_t stored_size;   // bytes stored on the distribution disk
  uint32_t in_pos;        // member: offset of its data in the library
  uint32_t bytes_written; // bytes written to the output so far
  uint32_t bytes_read;    // bytes read from the input so far
  uint16_t crc;           // CRC of the installed data
  uint16_t stored_crc;    // CRC of the stored data
  char* out_label;        // working disk label, floppy output only
  char* out_name;         // output name, relative to drive and subdir unless absolute
  uint8_t method;         // member header method: 1 stored, 2 compressed, 9 stored
  uint8_t flags;          // FR_* bits
  uint8_t* data;          // pending entry: first unwritten byte in the RAM buffer
  file_rec* members;      // library record: first member
  file_rec* next;         // next record of the chain, member chain or pending list
  uint16_t line;          // script line of its @FILE or @BEGINLIB statement
};

// Disk record: one @DEFINEDISK block.
struct disk_rec {
  char* label;      // @LABEL text, compared with line 3 of DISK.ID
  file_rec* files;  // first record of the disk's chain
  disk_rec* next;   // next disk in script order
  uint16_t line;    // script line of its @DEFINEDISK
};

// Bits of project::flags.
enum : uint16_t { PF_REMOVABLE = 0x01, PF_VERIFY = 0x02 };

// Project record: everything learned from the script and the user.
struct project {
  char* name;            // @NAME
  char* version;         // @VERSION
  char in_drive;         // input drive letter, upper case
  char out_drive;        // output drive letter; 0 = not set
  char out_drive2;       // output drive of a later @GETOUTDRIVE block; 0 = not set
  uint16_t flags;        // PF_* bits
  uint32_t out_size;     // capacity of the output disk
  uint32_t out_free;     // free bytes on the output disk
  uint32_t required;     // @REQUIRES
  uint16_t required_line;// script line of the @REQUIRES figure; 0 = none
  uint32_t required2;    // @REQUIRES2, kept only
  option_node* options;  // option list
  sys_settings* sysfiles;// system-file settings, or nullptr
  char* subdir;          // \DIR\ form, upper case
  char* groups;          // chosen group letters, upper case
  disk_rec* disks;       // distribution disks in script order
};
