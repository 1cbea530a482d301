// SPDX-License-Identifier: GPL-3.0-or-later
// Digests through Debian's libraries: libxxhash's XXH3-128 (its
// processor-dispatching entry points where the build has them) and
// nettle's SHA-256.
#include "install/record/digest.h"

#include <nettle/sha2.h>
#include <xxhash.h>

#include <cstdint>
#if defined(__x86_64__)
// Routes the XXH3 calls to the library's variants for the widest vector
// unit the processor has.
#include <xxh_x86dispatch.h>
#endif

namespace install::record {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

struct Digest::State {
  DigestKind kind;
  XXH3_state_t* xxh = nullptr;
  sha256_ctx sha;
};

const char* DigestName(DigestKind kind) {
  return kind == DigestKind::kSha256 ? "sha256" : "xxh3-128";
}

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->kind = kind;
  if (kind == DigestKind::kSha256) {
    sha256_init(&state_->sha);
  } else {
    state_->xxh = XXH3_createState();
    if (state_->xxh) XXH3_128bits_reset(state_->xxh);
  }
}

Digest::~Digest() {
  if (state_->xxh) XXH3_freeState(state_->xxh);
}

void Digest::Update(const void* data, size_t n) {
  if (n == 0) return;
  if (state_->kind == DigestKind::kSha256)
    sha256_update(&state_->sha, n, static_cast<const uint8_t*>(data));
  else if (state_->xxh)
    XXH3_128bits_update(state_->xxh, data, n);
}

std::string Digest::HexDigest() { return HexDigestSoFar(); }

std::string Digest::HexDigestSoFar() const {
  if (state_->kind == DigestKind::kSha256) {
    sha256_ctx copy = state_->sha;  // nettle's digest starts the context anew
    unsigned char out[SHA256_DIGEST_SIZE];
    sha256_digest(&copy, sizeof out, out);
    return Hex(out, sizeof out);
  }
  // Without its state (no memory) the digest is unknown: "" matches no
  // recorded digest, so nothing is ever taken for unchanged by mistake.
  // XXH3's digest leaves its state alone.
  if (!state_->xxh) return "";
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
  return Hex(canonical.digest, sizeof canonical.digest);
}

uint64_t PathKey(const std::string& text) {
  return XXH3_64bits(text.data(), text.size());
}

TextId IdOf(const std::string& text) {
  XXH128_hash_t hash = XXH3_128bits(text.data(), text.size());
  return TextId{hash.high64, hash.low64};
}

std::string DigestHex(const void* data, size_t n) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(data, n));
  return Hex(canonical.digest, sizeof canonical.digest);
}

std::string DigestHex(const std::string& data, DigestKind kind) {
  if (kind == DigestKind::kXxh3_128) return DigestHex(data.data(), data.size());
  Digest digest(kind);
  digest.Update(data.data(), data.size());
  return digest.HexDigest();
}

}  // namespace install::record
