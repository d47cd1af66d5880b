// version.h - the program's name and version, as --version and the log's
// first line show them.
#pragma once

inline constexpr char program_version[] = "install 2.24";
