// SHA-256 digests, for recording what an installation wrote and what a
// replaced file held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace install::record {

/// An incremental SHA-256 computation.
class Sha256 {
 public:
  Sha256();
  /// Adds n bytes to the message.
  void Update(const void* data, size_t n);
  /// The digest of everything added, as 64 lower-case hex digits. The object
  /// is spent afterwards.
  std::string HexDigest();

 private:
  void Blocks(const uint8_t* p, size_t blocks);
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes added
};

/// Lets digests use the processor's SHA instructions where it has them (the
/// default) or not; for tests of both paths. Returns false when the
/// instructions were asked for and the processor lacks them.
bool AllowSha256Extensions(bool allowed);

/// The hex digest of a whole text.
std::string Sha256Hex(const std::string& data);

}  // namespace install::record
