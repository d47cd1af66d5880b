// imageset.h - dospack image: a distribution disk folder as a FAT12
// diskette image, the same bytes for the same folder in one time zone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes DIR/NAME.img for each folder (NAME: the folder's own name) as a
// diskette of size ("" for 1440K; any name diskette_bytes takes), making DIR
// first when it is missing.  Returns the packer's exit status (0, 1 a
// failure, 2 a usage error), after messages.
int image_command(const std::vector<std::string>& folders, bool force, const std::string& dir,
                  const std::string& size);

// The bytes of the diskette a size names, as --size and --disk-size take it:
// 360K, 720K, 1200K, 1440K, 1680K (DMF) or 2880K, or 1.2M, 1.44M, 1.68M or
// 2.88M, in any letter case; false for any other.
bool diskette_bytes(const std::string& name, uint32_t* bytes);
// The sizes named in a message: "360K, 720K, 1200K, 1440K, 1680K or 2880K".
extern const char diskette_sizes[];

// The folder DIR, made with its missing parents (as mkdir -p makes them)
// when it is not there; false after a message.
bool make_dir(const std::string& dir);

// The name the packer was started by (argv[0]'s last part), for its
// usage, version and error lines.
extern const char* tool_name;
// DIR/NAME with one slash between, whatever DIR ends with ("img/", "/").
std::string path_join(std::string dir, const std::string& name);
