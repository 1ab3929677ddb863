#pragma once
// PageServing: answers a request of the page scheme from the embedded page files:
// the content type by extension, the content security policy as a response header
// with the hashes of the page's inline scripts added to its script sources. The
// build records those hashes beside each page as "<page>.script-hashes", one
// base64 SHA-256 per line; such lists are never served. Pure functions; any thread.

#include "Platform/Source/EmbeddedFiles.hpp"
#include "Platform/Source/Shell.hpp"

#include <span>
#include <string>
#include <string_view>

namespace Platform::PageServing {

// "text/html", "text/javascript" (.js, .mjs), "application/wasm", ...; unknown
// extensions give "application/octet-stream". Compared in ASCII lower case.
std::string_view ContentTypeForPath(std::string_view path);

inline constexpr std::string_view kScriptHashesSuffix = ".script-hashes";

// `policy` with "'sha256-<hash>'" appended to its script-src directive for every
// line of `hashes` (a script-src directive is added when the policy has none).
std::string PolicyWithScriptHashes(std::string_view policy, std::string_view hashes);

// The response to the page path `path` (the URI path with its leading "/"s; an
// empty path is "index.html"): 200 with the file, or 404 with an empty body.
// Every response carries the policy for HTML pages and "X-Content-Type-Options".
Shell::SchemeResponse ServePage(std::span<const EmbeddedFiles::EmbeddedFile> files,
                                std::string_view policy, std::string_view path);

}  // namespace Platform::PageServing
