// SHA-256 against the standard's test vectors, fed whole and in odd pieces.
#include "install/record/sha256.h"

#include <gtest/gtest.h>

namespace install::record {
namespace {

TEST(Sha256, StandardVectorsWholeAndInPieces) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Around the block end: the length just fits, just does not, none left.
      {std::string(55, 'x'),
       "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'),
       "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'),
       "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (bool extensions : {false, true}) {
    if (!AllowSha256Extensions(extensions)) continue;  // not on this processor
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message.size());
      SCOPED_TRACE(extensions ? "with SHA instructions" : "portable");
      EXPECT_EQ(Sha256Hex(c.message), c.digest);
      Sha256 pieces;
      for (size_t at = 0, step = 1; at < c.message.size();
           at += step, step += 7)
        pieces.Update(c.message.data() + at,
                      std::min(step, c.message.size() - at));
      EXPECT_EQ(pieces.HexDigest(), c.digest);
    }
  }
  AllowSha256Extensions(true);
}

}  // namespace
}  // namespace install::record
