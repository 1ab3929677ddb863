// UiAssets: asset keys and paths, reading, font listing and the watcher.

#include "Desktop/Source/Windows/UiAssets.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/AsciiText.hpp"

#include "Logic/Source/TextChecks.hpp"
#include "Logic/Source/Utf8.hpp"
#include "Platform/Source/Files.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace Desktop::UiAssets {

namespace {

namespace fs = std::filesystem;
using Logic::Expected;

// Twice kMaxPathBytes, since a key spends two hex digits on each byte of the path.
constexpr size_t kMaxKeyCharacters = 1200;
constexpr size_t kMaxPathBytes = 600;

// The companion images that may be served. UiAssetContentType compares the whole path with these,
// including upper and lower case.
constexpr std::array<std::string_view, 5> kCompanionImages{
    "Companion/Walk.gif", "Companion/Dance.gif", "Companion/Pickup.gif", "Companion/RareDance.gif",
    "Companion/LookAround.gif"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBuiltInNames{{
    {"Beaufort.ttf", "Beaufort"},
    {"ComicSans.ttf", "Comic Sans"},
    {"keifont.ttf", "Kei Font"},
    {"YoonYgo.ttf", "Yoon YGO"},
    {"Pearl.ttf", "Pearl"},
    {"SFPro.otf", "SF Pro"},
    {"BeVietnamPro.ttf", "Be Vietnam Pro"},
    {"NotoSans-Bold.ttf", "Noto Sans Bold"},
    {"terminal-grotesque.ttf", "Terminal Grotesque"},
}};

Logic::Unexpected<Logic::CommandError> Failure(std::string_view message) {
  return Logic::Unexpected(UiAssetsError(message));
}

// The display text of an I/O error: the system's sentence and its code.
std::string IoText(const Platform::IoError::IoError& error) {
  // With code 2 the text ends in "(os error 2)"; an error without a system code shows its message
  // alone.
  if (!error.OsCode) return error.Message;
  return error.Message + " (os error " + std::to_string(*error.OsCode) + ")";
}

Logic::Unexpected<Logic::CommandError> IoFailure(const Platform::IoError::IoError& error) {
  return Failure(IoText(error));
}

// The first four bytes of the font formats the pages can load.
constexpr std::array<std::string_view, 6> kFontSignatures{
    std::string_view("\x00\x01\x00\x00", 4), "OTTO", "true", "typ1", "wOFF", "wOF2"};

constexpr std::string_view kInvalidFontName = "Choose a TTF, OTF, WOFF, or WOFF2 font with a valid filename.";
constexpr std::string_view kInvalidFontFile = "Choose a valid font file, 16 MiB or smaller.";

// Decides whether a name from outside may become a file in the Fonts folder. Names with a leading
// dot, a separator, a colon or a control character are refused; the rest must pass the same path
// rules as reading, so an imported font can also be loaded.
bool IsImportableFontName(std::string_view name) {
  if (name.empty() || name.size() > kMaxFontNameBytes || name.front() == '.') return false;
  if (name.find_first_of("/:\\") != std::string_view::npos) return false;
  if (Logic::TextChecks::TextHasControlCharacter(name)) return false;
  const std::string path = "Fonts/" + std::string(name);
  const auto type = IsValidUiAssetPath(path) ? UiAssetContentType(path) : std::nullopt;
  return type && type->starts_with("font/");
}

bool IsFontContent(std::string_view bytes) {
  // The size is tested before the signature, so content outside the limits is refused without
  // looking at its bytes.
  if (bytes.size() < kMinFontBytes || bytes.size() > kMaxFontBytes) return false;
  const std::string_view head = bytes.substr(0, 4);
  return std::find(kFontSignatures.begin(), kFontSignatures.end(), head) != kFontSignatures.end();
}

// Creates `path` new and writes `bytes` to disk; a file left half written is
// deleted again. Nothing when the name is taken.
Expected<bool> WriteNewFont(const Platform::FileCalls::FileCalls& files, const fs::path& path, std::string_view bytes) {
  // Creation itself finds out whether the name is taken. No separate look beforehand is needed,
  // and an existing font is never overwritten.
  auto fd = files.CreateNewForWriting(path);
  if (!fd) {
    // False tells ImportUiFontFile to try its next name, while any other error ends the import.
    if (fd.error().Kind == Platform::IoError::IoErrorKind::AlreadyExists) return false;
    return IoFailure(fd.error());
  }
  auto written = files.WriteAll(*fd, bytes);
  if (written) written = files.SyncFile(*fd);
  // The file is closed even after a failed write. A close error counts only when the write and the
  // sync went well, so the first error is the one returned.
  auto closed = files.Close(*fd);
  if (written && !closed) written = std::move(closed);
  if (!written) {
    Logic::IgnoreError(files.RemoveFile(path), "the write's error is the one to report");
    return IoFailure(written.error());
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Component-wise: `path` is `folder` or lies below it.
bool LiesUnder(const fs::path& path, const fs::path& folder) {
  // Comparing components keeps "/x/Assets2" from passing as part of "/x/Assets", which a text
  // prefix test would allow. Links and ".." are not resolved here, so callers pass canonical
  // paths.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Rust's text for invalid UTF-8, which pages show as they get it.
std::string Utf8ErrorText(std::string_view bytes) {
  size_t valid = 0;
  while (valid < bytes.size() && Logic::Utf8::IsValidUtf8(bytes.substr(0, valid + 1))) ++valid;
  return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(valid);
}

Expected<UiAsset> ReadFromFolder(const fs::path& folder, const fs::path& candidate, std::string_view path) {
  // Both paths are resolved before they are compared. A link inside the folder may point elsewhere
  // in it, but one that leads out fails the test below; the folder itself may be reached through a
  // link.
  auto canonical_folder = Platform::Files::CanonicalPath(folder);
  if (!canonical_folder) return IoFailure(canonical_folder.error());
  auto canonical_file = Platform::Files::CanonicalPath(candidate);
  if (!canonical_file) return IoFailure(canonical_file.error());
  if (!LiesUnder(*canonical_file, *canonical_folder))
    return Failure("UI assets must stay inside their Assets folder.");
  // The canonical path holds no link; a FIFO, socket or device there is
  // refused without waiting.
  auto fd = Platform::Files::OpenRegularFileForReading(*canonical_file);
  if (!fd) return IoFailure(fd.error());
  // Asks for one byte more than the limit: a file of exactly 16 MiB passes, and a larger one is
  // noticed without being read whole.
  auto bytes = Platform::Files::ReadUpTo(*fd, kMaxAssetBytes + 1, 0);
  if (!bytes) return IoFailure(bytes.error());
  if (bytes->size() > kMaxAssetBytes) return Failure("UI assets must be 16 MiB or smaller.");
  if (path.starts_with("Companion/")) {
    const std::string_view data = *bytes;
    // The length test comes first, because the size fields below read bytes 6 to 9.
    if (data.size() < 14 || !(data.starts_with("GIF87a") || data.starts_with("GIF89a")))
      return Failure("Choose a valid companion GIF.");
    // Reads a 16-bit number with the low byte first, as GIF stores it: bytes 0x40 0x01 give 320.
    // The casts to unsigned char keep bytes above 0x7F from turning negative.
    const auto u16 = [&](size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(data[at])) |
             (static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 8);
    };
    const unsigned width = u16(6);
    const unsigned height = u16(8);
    if (width < 1 || width > 4096 || height < 1 || height > 4096)
      return Failure("Companion GIF dimensions must be between 1 and 4096 pixels.");
  }
  // The type follows from the requested path, not from the file a link may have led to.
  const auto type = UiAssetContentType(path);
  if (!type) return Failure("Unsupported UI asset type.");
  return UiAsset{std::move(*bytes), std::string(*type)};
}

}  // namespace

Logic::CommandError UiAssetsError(std::string_view message) {
  return Logic::NewCommandError(ErrorCodes::kUiAssetsUnavailable, message);
}

bool MayReadUiAssets(std::string_view label) {
  return label == "main" || label == "spots" || label == "report" || label == "hud";
}

std::optional<std::string_view> UiAssetContentType(std::string_view path) {
  const size_t slash = path.find('/');
  // Without a slash this is the whole path, which matches neither folder, so the result is none.
  const std::string_view folder = path.substr(0, slash);
  const size_t last_slash = path.rfind('/');
  const std::string_view name = last_slash == std::string_view::npos ? path : path.substr(last_slash + 1);
  const size_t dot = name.rfind('.');
  const std::string extension =
      dot == std::string_view::npos || dot == 0 ? std::string() : Logic::AsciiText::AsciiLowerCase(name.substr(dot + 1));
  // The extension is already in lower case, so "Fonts/A.TTF" is a TTF font. A font in a subfolder
  // gets a type here as well; IsValidUiAssetPath is what refuses it.
  if (folder == "Fonts") {
    if (extension == "ttf") return "font/ttf";
    if (extension == "otf") return "font/otf";
    if (extension == "woff") return "font/woff";
    if (extension == "woff2") return "font/woff2";
    return std::nullopt;
  }
  if (folder == "Companion" && extension == "gif") {
    for (std::string_view image : kCompanionImages) {
      if (path == image) return "image/gif";
    }
  }
  return std::nullopt;
}

// Checks the text of a path only and never touches the disk. ReadUiAsset, the folder scan and the
// import all go through it, so what is listed and what can be read follow the same rules.
bool IsValidUiAssetPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  if (path.find(':') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  if (Logic::TextChecks::TextHasControlCharacter(path)) return false;
  if (path.front() == '/') return false;
  size_t start = 0;
  bool first = true;
  // Runs up to and including the end of the path, so the empty part after a trailing slash is
  // visited too. The last part sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // ".." is refused anywhere, so a joined path cannot climb out of its folder by its text; "."
    // is refused only as the first part.
    if (part == ".." || (first && part == ".")) return false;
    first = false;
    start = end + 1;
  }
  if (!UiAssetContentType(path)) return false;
  // Position 6 is the first character after "Fonts/". Another slash would mean a subfolder, which
  // ScanUiAssetFolder does not enter.
  if (path.starts_with("Fonts/") && path.find('/', 6) != std::string_view::npos) return false;
  return true;
}

std::string AssetKey(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(path.size() * 2);
  for (const char c : path) {
    // Made unsigned so that bytes above 0x7F shift to a table index from 0 to 15. The path
    // "Fonts/a.ttf" becomes "466f6e74732f612e747466".
    const auto byte = static_cast<unsigned char>(c);
    key.push_back(kHex[byte >> 4]);
    key.push_back(kHex[byte & 15]);
  }
  return key;
}

Expected<UiAsset> ReadUiAsset(const AssetOwner& folders, std::string_view key) {
  // An odd length cannot be whole bytes; refusing it here also keeps key[i + 1] in range below.
  if (key.empty() || key.size() % 2 != 0 || key.size() > kMaxKeyCharacters)
    return Failure("Invalid UI asset key.");
  std::string path;
  for (size_t i = 0; i < key.size(); i += 2) {
    const int high = HexDigit(key[i]);
    const int low = HexDigit(key[i + 1]);
    if (high < 0 || low < 0) return Failure("Invalid UI asset key.");
    path.push_back(static_cast<char>(high * 16 + low));
  }
  if (!Logic::Utf8::IsValidUtf8(path)) return Failure(Utf8ErrorText(path));
  if (!IsValidUiAssetPath(path)) return Failure("Invalid UI asset path.");
  // The user's folder comes first, so a user's file replaces the program's file of the same path.
  for (const fs::path* folder : {&folders.UserAssetsFolder, &folders.ProgramAssetsFolder}) {
    const fs::path candidate = *folder / fs::path(path);
    if (!Platform::Files::CanReadAttributes(candidate)) continue;
    // The first folder that has the file decides. If that file is too large or otherwise refused,
    // its error is returned and the program's copy is not tried.
    return ReadFromFolder(*folder, candidate, path);
  }
  return Failure("UI asset was not found.");
}

// Adds one folder's fonts to the map, keyed by relative path. Callers scan the program's folder
// first and the user's second, so on equal names the user's file wins, as it does in ReadUiAsset.
Expected<void> ScanUiAssetFolder(const fs::path& folder, FontMap& fonts) {
  const fs::path fonts_folder = folder / "Fonts";
  // A missing Fonts folder is normal and leaves the map as it was.
  if (!Platform::Files::CanReadAttributes(fonts_folder)) return {};
  auto canonical_folder = Platform::Files::CanonicalPath(folder);
  if (!canonical_folder) return IoFailure(canonical_folder.error());
  auto canonical_fonts = Platform::Files::CanonicalPath(fonts_folder);
  if (!canonical_fonts) return IoFailure(canonical_fonts.error());
  if (!LiesUnder(*canonical_fonts, *canonical_folder))
    return Failure("UI assets must stay inside their Assets folder.");
  std::error_code error;
  fs::directory_iterator entries(fonts_folder, error);
  if (error) return Failure(error.message() + " (os error " + std::to_string(error.value()) + ")");
  for (const fs::directory_entry& entry : entries) {
    if (entry.is_symlink(error)) continue;
    const std::string name = entry.path().filename().string();
    // A key must decode to valid UTF-8 in ReadUiAsset, so a file with any other name could be
    // listed but never loaded.
    if (!Logic::Utf8::IsValidUtf8(name)) continue;
    const std::string relative = "Fonts/" + name;
    if (entry.is_directory(error) || !IsValidUiAssetPath(relative)) continue;
    // The limit covers both folders together. At 512 entries a file that replaces one already in
    // the map is still accepted, since the count does not grow.
    if (fonts.size() >= kMaxFonts && !fonts.contains(relative)) return Failure("UI assets are limited to 512 files.");
    fonts[relative] = entry.path();
  }
  return {};
}

std::optional<UiFontEntry> UiFontDisplayName(std::string_view relative_path) {
  if (!relative_path.starts_with("Fonts/")) return std::nullopt;
  const std::string key(relative_path.substr(6));
  std::string name = key;
  for (const auto& [file, display] : kBuiltInNames) {
    if (key == file) name = std::string(display);
  }
  // Still equal when no built-in name matched; then the file name without its last extension is
  // shown. "My.Font.ttf" gives "My.Font".
  if (name == key) {
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos && dot > 0) name = key.substr(0, dot);
  }
  return UiFontEntry{key, name, AssetKey(relative_path)};
}

Expected<UiAssetsListing> ReadUiFontList(const AssetOwner& folders) {
  FontMap fonts;
  TRY_VOID(ScanUiAssetFolder(folders.ProgramAssetsFolder, fonts));
  TRY_VOID(ScanUiAssetFolder(folders.UserAssetsFolder, fonts));
  UiAssetsListing listing;
  // The dereference always finds a value, because ScanUiAssetFolder puts only keys starting with
  // "Fonts/" in the map.
  for (const auto& [relative, path] : fonts) listing.Fonts.push_back(*UiFontDisplayName(relative));
  // The user's folder is named even when it does not exist yet; the import creates it.
  listing.Directory = (folders.UserAssetsFolder / "Fonts").string();
  return listing;
}

std::string ListingJson(const UiAssetsListing& listing) {
  std::string out;
  Tracking::Json::Writer writer(out);
  writer.StartObject();
  writer.Key("Fonts");
  writer.StartArray();
  for (const UiFontEntry& font : listing.Fonts) {
    writer.StartObject();
    writer.Key("Key");
    writer.String(font.Key);
    writer.Key("Name");
    writer.String(font.Name);
    writer.Key("UrlKey");
    writer.String(font.UrlKey);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("Directory");
  // Invalid UTF-8 in the folder's name is shown as U+FFFD.
  writer.String(Logic::Utf8::ToValidUtf8Lossy(listing.Directory));
  writer.EndObject();
  return out;
}

Expected<std::string> ImportUiFontFile(const AssetOwner& folders, std::string_view name, std::string_view bytes,
                                       const Platform::FileCalls::FileCalls& files) {
  const UiAssetsListing listing = TRY(ReadUiFontList(folders));
  // Counts the merged list, so the program's own fonts use up part of the limit. This and the name
  // and content checks come before the folder is created, so a refused import leaves nothing on
  // disk.
  if (listing.Fonts.size() >= kMaxListedFontsForImport) return Failure("UI fonts are limited to 128 files.");
  if (!IsImportableFontName(name)) return Failure(kInvalidFontName);
  if (!IsFontContent(bytes)) return Failure(kInvalidFontFile);
  const fs::path fonts_folder = folders.UserAssetsFolder / "Fonts";
  if (auto made = files.CreateDirectories(fonts_folder); !made) return IoFailure(made.error());
  // Resolved only after the folder was created, since a canonical path needs an existing target.
  auto canonical_fonts = Platform::Files::CanonicalPath(fonts_folder);
  if (!canonical_fonts) return IoFailure(canonical_fonts.error());
  auto canonical_assets = Platform::Files::CanonicalPath(folders.UserAssetsFolder);
  if (!canonical_assets) return IoFailure(canonical_assets.error());
  // Besides a Fonts folder that leads outside, this refuses one that resolves to the Assets folder
  // itself, which LiesUnder alone would accept.
  if (!LiesUnder(*canonical_fonts, *canonical_assets) || *canonical_fonts == *canonical_assets)
    return Failure("Fonts must stay inside their Assets folder.");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return Failure("Invalid font name.");
  if (dot + 1 == name.size()) return Failure("Invalid font extension.");
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot + 1);
  // Tries "My.ttf", then "My-1.ttf", "My-2.ttf" and so on. The name returned is the one really
  // used and may differ from the one asked for.
  for (int n = 0; n < kMaxFontNameTries; ++n) {
    const std::string candidate =
        n == 0 ? std::string(name) : std::string(stem) + "-" + std::to_string(n) + "." + std::string(extension);
    if (TRY(WriteNewFont(files, *canonical_fonts / candidate, bytes))) return candidate;
  }
  return Failure("Too many fonts have this filename. Rename the file and try again.");
}

Expected<std::vector<UiAssetFileState>> ReadUiAssetListing(const AssetOwner& folders) {
  FontMap fonts;
  TRY_VOID(ScanUiAssetFolder(folders.ProgramAssetsFolder, fonts));
  TRY_VOID(ScanUiAssetFolder(folders.UserAssetsFolder, fonts));
  std::vector<UiAssetFileState> listing;
  for (const auto& [relative, path] : fonts) {
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    // A file that vanished after the scan fails the whole listing; the watcher drops that listing
    // and looks again on its next turn. A missing modification time is only recorded as none.
    if (error) return Failure(error.message() + " (os error " + std::to_string(error.value()) + ")");
    const auto modified = fs::last_write_time(path, error);
    listing.push_back({path, size, error ? std::nullopt : std::optional(modified)});
  }
  return listing;
}

// Reports a change once two listings in a row show the same new state. With A current, B is only
// noted and a second B returns true; if C comes instead, C becomes the one to confirm. A font
// still being copied keeps changing its size and so is not announced halfway.
bool ConfirmUiAssetChange(UiAssetWatchState& state, const std::vector<UiAssetFileState>& listing) {
  if (state.Current == listing) {
    // The folder is back at the known state, so a change noted before must start again from its
    // first sighting.
    state.Pending.reset();
    return false;
  }
  if (state.Pending && *state.Pending == listing) {
    state.Current = listing;
    state.Pending.reset();
    return true;
  }
  state.Pending = listing;
  return false;
}

std::string UiAssetKeyFromPath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

Platform::Shell::SchemeResponse UiAssetResponse(const Expected<UiAsset>& asset) {
  Platform::Shell::SchemeResponse response;
  // Any failure answers 404 with an empty body; the error's text is not passed to the page.
  response.Status = asset ? 200 : 404;
  // The "no-store" value keeps the answer out of the browser cache, so a page that loads a
  // replaced font again gets the new bytes. The "nosniff" value makes the browser keep to the type
  // given here.
  response.Headers = {{"Content-Type", asset ? asset->ContentType : "application/octet-stream"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "no-store"}};
  if (asset) response.Body = asset->Bytes;
  return response;
}

UiAssetsPace UiAssetsWatchPace() {
  return []() -> Platform::Runtime::Task<bool> {
    const Platform::Runtime::Duration pause = std::chrono::seconds(1);
    co_await Platform::Runtime::Sleep(pause);
    co_return true;
  };
}

// The folders are taken by value because the task outlives the call that started it. The runtime
// and the shell are held by reference and must outlive the task.
Platform::Runtime::Task<void> WatchUiAssets(Platform::Runtime::Runtime& runtime, Platform::Shell::Shell& shell,
                                            AssetOwner folders, UiAssetsPace pace) {
  UiAssetWatchState state;
  // Setup may start the watcher before the main window is made: only a main
  // window that was there and is gone ends it.
  bool main_seen = false;
  for (;;) {
    if (shell.HasWindow("main")) {
      main_seen = true;
    } else if (main_seen) {
      co_return;
    }
    // The scan reads the disk, so it runs on the blocking pool with its own copy of the folders.
    auto scan = [folders] { return ReadUiAssetListing(folders); };
    auto listing = co_await runtime.RunBlocking(std::move(scan));
    // A failed listing leaves the state untouched and is not reported; the next turn scans again.
    if (listing) {
      // The first listing is the starting point for comparisons, so no event is sent for fonts
      // already there.
      if (!state.Current) {
        state.Current = std::move(*listing);
      } else if (ConfirmUiAssetChange(state, *listing)) {
        Logic::IgnoreError(shell.EmitAll(kChangedEvent, "null"), "events to windows are fire-and-forget");
      }
    }
    const bool more = co_await pace();
    if (!more) co_return;
  }
}

}  // namespace Desktop::UiAssets
