// WebViewVersion: the loaded WebKitGTK library's own version numbers.

#include "Platform/Source/WebViewVersion.hpp"

#include <webkit2/webkit2.h>

namespace Platform::WebViewVersion {

std::optional<std::string> ReadWebViewVersion() {
  // These ask the shared library, so an updated WebKitGTK shows without a rebuild.
  const unsigned major = webkit_get_major_version();
  if (major == 0) return std::nullopt;
  return std::to_string(major) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace Platform::WebViewVersion
