// imageset.h - dospack image: a distribution disk folder as a FAT12
// diskette image, the same bytes for the same folder.
#pragma once
#include <string>
#include <vector>

// Writes DIR/NAME.img for each folder (NAME: the folder's own name) as a
// diskette of size ("" for 1440K; 360K, 720K, 1200K or 1440K).  Returns the
// packer's exit status (0, 1 a failure, 2 a usage error), after messages.
int image_command(const std::vector<std::string>& folders, bool force, const std::string& dir,
                  const std::string& size);

// The name the packer was started by (argv[0]'s last part), for its
// usage, version and error lines.
extern const char* tool_name;
// DIR/NAME with one slash between, whatever DIR ends with ("img/", "/").
std::string path_join(std::string dir, const std::string& name);
