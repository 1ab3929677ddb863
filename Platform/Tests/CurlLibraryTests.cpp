// CurlLibrary: libcurl is loaded by its first use, not by the program's start,
// and then serves every later caller.

#include "Platform/Source/CurlClient.hpp"
#include "Platform/Source/CurlLibrary.hpp"
#include "Platform/Source/UrlQuery.hpp"

#include "Platform/Tests/LoadedLibrary.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CurlLibrary, LibcurlIsLoadedByItsFirstUseOnly) {
  // Each test runs in a process of its own: nothing has used libcurl yet.
  ASSERT_FALSE(Platform::Tests::IsLoaded("libcurl.so.4"));
  const auto authority = Platform::CurlClient::ParseUrlAuthority("https://example.invalid/path");
  ASSERT_TRUE(authority.has_value());
  EXPECT_EQ(authority->Host, "example.invalid");
  EXPECT_EQ(authority->Port, 443);
  EXPECT_TRUE(Platform::Tests::IsLoaded("libcurl.so.4"));
  // Later callers find the same functions, set up once.
  const Platform::CurlLibrary::Functions* first = Platform::CurlLibrary::Load();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Platform::CurlLibrary::Load(), first);
  EXPECT_TRUE(Platform::CurlClient::InitializeCurl());
  EXPECT_EQ(Platform::UrlQuery::QueryValue("venk://x/?Generation=a%20b+c", "Generation"), "a b c");
}

}  // namespace
