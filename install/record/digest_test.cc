// SPDX-License-Identifier: GPL-3.0-or-later
// Digests: known values, and the same digest whatever pieces the bytes come
// in (the copy feeds a file's bytes in chunks of any size).
#include "install/record/digest.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

namespace install::record {
namespace {

TEST(Digest, KnownValues) {
  EXPECT_EQ(DigestHex(""), "99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(DigestHex("", DigestKind::kSha256),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DigestHex("abc", DigestKind::kSha256),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(std::string(DigestName(DigestKind::kXxh3_128)), "xxh3-128");
  EXPECT_EQ(std::string(DigestName(DigestKind::kSha256)), "sha256");
}

TEST(Digest, PiecesGiveTheWholeTextsDigest) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7 + i / 251);
  // Lengths around the hash's stripes, blocks and internal buffer.
  for (size_t length :
       {0, 1, 16, 17, 128, 129, 240, 241, 256, 1024, 1025, 4097, 5000}) {
    const std::string whole = text.substr(0, length);
    // The library's one-shot form, independent of the streaming state.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical,
                             XXH3_128bits(whole.data(), whole.size()));
    std::string expected;
    for (unsigned char c : canonical.digest) {
      expected += "0123456789abcdef"[c >> 4];
      expected += "0123456789abcdef"[c & 15];
    }
    for (DigestKind kind : {DigestKind::kXxh3_128, DigestKind::kSha256}) {
      const std::string one = DigestHex(whole, kind);
      if (kind == DigestKind::kXxh3_128) {
        EXPECT_EQ(one, expected) << length;
      }
      for (size_t piece : {1, 3, 64, 1000}) {
        Digest digest(kind);
        for (size_t at = 0; at < whole.size(); at += piece) {
          const size_t n = std::min(piece, whole.size() - at);
          digest.Update(whole.data() + at, n);
          // The digest so far is that of the bytes so far, and the hash
          // goes on unchanged after it.
          if (piece >= 64) {
            EXPECT_EQ(digest.HexDigestSoFar(),
                      DigestHex(whole.substr(0, at + n), kind))
                << DigestName(kind) << " " << at + n;
          }
        }
        EXPECT_EQ(digest.HexDigest(), one)
            << DigestName(kind) << " " << length << " in pieces of " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace install::record
