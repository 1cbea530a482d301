// SHA-256 as the standard defines it: 64-byte blocks, 64 rounds each.
#include "install/record/sha256.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CTL_SHA256_EXTENSIONS 1
#endif

namespace install::record {
namespace {

// Both paths read this table in round order: Block takes one constant per round,
// BlocksWithExtensions loads four adjacent ones at a time, so the entries must stay contiguous and
// in order.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, since n = 0 would shift by 32, which is undefined; the callers pass constants
// from 2 to 25.
uint32_t Rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

#if CTL_SHA256_EXTENSIONS
// The same rounds with the processor's SHA instructions, about eight times
// as fast: the state is kept as the two halves ABEF and CDGH that the
// instructions work on, four message words at a time.
__attribute__((target("sha,sse4.1"))) void BlocksWithExtensions(
    uint32_t* state, const uint8_t* p, size_t blocks) {
  // Reverses the bytes within each 32-bit lane, because message words are big-endian: bytes 61 62
  // 63 80 load as 0x61626380.
  const __m128i kByteSwap =
      _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // From the lowest lane up, tmp becomes b a d c and state1 h g f e; the next two steps combine
  // them into f e b a (ABEF) and h g d c (CDGH).
  __m128i tmp = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    __m128i save0 = state0, save1 = state1;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
          kByteSwap);
    // Each pass does four rounds, and msg is a ring holding the latest 16 schedule words.
    for (int i = 0; i < 16; ++i) {
      __m128i words = _mm_add_epi32(
          msg[i & 3],
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
      // Two rounds turn the old ABEF into the new CDGH, so the result goes into the other
      // variable; the second call swaps the roles back. It reads the low two lanes of words, hence
      // the shuffle.
      state1 = _mm_sha256rnds2_epu32(state1, state0, words);
      state0 =
          _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(words, 0x0E));
      // Passes 0 to 11 each replace the oldest four words, giving 16 + 48 = 64. In pass 0, words
      // 16 to 19 need words 9 to 12, which the alignr picks from two neighbouring vectors.
      if (i < 12) {
        __m128i next = _mm_sha256msg1_epu32(msg[i & 3], msg[(i + 1) & 3]);
        next = _mm_add_epi32(
            next, _mm_alignr_epi8(msg[(i + 3) & 3], msg[(i + 2) & 3], 4));
        msg[i & 3] = _mm_sha256msg2_epu32(next, msg[(i + 3) & 3]);
      }
    }
    state0 = _mm_add_epi32(state0, save0);
    state1 = _mm_add_epi32(state1, save1);
  }
  // Undoes the lane order set up at the start, so state_ is back in a to h order for either path.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_blend_epi16(tmp, state1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4),
                   _mm_alignr_epi8(state1, tmp, 8));
}

bool extensions_allowed = true;

// SHA from CPUID leaf 7 (EBX bit 29) and SSE4.1 from leaf 1 (ECX bit 19),
// asked directly: not every compiler's __builtin_cpu_supports knows "sha".
bool CpuHasExtensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19))) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29));
}

bool HaveExtensions() {
  // The processor is asked once, but the switch is read on every call, so AllowSha256Extensions
  // also takes effect later.
  static const bool have = CpuHasExtensions();
  return have && extensions_allowed;
}
#endif

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Blocks(const uint8_t* p, size_t blocks) {
#if CTL_SHA256_EXTENSIONS
  if (HaveExtensions()) {
    BlocksWithExtensions(state_, p, blocks);
    return;
  }
#endif
  for (; blocks > 0; --blocks, p += 64) Block(p);
}

void Sha256::Block(const uint8_t* p) {
  uint32_t w[64];
  // Bytes are widened to uint32_t before shifting, as a promoted int could overflow at 24 bits.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 |
           uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ w[i - 15] >> 3;
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ w[i - 2] >> 10;
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3],
           e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) +
                  ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) +
                  ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable is copied on before it is overwritten, and e needs d before
    // d takes c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  length_ += n;
  if (buffered_ > 0) {
    // With 60 bytes buffered and n = 100, 4 complete the block, 64 are hashed straight from the
    // input and 32 are kept.
    size_t take = std::min(n, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < sizeof buffer_) return;
    Blocks(buffer_, 1);
    buffered_ = 0;
  }
  Blocks(p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  std::memcpy(buffer_, p, n);
  buffered_ = n;
}

std::string Sha256::HexDigest() {
  // Taken before the padding goes through Update, which adds to length_ as well.
  uint64_t bits = length_ * 8;
  uint8_t pad[72] = {0x80};
  // Padding ends 8 bytes short of a block: 55 buffered bytes need 1, but 56 need 64, the most pad
  // must hold besides the length.
  size_t pad_length = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i)
    pad[pad_length + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(pad, pad_length + 8);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4)
      hex += kHex[word >> shift & 15];
  return hex;
}

bool AllowSha256Extensions(bool allowed) {
#if CTL_SHA256_EXTENSIONS
  extensions_allowed = allowed;
  // Turning the instructions off always succeeds, so only a request to use them can return false.
  return HaveExtensions() || !allowed;
#else
  return !allowed;
#endif
}

std::string Sha256Hex(const std::string& data) {
  Sha256 sha;
  sha.Update(data.data(), data.size());
  return sha.HexDigest();
}

}  // namespace install::record
