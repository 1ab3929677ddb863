#pragma once
// WebViewVersion: the version of the WebKitGTK library the program's windows
// use, as the loaded library reports it at run time (not the headers the
// build was compiled against). Stateless; any thread.
//
//   std::optional<std::string> version = ReadWebViewVersion();  // "2.50.6"

#include <functional>
#include <optional>
#include <string>

namespace Platform::WebViewVersion {

// Major, minor and micro version joined by "."; nothing when the library
// reports no version (a major version of 0).
std::optional<std::string> ReadWebViewVersion();

// The query as callers hold it, so tests can put another in its place.
using WebViewVersionQuery = std::function<std::optional<std::string>()>;

}  // namespace Platform::WebViewVersion
