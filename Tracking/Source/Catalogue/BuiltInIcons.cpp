// BuiltInIcons: the embedded icon pack, split once into its icons.

#include "Tracking/Source/Catalogue/BuiltInIcons.hpp"

#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"

#include <charconv>
#include <cstdint>

namespace Tracking::BuiltInIcons {
namespace {

// The pack is the build's own output; a damaged one ends the reading where
// it breaks, keeping the icons before it.
std::map<std::string_view, std::string_view> ReadPack() {
  std::map<std::string_view, std::string_view> icons;
  const auto pack = Platform::EmbeddedFiles::FindEmbeddedFile(BuiltInWorld::BuiltInIconFiles(), "icons.pack");
  std::string_view rest = pack.value_or(std::string_view());
  while (!rest.empty()) {
    const std::size_t key_end = rest.find('\n');
    if (key_end == std::string_view::npos) break;
    const std::size_t size_end = rest.find('\n', key_end + 1);
    if (size_end == std::string_view::npos) break;
    std::uint64_t size = 0;
    const char* first = rest.data() + key_end + 1;
    const char* last = rest.data() + size_end;
    if (std::from_chars(first, last, size).ptr != last || size > rest.size() - size_end - 1) break;
    icons.emplace(rest.substr(0, key_end), rest.substr(size_end + 1, size));
    rest.remove_prefix(size_end + 1 + size);
  }
  return icons;
}

}  // namespace

const std::map<std::string_view, std::string_view>& BundledIcons() {
  static const std::map<std::string_view, std::string_view> icons = ReadPack();
  return icons;
}

std::optional<std::string_view> FindBundledIcon(std::string_view key) {
  if (key.size() != 68 && key.size() != 69) return std::nullopt;
  const auto& icons = BundledIcons();
  const auto found = icons.find(key);
  if (found == icons.end()) return std::nullopt;
  return found->second;
}

}  // namespace Tracking::BuiltInIcons
