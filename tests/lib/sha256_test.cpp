// sha256_test.cpp - SHA-256 against the published vectors, at the lengths
// where the padding takes one block or two, and fed in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sha256.h"

namespace {

// n bytes that are not all one value, so a byte out of order shows.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += char((i * 7 + 3) & 255);
  return s;
}

TEST(Sha256, PublishedVectors) {
  struct {
    std::string msg, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& k : cases) EXPECT_EQ(sha256_of(k.msg), k.digest) << k.msg.size() << " bytes";
}

// Around 56 bytes into a block the length no longer fits after the 0x80:
// the padding then takes a second block.
TEST(Sha256, LengthsAtThePaddingsEdges) {
  struct {
    size_t n;
    const char* digest;
  } cases[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {57, "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {200, "2c7e18c942ef065b526a2d4e5546283749cd3ddfb51d8fc71f42717363685f46"},
  };
  for (const auto& k : cases) EXPECT_EQ(sha256_of(pattern(k.n)), k.digest) << k.n << " bytes";
}

// The same bytes in two pieces, split anywhere, or in a part block, whole
// blocks and a tail, give the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string msg = pattern(200);
  const std::string whole = sha256_of(msg);
  for (size_t cut = 0; cut <= msg.size(); cut++) {
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, msg.data(), cut);
    sha256_update(&c, msg.data() + cut, msg.size() - cut);
    EXPECT_EQ(sha256_hex(&c), whole) << "split at " << cut;
  }
  for (size_t step : {1u, 3u, 63u, 65u, 130u}) {
    sha256_ctx c;
    sha256_init(&c);
    for (size_t at = 0; at < msg.size(); at += step) sha256_update(&c, msg.data() + at, std::min(step, msg.size() - at));
    EXPECT_EQ(sha256_hex(&c), whole) << "pieces of " << step;
  }
}

}  // namespace

// Where the processor has SHA extensions the digest is computed on them:
// the portable rounds must give the same at every length over a few blocks.
TEST(Sha256, ProcessorAndPortableRoundsAgree) {
  const std::string msg = pattern(1100);
  for (size_t n : {size_t(0), size_t(1), size_t(55), size_t(64), size_t(65), size_t(128), size_t(200), size_t(1000),
                   size_t(1100)}) {
    std::string fast = sha256_of(msg.substr(0, n));
    sha256_portable_only = true;
    std::string plain = sha256_of(msg.substr(0, n));
    sha256_portable_only = false;
    EXPECT_EQ(fast, plain) << n << " bytes";
  }
}
