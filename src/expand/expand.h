// expand.h - the LZW expander of compressed members.
#pragma once
#include <cstddef>
#include <cstdint>
#include "project.h"

void lz_init();
void lz_free();
bool lz_allocated();
int expand(project* p, file_rec* f, int in_handle, int out_handle, uint16_t crc);
