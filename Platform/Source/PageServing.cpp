// PageServing: embedded page responses with their content security policy.

#include "Platform/Source/PageServing.hpp"

#include "Logic/Source/AsciiText.hpp"

#include <array>
#include <utility>

namespace Platform::PageServing {

namespace {

// Builds the response to a page request from the embedded files. ServePage normalizes the path,
// looks up the file and takes the content type from this table by extension. For HTML it also
// looks up the page's hash list and has PolicyWithScriptHashes merge it into the given policy. The
// extensions here must be in lower case, because the requested one is lowered before the
// comparison.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"mp3", "audio/mpeg"},
    {"txt", "text/plain; charset=utf-8"},
}};

}  // namespace

std::string_view ContentTypeForPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last path segment is searched, so a dot in a folder name does not count. A name such
  // as ".html" has no extension here, while "a.min.js" gives "js".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string extension = Logic::AsciiText::AsciiLowerCase(name.substr(dot + 1));
  for (const auto& [known, type] : kContentTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

std::string PolicyWithScriptHashes(std::string_view policy, std::string_view hashes) {
  std::string sources;
  while (!hashes.empty()) {
    const size_t end = hashes.find('\n');
    std::string_view hash = hashes.substr(0, end);
    hashes = end == std::string_view::npos ? std::string_view() : hashes.substr(end + 1);
    if (!hash.empty() && hash.back() == '\r') hash.remove_suffix(1);
    if (hash.empty()) continue;
    // Each source starts with a space, so the joined text can follow the directive's existing
    // sources directly.
    sources += " 'sha256-";
    sources += hash;
    sources += "'";
  }
  if (sources.empty()) return std::string(policy);
  std::string result(policy);
  const size_t start = result.find("script-src");
  if (start == std::string::npos) {
    if (!result.empty() && result.back() != ';') result += ";";
    return result + " script-src" + sources;
  }
  const size_t end = result.find(';', start);
  // The sources go in just before the directive's semicolon, or at the end when it has none:
  // "script-src 'self'; img-src *" with the hash line "abc" becomes "script-src 'self'
  // 'sha256-abc'; img-src *".
  result.insert(end == std::string::npos ? result.size() : end, sources);
  return result;
}

Shell::SchemeResponse ServePage(std::span<const EmbeddedFiles::EmbeddedFile> files,
                                std::string_view policy, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // The suffix is tested after the leading slashes are gone, and a hash list gets the same 404 as
  // a missing file.
  const auto bytes = path.ends_with(kScriptHashesSuffix)
                         ? std::nullopt
                         : EmbeddedFiles::FindEmbeddedFile(files, path);
  Shell::SchemeResponse response;
  if (!bytes) {
    response.Status = 404;
    response.Headers = {{"Content-Type", "text/plain; charset=utf-8"},
                        {"X-Content-Type-Options", "nosniff"}};
    return response;
  }
  const std::string_view type = ContentTypeForPath(path);
  response.Headers.emplace_back("Content-Type", std::string(type));
  response.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (type.starts_with("text/html")) {
    // This lookup goes straight to the embedded files, past the refusal above. A page without a
    // list keeps its policy unchanged.
    const auto hashes =
        EmbeddedFiles::FindEmbeddedFile(files, std::string(path) + std::string(kScriptHashesSuffix));
    response.Headers.emplace_back("Content-Security-Policy",
                                  PolicyWithScriptHashes(policy, hashes.value_or("")));
  }
  response.StaticBody = *bytes;
  return response;
}

}  // namespace Platform::PageServing
