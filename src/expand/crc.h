// crc.h - CRC-16/CCITT-FALSE: polynomial 0x1021, MSB first, start 0xFFFF,
// no final inversion.  Every CRC of the program and of the packer is this one.
#pragma once
#include <cstdint>

enum : uint16_t { CRC_START = 0xFFFF };
uint16_t crc_update(uint16_t crc, const uint8_t* buf, unsigned len);
