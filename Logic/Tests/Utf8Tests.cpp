// Utf8: the validity test, the lossy repair and the encoder.

#include "Logic/Source/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Logic::Utf8;

TEST(Utf8, IsValidUtf8) {
  const struct { std::string text; bool valid; } cases[] = {
      {"", true}, {"--report", true}, {"\xc3\xa9", true}, {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true}, {"\xed\x9f\xbf", true}, {"\xf4\x8f\xbf\xbf", true},
      {std::string("a\0b", 3), true},
      {"\xff", false}, {"\x80", false}, {"\xc3", false}, {"\xc0\xaf", false}, {"\xc1\xbf", false},
      {"\xe0\x80\xaf", false}, {"\xed\xa0\x80", false}, {"\xf0\x80\x80\xaf", false},
      {"\xf4\x90\x80\x80", false}, {"\xf5\x80\x80\x80", false}, {"\xe2\x82", false},
      {"\xe2\x28\xa1", false}, {"--rep\xffort", false},
      // Long texts, whose ASCII runs are taken a word at a time: a bad byte
      // or a sequence across a word's edge is found wherever it falls.
      {"0123456789abcdef", true}, {"0123456\xc3\xa9" "789abcdef", true}, {"01234567\xe2\x82\xac" "89abcdef", true},
      {"0123456\xff" "89abcdef", false}, {"01234567\xff" "9abcdef", false}, {"0123456789abcde\xff", false},
      {"0123456789abcdef\xc3", false}, {"0123456\xed\xa0\x80" "abcdefgh", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, ValidSequenceLengthAt) {
  const struct { std::string text; size_t offset; size_t length; } cases[] = {
      {"a", 0, 1}, {"\xc3\xa9", 0, 2}, {"x\xe2\x82\xac", 1, 3}, {"\xf0\x9f\x98\x80", 0, 4},
      {"\xc3\xa9", 1, 0}, {"\xe2\x82", 0, 0}, {"\xed\xa0\x80", 0, 0}, {"\xff", 0, 0},
      {"a", 1, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidSequenceLengthAt(c.text, c.offset), c.length) << c.text;
}

// Each byte that starts no well-formed sequence becomes one U+FFFD of its own,
// so a cut-off sequence of two bytes gives two.
TEST(Utf8, ToValidUtf8LossyReplacesEachBadByte) {
  const std::string r = "\xef\xbf\xbd";
  const struct { std::string bytes; std::string text; } cases[] = {
      {"", ""},
      {"/home/ana/Fonts", "/home/ana/Fonts"},
      {"caf\xc3\xa9/\xe2\x82\xac", "caf\xc3\xa9/\xe2\x82\xac"},
      {"a\xffz", "a" + r + "z"},
      {"\xe2\x82/x", r + r + "/x"},
      {"\xed\xa0\x80", r + r + r},
      {"end\xc3", "end" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(ToValidUtf8Lossy(c.bytes), c.text) << c.bytes;
}

TEST(Utf8, AppendUtf8) {
  const struct { char32_t code_point; std::string text; } cases[] = {
      {U'A', "A"}, {0xE9, "\xc3\xa9"}, {0x20AC, "\xe2\x82\xac"}, {0x1F600, "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
