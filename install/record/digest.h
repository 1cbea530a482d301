// SPDX-License-Identifier: GPL-3.0-or-later
// Digests of file contents, for recording what an installation wrote and
// what a replaced file held: XXH3-128 (libxxhash) in the manifests written
// now, SHA-256 (nettle) for checking manifests of the earlier layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace install::record {

enum class DigestKind { kXxh3_128, kSha256 };

/// The name a manifest gives the digest ("xxh3-128", "sha256").
const char* DigestName(DigestKind kind);

/// An incremental digest.
class Digest {
 public:
  explicit Digest(DigestKind kind = DigestKind::kXxh3_128);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void Update(const void* data, size_t n);
  /// The digest of everything added, in lower-case hex (32 digits for
  /// XXH3-128, 64 for SHA-256). The object is spent afterwards.
  std::string HexDigest();
  /// The digest of what was added so far, the object left as it was: more
  /// may be added, and HexDigest then gives the digest of all of it.
  std::string HexDigestSoFar() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// A 64-bit key of a text (XXH3-64), for sets and maps of many paths that
/// would take much more memory held as texts.
uint64_t PathKey(const std::string& text);

/// A 128-bit key of a text (XXH3-128), for sets of many paths in little
/// memory, with no practical chance of two texts sharing one.
struct TextId {
  uint64_t high = 0, low = 0;
  bool operator==(const TextId&) const = default;
};
struct TextIdHash {
  size_t operator()(const TextId& id) const { return id.low; }
};
TextId IdOf(const std::string& text);

/// The hex digest of a whole text.
std::string DigestHex(const std::string& data,
                      DigestKind kind = DigestKind::kXxh3_128);
/// The XXH3-128 hex digest of n bytes in hand, in one call of the library
/// (no state made, as for the many small files of a copy).
std::string DigestHex(const void* data, size_t n);

}  // namespace install::record
