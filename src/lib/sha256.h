// sha256.h - SHA-256 of a stream of bytes (FIPS 180-4), for the identity of
// a file the undo may remove or rewrite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sha256_ctx {
  uint32_t h[8];        // the hash value so far
  uint64_t bytes;       // message length so far
  uint8_t block[64];    // a block not yet whole
  size_t held;          // bytes of it filled
};
void sha256_init(sha256_ctx* c);
void sha256_update(sha256_ctx* c, const void* data, size_t n);
// The digest as 64 lower-case hex digits; the context is spent after it.
std::string sha256_hex(sha256_ctx* c);
std::string sha256_of(std::string_view bytes);
// Tests compare the two ways of computing it: true takes the portable one
// even where the processor's SHA extensions are there.
extern bool sha256_portable_only;
