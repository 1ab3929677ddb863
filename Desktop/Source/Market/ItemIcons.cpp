// ItemIcons: the icon responder, the downloads and the item-page reading.

#include "Desktop/Source/Market/ItemIcons.hpp"

#include "Desktop/Source/Market/HostedIcons.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/Utf8.hpp"
#include "Tracking/Source/Catalogue/BuiltInIcons.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconCache.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <charconv>

namespace Desktop::ItemIcons {
namespace {

namespace IconKeys = Tracking::IconKeys;
using Logic::Expected;
using IconKeys::IconSource;

// Answers icon requests: ServeItemIcon turns the result of LoadItemIcon into a 200 or 404
// response. LoadItemIcon tries the disk cache, then the bundled icons, and only then finds the
// key's source in the worker's list and calls DownloadHostedIcons, whose saved file it reads back.
// Callers share one entry per key through IconDownloadState, so one download runs at a time for a
// key and a waiting caller finds either the saved file or the remembered failure. A download asks
// the hosted mirror first, if there is one, and then the outside source.
Logic::CommandError Error(std::string_view code, std::string_view message) {
  return Logic::NewCommandError(code, message);
}

Logic::CommandError DownloadCancelled() { return Error(ErrorCodes::kCancelled, "Icon download cancelled."); }

// Serves item pages and images alike, so both get the same timeout and byte limit;
// ParseItemIconPage then applies a page limit of its own.
MarketHttp::SourceRequest IconSourceRequest(std::string url) {
  MarketHttp::SourceRequest request;
  request.Url = std::move(url);
  request.Timeout = kSourceTimeout;
  request.ByteLimit = kMaxSourceBytes;
  return request;
}

// The last attempt's error while fewer than 60 whole seconds have passed since it ended.
std::optional<Logic::CommandError> RememberedFailure(IconKeyEntry& entry, Platform::Runtime::SteadyTime now) {
  std::lock_guard lock(entry.Mutex);
  const auto& attempt = entry.LastAttempt;
  // A successful attempt does not count, so an icon whose file has since gone can be downloaded
  // again at once. Seconds are truncated: a failure 59.9 s old still blocks a new attempt, one 60
  // s old does not.
  if (!attempt || !attempt->Error ||
      std::chrono::duration_cast<std::chrono::seconds>(now - attempt->EndedAt) >= kFailureMemory)
    return std::nullopt;
  return attempt->Error;
}

// The image to fetch: the source itself, or what its item page names.
Task<Expected<IconSource>> ImageSource(const DownloadServices& services, IconSource source) {
  const std::optional<std::uint32_t> id = IconKeys::ParseItemPageId(source.Url);
  // Only an item page needs the extra fetch; any other source already names its image.
  if (!id) co_return source;
  MarketHttp::SourceRequest request = IconSourceRequest(source.Url);
  Expected<std::string> page = co_await MarketHttp::FetchSource(services.Client, std::move(request), services.Cancel);
  if (!page) co_return Logic::Unexpected(std::move(page).error());
  Expected<std::string> path = ParseItemIconPage(*page, *id);
  if (!path) co_return Logic::Unexpected(std::move(path).error());
  co_return IconKeys::ResolveIconPath(*path);
}

// The fetch and conversion, with the item database's copy of a "new_icon"
// image as the one fallback.
Task<Expected<std::string>> FetchOutsideIcon(const DownloadServices& services, const IconSource& source) {
  Expected<IconSource> image = co_await ImageSource(services, source);
  if (!image) co_return Logic::Unexpected(std::move(image).error());
  // The extension comes from the requested key, not from the image found, because the bytes are
  // saved under that key.
  const std::string wanted(IconKeys::IconKeyExtension(source.Key));
  Expected<std::string> bytes = co_await ValidateDownloadedIcon(services, image->Url, wanted);
  // A cancellation must not lead to the second fetch; any other error may.
  if (bytes || bytes.error().Code == ErrorCodes::kCancelled) co_return bytes;
  // No co_await under a declaration in a condition: g++ 12 destroys such a variable twice.
  const std::optional<IconSource> alternative = IconKeys::AlternateIconSource(*image);
  if (!alternative) co_return bytes;
  // The second result stands as it is, so if both fetches fail the caller sees the second error.
  co_return co_await ValidateDownloadedIcon(services, alternative->Url, wanted);
}

// The steps after the key's lock: the cached test, the remembered failure,
// the permit, the mirror, the outside source and the save.
Task<Expected<void>> DownloadUnderKeyLock(const IconOwner& owner, const std::filesystem::path& cache_folder,
                                          const IconSource& source, const DownloadServices& services,
                                          IconKeyEntry& entry, bool& attempted) {
  // Work and requests are named before the coroutine calls: g++ 12 frees such temporaries twice.
  auto test = [cache_folder, key = source.Key] { return Tracking::IconCache::IsIconCached(cache_folder, key); };
  // The cache is tested again under the key's lock, since another caller may have saved the file
  // during the wait. If the test itself could not run, the download goes ahead.
  auto cached = co_await services.Runtime->TryRunBlocking(std::move(test));
  if (cached && *cached) co_return Expected<void>();
  // Read after the cache test, so a file that is present wins over an older failure.
  std::optional<Logic::CommandError> remembered = RememberedFailure(entry, services.Clock->Now());
  if (remembered) co_return Logic::Unexpected(std::move(*remembered));
  // From here the outcome is a new attempt's, which the entry remembers.
  attempted = true;
  // The permit is taken after the key's lock, so callers queued on one key do not use up permits.
  // It is held to the end of this coroutine, the save included.
  auto permit = co_await MarketHttp::RaceCancellationLocked(services.Cancel, owner.Downloads->Permits());
  if (!permit) co_return Logic::Unexpected(DownloadCancelled());

  std::optional<std::string> bytes;
  if (owner.Provider) {
    Expected<std::optional<std::string>> mirrored =
        co_await HostedResources::FetchHostedIcon(*owner.Provider, source.Key, services.Cancel);
    // An error from the mirror ends the download; only a successful answer without bytes leads to
    // the outside source.
    if (!mirrored) co_return Logic::Unexpected(std::move(mirrored).error());
    bytes = std::move(*mirrored);
  }
  if (!bytes) {
    Expected<std::string> fetched = co_await FetchOutsideIcon(services, source);
    if (!fetched) co_return Logic::Unexpected(std::move(fetched).error());
    bytes = std::move(*fetched);
  }
  // Called before the cancellation test, so a cancellation raised inside the hook still prevents
  // the save.
  if (services.AfterFetch) services.AfterFetch();
  CancelReceiver cancel = services.Cancel;
  // The last look at the cancellation: once the save is handed to the pool, this coroutine waits
  // for it to end.
  if (cancel.Borrow())
    co_return Logic::Fail(ErrorCodes::kCancelled, "Icon download cancelled before save.");
  auto save = [cache_folder, source, bytes = std::move(*bytes)] {
    return Tracking::IconCache::SaveIcon(cache_folder, source, bytes);
  };
  auto saved = co_await services.Runtime->TryRunBlocking(std::move(save));
  // The outer result tells whether the save ran at all, the inner one whether it succeeded.
  if (!saved) co_return Logic::Fail(ErrorCodes::kIconDownload, "Icon save stopped.");
  co_return std::move(*saved);
}

// The opening mark stops short of the bracket, so the tag's attributes remain at the start of each
// piece.
constexpr std::string_view kScriptOpen = "<script";
constexpr std::string_view kScriptClose = "</script>";

// The icon path of one script piece, nothing to skip it, or the error of ResolveIconPath.
std::optional<Expected<std::string>> ReadScriptPiece(std::string_view piece, std::string_view page_path,
                                                     std::string_view page_url, std::string_view items_base) {
  // A piece such as ` type="application/ld+json">{...}</script>` splits at the first bracket into
  // its attributes and its content.
  const std::size_t tag_end = piece.find('>');
  if (tag_end == std::string_view::npos) return std::nullopt;
  const std::string_view tag = piece.substr(0, tag_end);
  // The quotes are part of the match, so a longer type that merely begins with this text is passed
  // over.
  if (tag.find("\"application/ld+json\"") == std::string_view::npos &&
      tag.find("'application/ld+json'") == std::string_view::npos)
    return std::nullopt;
  std::string_view block = piece.substr(tag_end + 1);
  // Without a closing tag the whole rest of the piece is kept, and the strict parse decides.
  block = block.substr(0, block.find(kScriptClose));
  const auto document = Tracking::Json::ParseStrictJson(block);
  if (!document || document->AsObject() == nullptr) return std::nullopt;
  const auto* url = document->AsObject()->Find("url");
  const std::string* url_text = url ? url->AsString() : nullptr;
  // A page may describe several things; only a block whose url is this item's path or full address
  // counts.
  if (url_text == nullptr || (*url_text != page_path && *url_text != page_url)) return std::nullopt;
  const auto* image = document->AsObject()->Find("image");
  const std::string* image_text = image ? image->AsString() : nullptr;
  if (image_text == nullptr) return std::nullopt;
  std::string_view rest = *image_text;
  // Both spellings reduce to the same relative path: "/items/new_icon/a.webp" becomes
  // "new_icon/a.webp", as does the full address.
  if (rest.starts_with(items_base)) {
    rest.remove_prefix(items_base.size());
  } else if (rest.size() >= 7 && rest.starts_with("/items/")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  if (!rest.starts_with("new_icon/")) return std::nullopt;
  // An unusable path in the matching block ends the search with an error instead of moving on to
  // the next script.
  if (auto resolved = IconKeys::ResolveIconPath(rest); !resolved) return Logic::Unexpected(std::move(resolved).error());
  // Copied, because the view points into the parsed document, which is destroyed on return.
  return std::string(rest);
}

Platform::Shell::SchemeResponse IconAnswer(const std::string& key, std::string bytes) {
  // The type follows the key's ending, not the bytes, and anything but ".png" is sent as WebP.
  const std::string_view type = key.ends_with(".png") ? "image/png" : "image/webp";
  return {.Status = 200,
          .Headers = {{"Content-Type", std::string(type)}, {"Cache-Control", std::string(kIconCacheControl)}},
          .Body = std::move(bytes)};
}

// A loot item's id in canonical decimal form, read as its icon path: the
// worker lists item ids after the catalogue's icon paths.
std::string AsIconPath(const std::string& entry) {
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), id);
  // "19019" is taken as an id, while "0", "019019", "12x" and "4294967296", which exceeds 32 bits,
  // are returned unchanged.
  const bool canonical = !entry.empty() && error == std::errc() && end == entry.data() + entry.size() && id != 0 &&
                         entry.front() != '0';
  return canonical ? IconKeys::ItemIconPath(id) : entry;
}

}  // namespace

std::shared_ptr<IconKeyEntry> IconDownloadState::Entry(const std::string& key) {
  // This mutex guards only the map; the entry is used after it is released. Entries stay in the
  // map after a download, which is how a later call finds the last failure.
  std::lock_guard lock(mutex_);
  auto& entry = in_flight_[key];
  if (!entry) entry = std::make_shared<IconKeyEntry>();
  return entry;
}

// Without a provider the mirror step is skipped and the outside source is used directly.
IconOwner NewIconDownloadState() { return IconOwner{std::nullopt, std::make_shared<IconDownloadState>()}; }

IconOwner NewIconOwner(HostedResources::HostedResourceUpdater provider) {
  return IconOwner{std::move(provider), std::make_shared<IconDownloadState>()};
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<void>> DownloadHostedIcons(const IconOwner& owner, std::filesystem::path cache_folder, IconSource source,
                                         DownloadServices services) {
  const std::shared_ptr<IconKeyEntry> entry = owner.Downloads->Entry(source.Key);
  // Two locks with separate jobs: this one is held across the awaits of a whole download, while
  // the entry's mutex covers only short accesses to LastAttempt and is never held across an await.
  auto key_lock = co_await MarketHttp::RaceCancellationLocked(services.Cancel, entry->Lock);
  if (!key_lock) co_return Logic::Unexpected(DownloadCancelled());
  bool attempted = false;
  Expected<void> outcome = co_await DownloadUnderKeyLock(owner, cache_folder, source, services, *entry, attempted);
  // A cancelled attempt, a cached hit and a remembered failure change nothing.
  if (attempted && (outcome || outcome.error().Code != ErrorCodes::kCancelled)) {
    // Written while the key's lock is still held, so the next waiter sees this outcome. The time
    // is read after the attempt, so the failure memory runs from its end, and a success clears an
    // earlier error.
    std::lock_guard lock(entry->Mutex);
    entry->LastAttempt = IconKeyEntry::Attempt{services.Clock->Now(),
                                               outcome ? std::nullopt : std::optional(outcome.error())};
  }
  co_return outcome;
}

Task<Expected<std::string>> ValidateDownloadedIcon(const DownloadServices& services, std::string url,
                                                   std::string wanted) {
  MarketHttp::SourceRequest request = IconSourceRequest(std::move(url));
  Expected<std::string> body = co_await MarketHttp::FetchSource(services.Client, std::move(request), services.Cancel);
  if (!body) co_return Logic::Unexpected(std::move(body).error());
  // Decoding runs on the blocking pool, and the lambda owns the body and extension, so nothing in
  // it refers to this frame.
  auto convert = [body = std::move(*body), wanted = std::move(wanted)] { return IconKeys::ConvertIconToPng(body, wanted); };
  auto converted = co_await services.Runtime->TryRunBlocking(std::move(convert));
  if (!converted) co_return Logic::Fail(ErrorCodes::kIconDownload, "Icon validation stopped.");
  co_return std::move(*converted);
}

#pragma GCC diagnostic pop

Expected<std::string> ParseItemIconPage(std::string_view page, std::uint32_t id) {
  // The size is tested before the encoding, so an oversized page is not scanned.
  if (page.size() > kMaxItemPageBytes) return Logic::Fail(ErrorCodes::kMarketData, "Item metadata exceeds its byte limit.");
  if (!Logic::Utf8::IsValidUtf8(page)) return Logic::Fail(ErrorCodes::kMarketData, "Invalid item metadata encoding.");
  const std::string base(Tracking::HostSettings::ItemDatabaseBase());
  const std::string page_path = "/us/item/" + std::to_string(id) + "/";
  const std::string page_url = base + page_path;
  const std::string items_base = base + "/items/";
  std::size_t at = page.find(kScriptOpen);
  while (at != std::string_view::npos) {
    const std::size_t next = page.find(kScriptOpen, at + kScriptOpen.size());
    // Each piece runs from just after one opening mark to the next, or to the end of the page.
    const std::string_view piece = page.substr(at + kScriptOpen.size(),
                                               next == std::string_view::npos ? std::string_view::npos
                                                                              : next - at - kScriptOpen.size());
    // The first piece with an answer wins, be it a path or an error; pieces without one are
    // skipped.
    if (auto found = ReadScriptPiece(piece, page_path, page_url, items_base)) return std::move(*found);
    at = next;
  }
  return Logic::Fail(ErrorCodes::kMarketData, "No matching item icon in Quillmere metadata.");
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<std::string>> LoadItemIcon(std::string key, const IconServices& services) {
  // Checked before the key reaches the disk or the worker.
  if (!IconKeys::CheckRelativePath(key)) co_return Logic::Fail(ErrorCodes::kMarketData, "Invalid icon key.");
  // The token lives in this frame, so the job stays registered through every wait below; an empty
  // result means no new job may begin.
  std::optional<JobToken> job = services.Register();
  if (!job) co_return Logic::Fail(ErrorCodes::kMarketData, "Icon owner is closing.");
  Platform::Runtime::Runtime& runtime = *services.Downloads.Runtime;
  if (services.CacheFolder) {
    auto read_checked = [folder = *services.CacheFolder, key] { return Tracking::IconCache::ReadCheckedIcon(folder, key); };
    auto cached = co_await runtime.TryRunBlocking(std::move(read_checked));
    // A read that failed or found nothing is not an error here, only a reason to try the next
    // place.
    if (cached && *cached) co_return std::move(**cached);
  }
  // Looked up before the folder is required, so bundled icons are served even when there is no
  // cache folder.
  const std::optional<std::string_view> bundled = Tracking::BuiltInIcons::FindBundledIcon(key);
  if (bundled) co_return std::string(*bundled);
  if (!services.CacheFolder) co_return Logic::Fail(ErrorCodes::kMarketData, "Assets unavailable.");

  Expected<std::vector<std::string>> requested = co_await services.RequestIconList();
  if (!requested) co_return Logic::Unexpected(std::move(requested).error());
  std::optional<IconSource> source;
  for (const std::string& entry : *requested) {
    // Entries that do not resolve are skipped, and the first one with this key supplies the
    // source.
    auto resolved = IconKeys::TryResolveIconPath(AsIconPath(entry));
    if (resolved && resolved->Key == key) {
      source = std::move(resolved);
      break;
    }
  }
  // A download source comes only from the worker's list, so a well-formed key that is not in it
  // causes no request.
  if (!source) co_return Logic::Fail(ErrorCodes::kMarketData, "Icon is not in the loaded catalogue.");
  Expected<void> downloaded =
      co_await DownloadHostedIcons(*services.Owner, *services.CacheFolder, *source, services.Downloads);
  if (!downloaded) co_return Logic::Unexpected(std::move(downloaded).error());
  // The bytes returned are those on disk, since DownloadHostedIcons reports only success or
  // failure, and success may mean another caller saved the file.
  auto read_saved = [folder = *services.CacheFolder, key] { return Tracking::IconCache::ReadCachedIcon(folder, key); };
  auto read = co_await runtime.TryRunBlocking(std::move(read_saved));
  if (!read) co_return Logic::Fail(ErrorCodes::kIconDownload, "Icon read stopped.");
  co_return std::move(*read);
}

// The services are taken by value because LoadItemIcon holds a reference to them across its
// awaits. The key is copied into that call, as the answer needs it afterwards.
Task<void> ServeItemIcon(std::string key, IconServices services, Platform::Shell::SchemeResponder responder) {
  Expected<std::string> icon = co_await LoadItemIcon(key, services);
  if (icon) {
    // All icons share one log key, with "Ready" or the error message as the state, so the log
    // follows icon loading as a whole rather than each icon.
    services.Log->AppendActivityIfChanged(kIconLogKey, "Ready", "Info", "Item icons are loading.");
    responder.Respond(IconAnswer(key, std::move(*icon)));
  } else {
    const std::string& message = icon.error().Message;
    services.Log->AppendActivityIfChanged(kIconLogKey, message, "Warning", "Couldn't load an item icon. " + message);
    // Every failure gives 404, a cancellation included; the reason goes only to the log.
    responder.Respond({.Status = 404});
  }
}

#pragma GCC diagnostic pop

// The log must not be null, since ServeItemIcon uses it on both paths without a test. The cache
// folder is read once here, so one set of services keeps the same folder throughout.
IconServices IconServicesOf(MarketRefresh::OwnerHandle refresh, Tracking::Worker::TrackingWorker worker,
                            std::shared_ptr<const ActivityLog::ActivityLog> log) {
  return IconServices{
      .CacheFolder = refresh->CacheFolder(),
      .Owner = refresh->ResourceProvider(),
      .Downloads = DownloadServices{&refresh->RunTime(), refresh->Client(), refresh->OwnerCancellation(),
                                    refresh->Options().Clock, nullptr},
      .Register = [refresh]() { return refresh->TryBeginJob(); },
      .RequestIconList = [worker]() mutable { return worker.RequestIconList(); },
      .Log = std::move(log),
  };
}

}  // namespace Desktop::ItemIcons
