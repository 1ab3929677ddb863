// PageServingTests: content types, the policy with inline-script hashes, and
// embedded page responses.

#include "Platform/Source/PageServing.hpp"

#include <gtest/gtest.h>

#include <array>

namespace Platform::PageServing {
namespace {

// Pins down how an embedded page is answered: the extension picks the content type, the page's
// script hashes are merged into the policy, and ServePage's response shows both results. The tests
// share no state, so their order is free.
TEST(PageServingTests, ContentTypesByExtension) {
  // Case is ignored, as ".JS" shows. A name that only starts with a dot counts as having no
  // extension and gets the fallback type, like "README".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Application-1a2b.wasm", "application/wasm"},
      {"Dom.mjs", "text/javascript; charset=utf-8"},
      {"Effects/Physics.JS", "text/javascript; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"Assets/fonts/A.ttf", "font/ttf"},
      {"Assets/.hidden", "application/octet-stream"},
      {"README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(ContentTypeForPath(path), type) << path;
}

TEST(PageServingTests, HashesJoinTheScriptSources) {
  // Each line becomes one quoted source at the end of script-src, not of the whole policy. The
  // final newline adds no empty third source.
  EXPECT_EQ(PolicyWithScriptHashes("default-src 'self'; script-src 'self'; object-src 'none'", "AB=\nCD=\n"),
            "default-src 'self'; script-src 'self' 'sha256-AB=' 'sha256-CD='; object-src 'none'");
  EXPECT_EQ(PolicyWithScriptHashes("script-src 'self'", "AB="), "script-src 'self' 'sha256-AB='");
  // Without a script-src, one is appended holding just the hashes; 'self' is not carried over from
  // default-src.
  EXPECT_EQ(PolicyWithScriptHashes("default-src 'self'", "AB="), "default-src 'self'; script-src 'sha256-AB='");
  EXPECT_EQ(PolicyWithScriptHashes("script-src 'self'", ""), "script-src 'self'");
}

TEST(PageServingTests, ServesPagesWithTheirPolicy) {
  // A page's hashes are found under its own name plus ".script-hashes".
  const std::array<EmbeddedFiles::EmbeddedFile, 3> files{{
      {"index.html", "<p>hi</p>"},
      {"index.html.script-hashes", "AB=\n"},
      {"App.mjs", "export {};"},
  }};
  const Shell::SchemeResponse page = ServePage(files, "script-src 'self'", "//index.html");
  EXPECT_EQ(page.Status, 200);
  // Served from the built-in bytes themselves, not from a copy.
  EXPECT_EQ(page.BodyBytes(), "<p>hi</p>");
  // The response points into the table, so the table's bytes must outlive it.
  EXPECT_EQ(page.BodyBytes().data(), files[0].Bytes.data());
  EXPECT_TRUE(page.Body.empty());
  EXPECT_EQ(page.Headers.at(2), (std::pair<std::string, std::string>{"Content-Security-Policy",
                                                                   "script-src 'self' 'sha256-AB='"}));
  // An empty path means index.html.
  EXPECT_EQ(ServePage(files, "", "").BodyBytes(), "<p>hi</p>");
  const Shell::SchemeResponse script = ServePage(files, "x", "/App.mjs");
  // Two headers, not three: the script gets no policy.
  EXPECT_EQ(script.Headers.size(), 2u);
  EXPECT_EQ(script.Headers.at(0).second, "text/javascript; charset=utf-8");
  // The hash list is in the table, yet is answered as missing.
  EXPECT_EQ(ServePage(files, "x", "/index.html.script-hashes").Status, 404);
  EXPECT_EQ(ServePage(files, "x", "/missing.css").Status, 404);
}

}  // namespace
}  // namespace Platform::PageServing
