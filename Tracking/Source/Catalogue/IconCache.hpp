#pragma once
// IconCache: the downloaded item icons on disk, one flat folder "loot-icons"
// in the cache folder holding one file per icon key. A read checks the key,
// that the file stays inside the folder and its size; a save writes a
// ".icon-" temporary file, flushes it and moves it over the key's file, so
// a reader sees the old file, no file or the whole new one. Blocking file
// work: callers run it on the blocking pool. Stateless; any thread.
//
//   TRY_VOID(SaveIcon(cache, TRY(ResolveIconPath(path)), bytes));
//   const std::string icon = TRY(ReadCachedIcon(cache, key));

#include <filesystem>
#include <string>
#include <string_view>

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"

namespace Tracking::IconCache {

inline constexpr std::string_view kIconFolderName = "loot-icons";

// The icon's bytes. "InvalidAsset": "Invalid icon key." (before any file
// work), "Icon must remain inside its cache.", "Could not read icon.",
// "Icon exceeds the size limit."; "MissingAsset": "Icon directory
// unavailable.", "Icon unavailable.".
Logic::Expected<std::string> ReadCachedIcon(const std::filesystem::path& cache_folder, std::string_view key);

// Writes the bytes under the source's key, which must be the one derived
// from its URL. "MarketData": "Invalid icon key.", the errors of
// ValidateIconBytes, "Icon directory unavailable.", "Could not create icon
// file.", "Could not save icon.", "Could not publish icon; old file retained.".
Logic::Expected<void> SaveIcon(const std::filesystem::path& cache_folder, const IconKeys::IconSource& source,
                               std::string_view bytes);

// ReadCachedIcon, then ValidateIconBytes with the key's extension.
Logic::Expected<std::string> ReadCheckedIcon(const std::filesystem::path& cache_folder, std::string_view key);

// ReadCheckedIcon succeeds.
bool IsIconCached(const std::filesystem::path& cache_folder, std::string_view key);

}  // namespace Tracking::IconCache
