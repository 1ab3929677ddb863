// UrlQueryTests: query pairs read as a page's URLSearchParams reads them.

#include "Platform/Source/UrlQuery.hpp"

#include <gtest/gtest.h>

namespace Platform::UrlQuery {
namespace {

// Looks up one name in a table of URLs, covering decoding, repeated names, fragments and missing
// queries.
TEST(UrlQuery, FindsTheFirstDecodedPair) {
  const struct {
    const char* Url;
    // nullopt means the name is absent; a name without "=" is present with an empty value.
    std::optional<std::string> Value;
  } cases[] = {
      {"dravel://localhost/Companion.html?Generation=4", "4"},
      {"Companion.html?Generation=%34", "4"},
      {"Companion.html?%47eneration=5", "5"},
      {"Companion.html?a=1&&Generation=6&Generation=7", "6"},
      {"Companion.html?Generation=a+b%20c", "a b c"},
      {"Companion.html?Generation", ""},
      {"Companion.html?Generation=8#Generation=9", "8"},
      {"Companion.html?Generation=%zz", "%zz"},
      {"Companion.html#?Generation=1", std::nullopt},
      {"Companion.html?generation=1", std::nullopt},
      {"Companion.html", std::nullopt},
  };
  // Names are decoded before they are compared, so "%47eneration" matches, but case still counts.
  for (const auto& c : cases) EXPECT_EQ(QueryValue(c.Url, "Generation"), c.Value) << c.Url;
}

}  // namespace
}  // namespace Platform::UrlQuery
