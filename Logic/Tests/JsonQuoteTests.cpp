// JsonQuote: the one JSON string literal form.

#include "Logic/Source/JsonQuote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Logic::JsonQuote::AppendJsonString;
using Logic::JsonQuote::QuoteJsonString;

TEST(JsonQuote, EscapesByLetterWhereJsonHasOneAndByCodeElsewhere) {
  const struct { std::string text; std::string literal; } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f caf\xc3\xa9", "\"/\x7f caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteJsonString(c.text), c.literal) << c.literal;
}

// Plain runs go out whole, so a capped writer can stop between pieces.
TEST(JsonQuote, HandsOverQuotesRunsAndEscapesAsPieces) {
  std::vector<std::string> pieces;
  AppendJsonString("ab\ncd", [&](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_EQ(pieces, (std::vector<std::string>{"\"", "ab", "\\n", "cd", "\""}));
}

}  // namespace
