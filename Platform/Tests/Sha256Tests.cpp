// Sha256Tests: the FIPS 180-4 example vectors.

#include "Platform/Source/Sha256.hpp"

#include <gtest/gtest.h>

namespace Platform::Sha256 {
namespace {

// Hashes fixed inputs and compares the printed forms with known texts. Hex is checked directly,
// and also through a separate digest step, so the two routes cannot drift apart; Base64 is checked
// on one digest.
TEST(Sha256Test, MatchesTheStandardVectors) {
  const struct {
    // An owning string, because the last row builds its million characters at run time.
    std::string Input;
    std::string_view Hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& test : cases) {
    // A failure prints at most 16 characters of the input, which keeps the million-character row
    // readable.
    EXPECT_EQ(Sha256Hex(test.Input), test.Hex) << test.Input.substr(0, 16);
  }
}

TEST(Sha256Test, DigestAndHexAgree) {
  EXPECT_EQ(DigestHex(Sha256Digest("abc")), Sha256Hex("abc"));
}

TEST(Sha256Test, Base64AsPoliciesNameScripts) {
  // A digest has 32 bytes, so its Base64 is 44 characters ending in one "=".
  EXPECT_EQ(DigestBase64(Sha256Digest("document.title = \"hashed\";")),
            "MEbNbBEwabD0Xj71k/HlOxrlUBfpKOX/S1bcZCTGHgM=");
}

}  // namespace
}  // namespace Platform::Sha256
