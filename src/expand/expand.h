// expand.h - the LZW expander of compressed members.
#pragma once
#include <cstddef>
#include <cstdint>
#include "project.h"

void lz_init();
void lz_free();
bool lz_allocated();
#include <vector>

int expand(project* p, file_rec* f, int in_handle, int out_handle, uint16_t crc);
// Logs a file found damaged: which check failed and both CRCs (expected,
// from where, and actual).
void log_damage(const char* name, const char* check, const char* source, uint16_t expected, uint16_t actual);
