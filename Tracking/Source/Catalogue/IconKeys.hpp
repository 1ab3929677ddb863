#pragma once
// Icon keys and icon paths. An icon key names an icon by the SHA-256 of its
// source address: 64 lower-case hex digits, ".", "png" or "webp". Reference
// data names icons by relative icon paths, loot rows by item id; this module
// turns either into the source address and key. Pure functions; any thread.
//
//   TRY(ResolveIconPath("new_icon/03_etc/00012345.png")).Key  // "3f9c...e1.png"

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tracking::IconKeys {

struct IconSource {
  std::string Url;  // Where the icon is fetched from.
  std::string Key;  // SHA-256 hex of Url, ".", the extension.

  friend bool operator==(const IconSource&, const IconSource&) = default;
};

inline constexpr std::size_t kMaxIconPathBytes = 512;

// The digests of source addresses hashed before, for one reader that names
// many icons more than once (a reference bundle names most twice or more).
// Keyed by the whole address, so a key is never reused for another one.
// One owner; not shared between threads.
class KeyMemo {
 public:
  // SHA-256 hex of `url`, ".", `extension`.
  std::string Key(const std::string& url, std::string_view extension);

 private:
  std::unordered_map<std::string, std::string> hex_;  // Address -> SHA-256 hex.
};

// "item-icons/<id>.png" (the item's page on the item database) or a path
// below "new_icon/", "grind-buffs/" or "other/" (an icon-host image). Errors,
// code "MarketData": "Invalid item icon ID.", "Untrusted icon path.",
// "Unsupported icon extension.".
Logic::Expected<IconSource> ResolveIconPath(std::string_view path);
// The same, taking digests from and adding them to `memo`.
Logic::Expected<IconSource> ResolveIconPath(std::string_view path, KeyMemo& memo);

// ResolveIconPath with every error turned into nothing.
std::optional<IconSource> TryResolveIconPath(std::string_view path);

// "item-icons/" + id + ".png".
std::string ItemIconPath(std::uint32_t id);

// The key of the item's own icon: SHA-256 hex of the item page address, ".png".
std::string DeriveItemIconKey(std::uint32_t id);

// The id of an item-page address (item database + "/us/item/" + ["+"] digits + "/").
std::optional<std::uint32_t> ParseItemPageId(std::string_view url);

// The item database's copy of an icon-host "new_icon" image, or nothing.
std::optional<IconSource> AlternateIconSource(const IconSource& source);

inline constexpr std::uint64_t kMaxIconBytes = 2'097'152;

// The bytes are a whole icon of the format the extension names ("png" or
// "webp"), within 2 MiB, 8,192 pixels a side and 32 MiB decoded. Errors,
// code "MarketData": "Icon exceeds its byte limit.", "Icon contents do not
// match its type.", "Invalid or oversized icon image.". Blocking work.
Logic::Expected<void> ValidateIconBytes(std::string_view bytes, std::string_view extension);

// The icon in the format the wanted extension names: the very bytes when
// they are in it already, else decoded and encoded as PNG or lossless WebP.
// Errors: those of ValidateIconBytes, "Invalid icon format.", "Invalid icon
// image.", "Could not convert icon image.". Blocking work.
Logic::Expected<std::string> ConvertIconToPng(std::string_view bytes, std::string_view wanted);

// The text after the key's last point ("png", "webp"), empty without one.
std::string_view IconKeyExtension(std::string_view key);

// True when the text has the icon-key form: 64 of [0-9a-f], ".", "png" or "webp".
bool CheckRelativePath(std::string_view text);
// The same test under the name the price caches use.
inline bool IsIconCacheKey(std::string_view key) { return CheckRelativePath(key); }

// The icon paths ResolveIconPath accepts, without their item ids, in
// ascending item-id order; the others are dropped silently.
std::vector<std::string> KeepValidIconPaths(const std::map<std::uint32_t, std::string>& paths);

}  // namespace Tracking::IconKeys
