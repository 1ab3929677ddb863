#pragma once
// BuiltInIcons: the icons built into the executable for every icon path of
// the built-in world, each under its icon key, read from the embedded pack
// once. Read-only data; any thread.

#include <map>
#include <optional>
#include <string_view>

namespace Tracking::BuiltInIcons {

// The built-in icon under exactly this key (68 characters for ".png", 69 for
// ".webp"), or nothing.
std::optional<std::string_view> FindBundledIcon(std::string_view key);

// Every built-in icon by key.
const std::map<std::string_view, std::string_view>& BundledIcons();

}  // namespace Tracking::BuiltInIcons
