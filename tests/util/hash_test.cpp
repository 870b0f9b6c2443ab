/*
 * Checks the SHA-1, SHA-256, CRC-32 and MD5 functions against known digests, and the reader of
 * SHA-256 text against malformed input.
 */
#include "util/hash.h"

#include <gtest/gtest.h>

// The lengths straddle the 64-byte block. With a marker byte and an 8-byte length after the
// message, 55 bytes fill one block exactly, 56 need a second, and 64 are followed by a block of
// padding alone.
TEST(Hash, MatchesPublishedVectors) {
  const struct {
    std::string message;
    const char* sha1;
    const char* sha256;
    uint32_t crc;
  } vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0x00000000},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 0x352441C2},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", 0x171A3F5F},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", 0xAADFE34E},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb", 0x89B46555},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 0xDC25BFBC},
  };
  for (const auto& vector : vectors) {
    // The length names the failing row, as a message may be a million characters long.
    SCOPED_TRACE(vector.message.size());
    EXPECT_EQ(ToHex(snes_sha1_compute(AsBytes(vector.message))), vector.sha1);
    EXPECT_EQ(sha256_compute(AsBytes(vector.message)), ParseSha256(vector.sha256));
    EXPECT_EQ(crc32_compute(AsBytes(vector.message)), vector.crc);
  }
}

TEST(Hash, CrcUpdatesChain) {
  // The update takes and returns the bare register: the caller starts it at all ones and inverts
  // it once, after the last piece. Inverting between pieces would break the chain.
  EXPECT_EQ(~crc32_update(crc32_update(~0u, AsBytes("1234")), AsBytes("56789")), 0xCBF43926u);
}

TEST(Hash, MalformedDigestsAreRefused) {
  // One digit short, then the right length with a character that is not hexadecimal.
  EXPECT_FALSE(ParseSha256(std::string(63, 'a')));
  EXPECT_FALSE(ParseSha256(std::string(63, 'a') + "g"));
}

TEST(Hash, Md5GivesThePublishedDigests) {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  EXPECT_EQ(ToHex(Md5({})), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ToHex(Md5(AsBytes(digits))), "57edf4a22be3c955ac49da2e2107b67a");
}
