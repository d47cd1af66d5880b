// image_fuzz.cpp - the diskette image reader over an arbitrary image file,
// given to the PC as the medium of drive B: as --drive B=FILE.IMG gives it.
// When the image is taken, the program's view of it goes through the DOS
// services: the free space, every directory listed (to a depth), every file
// opened, read to its end and its date asked, a search by pattern and a
// path that walks up from a subdirectory.  With bit 0 of the first byte the
// disk is also written (a file made, one removed, a directory made) and the
// image written back; the image built must then be taken again, and show
// the file written.
//
// Input: one byte of flags, then the image.
#include "harness.h"
#include "image.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace fs = std::filesystem;

const size_t read_limit = 1u << 20;  // bytes read of one file

std::string image_path() { return fuzz::the_world().root + "/disk.img"; }

// Every file below dir read through the DOS services; depth bounds the walk.
void walk(const std::string& dir, int depth, std::vector<std::string>* files) {
  dos_find f{};
  std::string pattern = dir + "\\*.*";
  unsigned all = DOS_ATTR_RDONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIR | DOS_ATTR_ARCH;
  std::vector<std::string> subdirs;
  for (int r = dos_findfirst(pattern.c_str(), all, &f); r == 0; r = dos_findnext(&f)) {
    std::string name = f.name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "\\" + name;
    if (f.attrib & DOS_ATTR_DIR) {
      subdirs.push_back(path);
      continue;
    }
    files->push_back(path);
    int h = dos_open(path.c_str(), DOS_RDONLY);
    if (h < 0) continue;
    uint8_t buf[4096];
    size_t total = 0;
    long n;
    while (total < read_limit && (n = dos_read(h, buf, sizeof buf)) > 0) total += size_t(n);
    if (total < read_limit && total != f.size) {
      std::fprintf(stderr, "%s: %zu bytes read, the directory says %u\n", path.c_str(), total, unsigned(f.size));
      std::abort();
    }
    uint16_t date = 0, time = 0;
    dos_getftime(h, &date, &time);
    dos_close(h);
  }
  if (depth <= 0) return;
  for (const std::string& d : subdirs) {
    walk(d, depth - 1, files);
    // Up again through the directory's own "..".
    std::string up = d + "\\..";
    dos_getattr(up.c_str());
  }
}

bool attach(medium* m) {
  std::string err;
  if (!image_attach(image_path(), false, 0, m, &err)) return false;
  machine_add_medium('B', *m);
  machine_insert('B', machine_media_count('B') - 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::start_once();
  static bool once = [] {
    // Staging directories beside the image, so that a crashed run leaves
    // nothing but the fuzz directory fuzz/run clears.
    std::string stage = fuzz::the_world().root + "/stage";
    fs::create_directories(stage);
    setenv("TMPDIR", stage.c_str(), 1);
    return true;
  }();
  (void)once;
  uint8_t flags = data[0];
  fuzz::fresh_machine({}, {}, {});
  fuzz::write_bytes(image_path(), data + 1, size - 1);
  medium m;
  fuzz::run([&] {
    if (!attach(&m)) return;
    dos_diskfree df{};
    dos_getdiskfree(2, &df);
    std::vector<std::string> files;
    walk("B:", 4, &files);
    dos_find f{};
    dos_findfirst("B:\\*.TXT", DOS_ATTR_DIR, &f);
    if (!(flags & 1)) return;
    int h = dos_open("B:\\NEW.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h >= 0) {
      dos_write(h, "new file\r\n", 10);
      dos_close(h);
    }
    if (!files.empty()) dos_unlink(files.front().c_str());
    dos_mkdir("B:\\NEWDIR");
    std::string err;
    bool written = image_flush(m, &err);
    image_release_all();
    dos_reset();  // every part of the PC at its start: the machine resets only itself
    machine_reset();
    bios_reset(3);
    bios_clear_keys();
    if (!written || h < 0) return;
    // What was written back is a diskette the reader takes.
    medium again;
    if (!attach(&again)) {
      std::fprintf(stderr, "the image written back cannot be read again\n");
      std::abort();
    }
    if (dos_getattr("B:\\NEW.TXT") < 0) {
      std::fprintf(stderr, "the image written back lost NEW.TXT\n");
      std::abort();
    }
  });
  image_release_all();
  // A write-back that failed keeps its staged files; not needed here.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fuzz::the_world().root + "/stage", ec)) fs::remove_all(e.path(), ec);
  fuzz::check_confined();
  return 0;
}
