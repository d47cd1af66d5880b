// pack.h - the packer's LZW compressor: writes the stream that the
// installer's expander reads (codes of 9 to 13 bits, clear, end).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The compressed stream of len bytes: the end code alone for no bytes,
// otherwise clear, codes and end, every string under 4,000 bytes.
std::vector<uint8_t> lzw_compress(const uint8_t* data, size_t len);
