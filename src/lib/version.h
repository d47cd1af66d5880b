// version.h - the program's name and version, as the log's first line shows
// them, and its release, which --version shows after the name it was
// started by.
#pragma once

inline constexpr char program_release[] = "2.24";
inline constexpr char program_version[] = "install 2.24";  // the log names the system itself
