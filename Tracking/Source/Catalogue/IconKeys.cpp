// IconKeys: icon path resolution and key derivation.

#include "Tracking/Source/Catalogue/IconKeys.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/IconImages.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

#include <charconv>

namespace Tracking::IconKeys {
namespace {

constexpr std::string_view kItemIconPrefix = "item-icons/";
constexpr std::string_view kPngSuffix = ".png";
// Each entry ends in "/", so starts_with matches a whole first folder: "new_icons/a.png" is not
// below "new_icon/".
constexpr std::string_view kIconFolders[] = {"new_icon/", "grind-buffs/", "other/"};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "?", "#", "%", "\" and spaces are left out, so Resolve can append an accepted path to the host
// address without escaping it.
bool IsIconPathByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_';
}

std::string ItemPageUrl(std::string_view id_text) {
  return std::string(HostSettings::ItemDatabaseBase()) + "/us/item/" + std::string(id_text) + "/";
}

std::string KeyOf(const std::string& url, std::string_view extension) {
  std::string key = Platform::Sha256::Sha256Hex(url);
  key.push_back('.');
  key += extension;
  return key;
}

// The key is built in its own statement before `url` is moved; hashing inside the braces would
// read a moved-from string.
IconSource SourceFor(std::string url, std::string_view extension, KeyMemo* memo = nullptr) {
  std::string key = memo ? memo->Key(url, extension) : KeyOf(url, extension);
  return IconSource{std::move(url), std::move(key)};
}

// A canonical decimal u32 from 1 up: digits only, no sign, no leading zero.
bool IsCanonicalItemId(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit and reports overflow, so "12a" fails the end test and
  // "4294967296" the error test. The empty test comes first because front() needs a character.
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value != 0 &&
         text.front() != '0' && text.front() != '+';
}

Logic::Expected<IconSource> ResolveItemIconPath(std::string_view path, KeyMemo* memo) {
  // Resolve has checked the prefix, the suffix and their joint length, so the subtraction cannot
  // wrap. "item-icons/4918.png" has 19 bytes: 19 - 11 - 4 leaves the 4 of "4918".
  const std::string_view id = path.substr(kItemIconPrefix.size(), path.size() - kItemIconPrefix.size() - kPngSuffix.size());
  if (!IsCanonicalItemId(id)) return Logic::Fail(ErrorCodes::kMarketData, "Invalid item icon ID.");
  return SourceFor(ItemPageUrl(id), "png", memo);
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

bool HasPngSignature(std::string_view bytes) { return bytes.starts_with(kPngSignature); }

// "RIFF", the little-endian length of what follows the first 8 bytes, "WEBP".
bool HasWebpContainer(std::string_view bytes) {
  if (bytes.size() < 12 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP") return false;
  std::uint64_t length = 0;
  // Reads bytes 7 down to 4, most significant first; the cast keeps bytes from 0x80 up from
  // turning negative. 24 00 00 00 gives 36, which fits only an icon of 44 bytes.
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[4 + i]);
  return length == bytes.size() - 8;
}

// Whatever is not "png" goes to the WebP decoder, so callers settle the extension first.
std::optional<Platform::IconImages::RgbaImage> DecodeIcon(std::string_view bytes, std::string_view extension) {
  return extension == "png" ? Platform::IconImages::DecodePng(bytes) : Platform::IconImages::DecodeWebp(bytes);
}

// Item paths are tried first and lead to a page address. "item-icons/5.webp" misses that branch
// and is then refused, as it starts with none of the image folders.
Logic::Expected<IconSource> Resolve(std::string_view path, KeyMemo* memo) {
  if (path.size() >= kItemIconPrefix.size() + kPngSuffix.size() && path.starts_with(kItemIconPrefix) &&
      path.ends_with(kPngSuffix)) {
    return ResolveItemIconPath(path, memo);
  }
  if (path.size() > kMaxIconPathBytes) return Logic::Fail(ErrorCodes::kMarketData, "Untrusted icon path.");
  bool in_folder = false;
  for (const std::string_view folder : kIconFolders) in_folder = in_folder || path.starts_with(folder);
  // ".." and "//" are refused wherever they stand, even inside a file name such as "a..b.png".
  if (!in_folder || path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos)
    return Logic::Fail(ErrorCodes::kMarketData, "Untrusted icon path.");
  for (const char c : path) {
    if (!IsIconPathByte(c)) return Logic::Fail(ErrorCodes::kMarketData, "Untrusted icon path.");
  }
  const std::size_t point = path.rfind('.');
  // A point in a folder name does not pass for an extension: "new_icon/a.b/c" yields "b/c", which
  // is refused.
  const std::string_view extension = point == std::string_view::npos ? std::string_view() : path.substr(point + 1);
  if (point == std::string_view::npos || (extension != "png" && extension != "webp"))
    return Logic::Fail(ErrorCodes::kMarketData, "Unsupported icon extension.");
  return SourceFor(std::string(HostSettings::IconHostBase()) + "/img/" + std::string(path), extension, memo);
}

}  // namespace

std::string KeyMemo::Key(const std::string& url, std::string_view extension) {
  auto at = hex_.find(url);
  // Only the digest is stored, so one address asked for with both extensions is still hashed once.
  if (at == hex_.end()) at = hex_.emplace(url, Platform::Sha256::Sha256Hex(url)).first;
  std::string key;
  key.reserve(at->second.size() + 1 + extension.size());
  key += at->second;
  key.push_back('.');
  key += extension;
  return key;
}

Logic::Expected<IconSource> ResolveIconPath(std::string_view path) { return Resolve(path, nullptr); }

Logic::Expected<IconSource> ResolveIconPath(std::string_view path, KeyMemo& memo) { return Resolve(path, &memo); }

std::optional<IconSource> TryResolveIconPath(std::string_view path) {
  auto source = ResolveIconPath(path);
  if (!source) return std::nullopt;
  return std::move(*source);
}

std::string ItemIconPath(std::uint32_t id) {
  return std::string(kItemIconPrefix) + std::to_string(id) + std::string(kPngSuffix);
}

// Uses the same page address and "png" as ResolveIconPath(ItemIconPath(id)), so both name the same
// cache file. Zero gets a key here, while the path form refuses it.
std::string DeriveItemIconKey(std::uint32_t id) { return SourceFor(ItemPageUrl(std::to_string(id)), "png").Key; }

std::optional<std::uint32_t> ParseItemPageId(std::string_view url) {
  const std::string prefix = ItemPageUrl("");
  const std::string_view stem = std::string_view(prefix).substr(0, prefix.size() - 1);  // Without the final "/".
  // Two bytes beyond the stem are the shortest id and the closing "/". Without that test the bare
  // stem, which ends in "/" itself, would pass and make the length below wrap.
  if (!url.starts_with(stem) || url.size() < stem.size() + 2 || !url.ends_with('/')) return std::nullopt;
  // An optional "+", digits, leading zeros allowed, within 32 bits.
  return Logic::DecimalText::ParseLenientU32(url.substr(stem.size(), url.size() - stem.size() - 1));
}

std::optional<IconSource> AlternateIconSource(const IconSource& source) {
  const std::string prefix = std::string(HostSettings::IconHostBase()) + "/img/new_icon/";
  if (!std::string_view(source.Url).starts_with(prefix)) return std::nullopt;
  const std::string_view extension = IconKeyExtension(source.Key);
  // The copy has another address and so another key: it is cached as a separate file, not under
  // the key of `source`.
  return SourceFor(std::string(HostSettings::ItemDatabaseBase()) + "/items/new_icon/" + source.Url.substr(prefix.size()),
                   extension);
}

Logic::Expected<void> ValidateIconBytes(std::string_view bytes, std::string_view extension) {
  if (bytes.size() > kMaxIconBytes) return Logic::Fail(ErrorCodes::kMarketData, "Icon exceeds its byte limit.");
  // The signature tests are cheap and spare the decoder foreign data. An extension other than the
  // two matches neither side and fails here.
  const bool matches = (extension == "png" && HasPngSignature(bytes)) || (extension == "webp" && HasWebpContainer(bytes));
  if (!matches) return Logic::Fail(ErrorCodes::kMarketData, "Icon contents do not match its type.");
  if (!DecodeIcon(bytes, extension)) return Logic::Fail(ErrorCodes::kMarketData, "Invalid or oversized icon image.");
  return {};
}

Logic::Expected<std::string> ConvertIconToPng(std::string_view bytes, std::string_view wanted) {
  // A guess at this point: bytes without the PNG signature count as WebP until ValidateIconBytes
  // checks the container. `wanted` may be either format, so this converts both ways.
  const std::string_view detected = HasPngSignature(bytes) ? "png" : "webp";
  TRY_VOID(ValidateIconBytes(bytes, detected));
  if (wanted == detected) return std::string(bytes);
  if (wanted != "png" && wanted != "webp") return Logic::Fail(ErrorCodes::kMarketData, "Invalid icon format.");
  const auto image = DecodeIcon(bytes, detected);
  if (!image) return Logic::Fail(ErrorCodes::kMarketData, "Invalid icon image.");
  auto encoded =
      wanted == "png" ? Platform::IconImages::EncodePng(*image) : Platform::IconImages::EncodeLosslessWebp(*image);
  if (!encoded) return Logic::Fail(ErrorCodes::kMarketData, "Could not convert icon image.");
  // Encoding can make an icon larger, for instance a small WebP turned into PNG, so the result has
  // to meet the same limits as a download.
  TRY_VOID(ValidateIconBytes(*encoded, wanted));
  return std::move(*encoded);
}

std::string_view IconKeyExtension(std::string_view key) {
  const std::size_t point = key.rfind('.');
  return point == std::string_view::npos ? std::string_view() : key.substr(point + 1);
}

bool CheckRelativePath(std::string_view text) {
  const std::size_t point = text.rfind('.');
  // Also refuses text without a point, since npos is not 64. An earlier point or a "/" fails the
  // digit loop, so an accepted key is a plain file name that can be joined to the cache folder.
  if (point != 64) return false;
  const std::string_view extension = text.substr(point + 1);
  if (extension != "png" && extension != "webp") return false;
  for (std::size_t i = 0; i < point; ++i) {
    if (!IsHexDigit(text[i])) return false;
  }
  return true;
}

std::vector<std::string> KeepValidIconPaths(const std::map<std::uint32_t, std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& [id, path] : paths) {
    if (ResolveIconPath(path)) kept.push_back(path);
  }
  return kept;
}

}  // namespace Tracking::IconKeys
