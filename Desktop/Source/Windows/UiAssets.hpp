#pragma once
// UiAssets: the user's interface fonts and companion images in the two "Assets"
// folders (beside the executable and in the data folder, the user's winning), the
// asset keys the pages ask for through "venk-ui", the font listing of
// ReadUiAssets and the watcher that tells the pages when the fonts change.
// Thread: the file work is blocking (the blocking pool); the watcher is one task.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/FileCalls.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::UiAssets {

// The two folders; fixed for the process, neither has to exist.
struct AssetOwner {
  std::filesystem::path ProgramAssetsFolder;
  std::filesystem::path UserAssetsFolder;
};

inline constexpr std::string_view kAccessRejected = "UI assets access rejected.";
inline constexpr std::string_view kRefreshRejected = "UI assets refresh rejected.";
inline constexpr std::string_view kChangedEvent = "ui-assets-changed";
inline constexpr uint64_t kMaxAssetBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxFonts = 512;

Logic::CommandError UiAssetsError(std::string_view message);

// Callers of ReadUiAssets: "main", "spots", "report", "hud".
bool MayReadUiAssets(std::string_view label);

// The content type of a relative asset path, or none ("font/ttf", "image/gif", ...).
std::optional<std::string_view> UiAssetContentType(std::string_view path);
bool IsValidUiAssetPath(std::string_view path);

// The lower-case hexadecimal of the path's UTF-8 bytes.
std::string AssetKey(std::string_view path);

struct UiAsset {
  std::string Bytes;
  std::string ContentType;
};

// The file of `key` from the user's folder, else the program's. Blocking.
Logic::Expected<UiAsset> ReadUiAsset(const AssetOwner& folders, std::string_view key);

struct UiFontEntry {
  std::string Key;     // The file name inside "Fonts".
  std::string Name;    // The display name.
  std::string UrlKey;  // The asset key of "Fonts/" + Key.
  friend bool operator==(const UiFontEntry&, const UiFontEntry&) = default;
};

struct UiAssetsListing {
  std::vector<UiFontEntry> Fonts;
  std::string Directory;  // The user's "Fonts" folder, where imports go.
};

// Relative path ("Fonts/" + name) -> full path, ordered by the relative path's bytes.
using FontMap = std::map<std::string, std::filesystem::path>;

Logic::Expected<void> ScanUiAssetFolder(const std::filesystem::path& folder, FontMap& fonts);
Logic::Expected<UiAssetsListing> ReadUiFontList(const AssetOwner& folders);
std::optional<UiFontEntry> UiFontDisplayName(std::string_view relative_path);
// {"Fonts":[{"Key","Name","UrlKey"}...],"Directory":"..."}
std::string ListingJson(const UiAssetsListing& listing);

struct UiAssetFileState {
  std::filesystem::path Path;
  uint64_t Size = 0;
  std::optional<std::filesystem::file_time_type> Modified;
  friend bool operator==(const UiAssetFileState&, const UiAssetFileState&) = default;
};

Logic::Expected<std::vector<UiAssetFileState>> ReadUiAssetListing(const AssetOwner& folders);

struct UiAssetWatchState {
  std::optional<std::vector<UiAssetFileState>> Current;
  std::optional<std::vector<UiAssetFileState>> Pending;
};

// Whether the new listing is a change to announce: only once two scans in a row agree.
bool ConfirmUiAssetChange(UiAssetWatchState& state, const std::vector<UiAssetFileState>& listing);

// The response of a "venk-ui" request for `path` (leading "/"s removed): 200 with
// the file, or 404 with an empty body; always with the three fixed headers.
Platform::Shell::SchemeResponse UiAssetResponse(const Logic::Expected<UiAsset>& asset);
std::string UiAssetKeyFromPath(std::string_view path);

inline constexpr std::string_view kImportRejected = "Font import rejected.";
inline constexpr size_t kMaxListedFontsForImport = 128;
inline constexpr size_t kMaxFontNameBytes = 180;
inline constexpr size_t kMinFontBytes = 12;
inline constexpr size_t kMaxFontBytes = 16 * 1024 * 1024;
inline constexpr int kMaxFontNameTries = 100;

// Stores a font the user chose as a new file in the user's "Fonts" folder,
// under its own name or the first free "stem-N.ext" (N up to 99), and answers
// that file name, the font's key. Refuses, before writing anything, a
// listing of 128 fonts or more, a name that is not a plain TTF, OTF, WOFF or
// WOFF2 file name of 1 to 180 bytes, content outside 12 bytes to 16 MiB or
// without a font signature, and a "Fonts" folder that resolves outside the
// user's assets. A file is only ever created new, never overwritten; one
// whose write or flush fails is deleted again. Code "UiAssetsUnavailable".
// Blocking.
Logic::Expected<std::string> ImportUiFontFile(const AssetOwner& folders, std::string_view name, std::string_view bytes,
                                              const Platform::FileCalls::FileCalls& files);

// The pause between two scans of the watcher: one second on the run time
// (UiAssetsWatchPace); tests step the scans by hand. False ends the watcher.
using UiAssetsPace = std::function<Platform::Runtime::Task<bool>()>;
UiAssetsPace UiAssetsWatchPace();

// Scans the fonts once a pace and emits "ui-assets-changed" to every window
// once a change is confirmed. It may start before the main window exists;
// it ends once "main" has existed and is gone.
Platform::Runtime::Task<void> WatchUiAssets(Platform::Runtime::Runtime& runtime, Platform::Shell::Shell& shell,
                                            AssetOwner folders, UiAssetsPace pace);

}  // namespace Desktop::UiAssets
