// Uuid: the text form and the version and variant bits.

#include "Platform/Source/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

// Draws 64 identifiers and checks the length, hyphens, lower-case hex, version and variant digit
// of each, then that no two are equal.
TEST(Uuid, IsLowerCaseHyphenatedVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string text = Platform::Uuid::NewRandomUuidText();
    // Ends the test on a wrong length, before the fixed positions are indexed.
    ASSERT_EQ(text.size(), 36u);
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[at], '-');
    for (char c : text) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
