// ItemIconsTests: the downloads of item icons (one per key, a minute of
// failure memory, four at once, mirror first, then the icon host or the
// item page), the item-page reading and the "venk-icon" answers, against
// the local HTTPS server standing for every host.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/BuiltInIcons.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconCache.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"

namespace Desktop::ItemIcons {
namespace {

namespace fs = std::filesystem;
namespace IconKeys = Tracking::IconKeys;
using HostedHarness::HostedRig;
using HostedHarness::ResourceUrl;
using IconKeys::IconSource;
using LocalSourceServer::Answer;

std::string ItemDatabase(std::string_view path) {
  return std::string(Tracking::HostSettings::ItemDatabaseBase()) + std::string(path);
}

// Joins code and message into one string, such as "HttpStatus Source returned HTTP 404.", so that
// a single comparison checks both.
std::string Outcome(const Logic::Expected<void>& result) {
  return result ? "ok" : result.error().Code + " " + result.error().Message;
}

// An item page whose JSON-LD block names `image` for `url`.
std::string ItemPage(std::string_view url, std::string_view image, std::string_view type = "\"application/ld+json\"") {
  // The type is passed with its own quotes so that a case can use single quotes or none. The
  // untyped script in front makes the reader look past a block that is not metadata.
  return "<html><head><script src=\"x.js\"></script><script type=" + std::string(type) + ">{\"@type\":\"Product\",\"url\":\"" +
         std::string(url) + "\",\"image\":\"" + std::string(image) + "\"}</script></head></html>";
}

const IconSource kNewIcon = *IconKeys::TryResolveIconPath("new_icon/03_etc/00000042.png");

class ItemIconsTest : public ::testing::Test {
 protected:
  // Copies after_fetch_ as it is now, so a hook must be set before the download it is meant for.
  DownloadServices Services() {
    return DownloadServices{&rig_.Runtime(), LocalSourceServer::MakeTestClient(rig_.Server()), cancel_.second,
                            rig_.Clock(), after_fetch_};
  }
  // Blocks until the download ends. Calls within one test share owner_, and with it the failure
  // memory, the key locks and the permits.
  Logic::Expected<void> Download(const IconSource& source) {
    DownloadServices services = Services();
    return rig_.Run(DownloadHostedIcons(owner_, rig_.Cache(), source, std::move(services)));
  }
  // Downloads started at once on the run time; their outcomes in order.
  std::vector<std::string> DownloadTogether(const std::vector<IconSource>& sources, std::size_t held) {
    // Sized before any task starts and never resized, so each task can write its own element
    // without touching another's.
    auto outcomes = std::make_shared<std::vector<std::string>>(sources.size());
    std::vector<Platform::Runtime::TaskHandle> tasks;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // The lambda captures nothing and takes what it needs as parameters. A coroutine copies its
      // parameters into its frame, whereas captures would vanish with this temporary closure while
      // the task still runs.
      tasks.push_back(rig_.Runtime().Spawn(
          [](ItemIconsTest* test, IconSource source, std::shared_ptr<std::vector<std::string>> out,
             std::size_t index) -> Platform::Runtime::Task<void> {
            DownloadServices services = test->Services();
            const Logic::Expected<void> result =
                co_await DownloadHostedIcons(test->owner_, test->rig_.Cache(), source, std::move(services));
            (*out)[index] = Outcome(result);
          }(this, sources[i], outcomes, i)));
    }
    // A fatal assertion cannot be used in a function that returns a value. Going on also makes
    // sure that the held requests are released and the tasks joined.
    EXPECT_TRUE(rig_.Server().WaitForHeld(held));
    // Both figures describe the moment when the server holds its responses, so they must be read
    // before Release lets the downloads finish and return their permits.
    held_requests_ = rig_.Server().Requests().size();
    permits_left_ = owner_.Downloads->Permits().Available();
    rig_.Server().Release();
    for (const auto& task : tasks) task.BlockingJoin();
    return *outcomes;
  }
  // Counts requests whose address matches exactly, so a fallback or mirror request for the same
  // icon does not count.
  std::size_t Asked(const std::string& url) {
    std::size_t count = 0;
    for (const auto& request : rig_.Server().Requests()) count += request.Url == url ? 1 : 0;
    return count;
  }
  // An icon that cannot be read gives an empty string, which no sample image equals.
  std::string Cached(const std::string& key) {
    const auto bytes = Tracking::IconCache::ReadCachedIcon(rig_.Cache(), key);
    return bytes ? *bytes : std::string();
  }

  HostedRig rig_;
  // Starts without a provider, so downloads go to the outside hosts. The mirror test replaces it
  // with a configured owner.
  IconOwner owner_ = NewIconDownloadState();
  std::pair<Platform::Channels::WatchSender<bool>, MarketHttp::CancelReceiver> cancel_ =
      Platform::Channels::MakeWatch(false);
  std::function<void()> after_fetch_;
  std::size_t held_requests_ = 0;
  std::size_t permits_left_ = 0;
};

// The refresh owner starts with a download state alone; the configured
// owner holds a copy of the updater, sharing its update state, beside a
// download state of its own.
TEST_F(ItemIconsTest, TheFirstOwnerHasNoProviderAndTheConfiguredOneSharesTheUpdaters) {
  const IconOwner first = NewIconDownloadState();
  EXPECT_FALSE(first.Provider);
  ASSERT_TRUE(first.Downloads);
  EXPECT_EQ(first.Downloads->Permits().Available(), kDownloadsAtOnce);
  // Pins the number itself, because the other checks would follow the constant if it changed.
  EXPECT_EQ(kDownloadsAtOnce, 4u);

  const IconOwner configured = NewIconOwner(rig_.Updater());
  ASSERT_TRUE(configured.Provider);
  EXPECT_EQ(configured.Provider->CacheFolder, rig_.Cache());
  EXPECT_EQ(configured.Provider->Runtime, &rig_.Runtime());
  ASSERT_TRUE(configured.Downloads);
  EXPECT_NE(configured.Downloads, first.Downloads);
  EXPECT_EQ(configured.Downloads->Permits().Available(), kDownloadsAtOnce);
  {
    // Taking the lock through the updater must block the provider's copy, which proves that
    // copying shared the state. The inner block gives the lock back before the copy is tried
    // again.
    const auto held = rig_.Updater().Lock.TryAcquire();
    ASSERT_TRUE(held);
    EXPECT_FALSE(configured.Provider->Lock.TryAcquire());  // One update state, one lock.
  }
  EXPECT_TRUE(configured.Provider->Lock.TryAcquire());
}

// The saved bytes equal the served ones: a PNG fetched for a .png key is stored unchanged.
TEST_F(ItemIconsTest, DownloadsAnIconHostImageUnderItsKey) {
  const std::string png = Tracking::IconSamples::Png();
  rig_.Server().Script(kNewIcon.Url, Answer{.Body = png});
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");
  EXPECT_EQ(Cached(kNewIcon.Key), png);
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");  // Cached: no second request.
  EXPECT_EQ(Asked(kNewIcon.Url), 1u);
}

// After the icon host's 404, the same path is asked for below /items/ on the item database, and
// the result is saved under the key of the original source.
TEST_F(ItemIconsTest, FallsBackToTheItemDatabaseCopyOfANewIcon) {
  const std::string png = Tracking::IconSamples::Png(4, 4);
  rig_.Server().Script(kNewIcon.Url, Answer{.Status = 404});
  rig_.Server().Script(ItemDatabase("/items/new_icon/03_etc/00000042.png"), Answer{.Body = png});
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");
  EXPECT_EQ(Cached(kNewIcon.Key), png);
}

// Two fetches make one icon: the page of item 42 names a WebP image, whose path after /items/
// resolves to the second address. The result is stored under the item's key, not under the
// image's.
TEST_F(ItemIconsTest, AnItemIconComesFromItsPageAndIsConvertedToPng) {
  const IconSource item = *IconKeys::TryResolveIconPath(IconKeys::ItemIconPath(42));
  rig_.Server().Script(item.Url, Answer{.Body = ItemPage("/us/item/42/", "/items/new_icon/03_etc/00000042.webp")});
  const IconSource image = *IconKeys::TryResolveIconPath("new_icon/03_etc/00000042.webp");
  rig_.Server().Script(image.Url, Answer{.Body = Tracking::IconSamples::Webp(6, 6)});
  EXPECT_EQ(Outcome(Download(item)), "ok");
  EXPECT_EQ(item.Key, IconKeys::DeriveItemIconKey(42));
  const std::string saved = Cached(item.Key);
  EXPECT_TRUE(IconKeys::ValidateIconBytes(saved, "png"));
  // Compares pixels because the PNG bytes depend on the encoder. Equal pixels show that the
  // conversion loses nothing.
  EXPECT_EQ(Platform::IconImages::DecodePng(saved)->Pixels, Tracking::IconSamples::Pattern(6, 6).Pixels);
}

// The failure counts from 0 s. At 30 s it is repeated without a request, and at exactly 60 s the
// sources are asked again, so the limit itself is already free. The repeat at 30 s does not start
// a new minute.
TEST_F(ItemIconsTest, AFailureIsRememberedForAMinute) {
  rig_.Server().Script(kNewIcon.Url, Answer{.Status = 404});
  rig_.Server().Script(ItemDatabase("/items/new_icon/03_etc/00000042.png"), Answer{.Status = 404});
  const std::string failure = Outcome(Download(kNewIcon));
  EXPECT_EQ(failure, "HttpStatus Source returned HTTP 404.");
  const std::size_t asked = rig_.Server().Requests().size();  // The icon and its item-database copy.
  rig_.Clock()->Advance(std::chrono::seconds(30));
  EXPECT_EQ(Outcome(Download(kNewIcon)), failure);
  EXPECT_EQ(rig_.Server().Requests().size(), asked);
  rig_.Clock()->Advance(std::chrono::seconds(30));
  EXPECT_EQ(Outcome(Download(kNewIcon)), failure);
  // The second round asks the same sources as the first, which doubles the count.
  EXPECT_EQ(rig_.Server().Requests().size(), 2 * asked);
}

TEST_F(ItemIconsTest, ACancelledAttemptIsNotRemembered) {
  rig_.Server().Script(kNewIcon.Url, Answer{.Body = Tracking::IconSamples::Png()});
  // Raises the cancel between the fetch and the save, a point that cannot be hit reliably from
  // outside.
  after_fetch_ = [this] { cancel_.first.Set(true); };
  EXPECT_EQ(Outcome(Download(kNewIcon)), "Cancelled Icon download cancelled before save.");
  // Even the folder is missing, so the cancel was noticed before anything was prepared on disk.
  EXPECT_FALSE(fs::exists(rig_.Cache() / "loot-icons"));
  // Still cancelled: the key's lock or the request sees it first, whichever the race picks.
  EXPECT_TRUE(Outcome(Download(kNewIcon)).starts_with("Cancelled "));
  cancel_.first.Set(false);
  // The hook would raise the cancel again after the next fetch, so it has to go together with the
  // flag.
  after_fetch_ = nullptr;
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");  // Tried again at once.
  // One request from the first attempt and one from the last. The attempt made while the cancel
  // stood added none.
  EXPECT_EQ(Asked(kNewIcon.Url), 2u);
}

// The cases fail at different stages: the size in the image header, the content against the type,
// and the response limit. The first is a bare header with a width of 8193, refused although the
// height is 1; the last body is one byte over kMaxSourceBytes.
TEST_F(ItemIconsTest, BadImagesAreRefusedAndNothingIsSaved) {
  const struct {
    std::string Body;
    std::string_view Outcome;
  } cases[] = {
      {Tracking::IconSamples::PngHeader(8'193, 1), "MarketData Invalid or oversized icon image."},
      {"not an image", "MarketData Icon contents do not match its type."},
      {std::string(kMaxSourceBytes + 1, 'x'), "HttpLimit Source response exceeds its size limit."},
  };
  int index = 0;
  for (const auto& test : cases) {
    // Each case gets a path of its own, from bad-0 to bad-2. With a shared key the remembered
    // failure of one case would answer the next.
    const IconSource source = *IconKeys::TryResolveIconPath("other/bad-" + std::to_string(index++) + ".png");
    rig_.Server().Script(source.Url, Answer{.Body = test.Body});
    EXPECT_EQ(Outcome(Download(source)), test.Outcome);
  }
  EXPECT_FALSE(fs::exists(rig_.Cache() / "loot-icons"));
}

TEST_F(ItemIconsTest, ACancelDuringAHeldRequestEndsItUnremembered) {
  rig_.Server().Script(kNewIcon.Url, Answer{.Body = Tracking::IconSamples::Png(), .HoldHead = true});
  auto outcome = std::make_shared<std::string>();
  DownloadServices services = Services();
  // Everything goes in by value as parameters, so the coroutine depends on neither the temporary
  // closure nor the locals of the test.
  auto task = rig_.Runtime().Spawn([](IconOwner owner, fs::path cache, IconSource source, DownloadServices services,
                                      std::shared_ptr<std::string> out) -> Platform::Runtime::Task<void> {
    const Logic::Expected<void> result = co_await DownloadHostedIcons(owner, cache, source, std::move(services));
    *out = Outcome(result);
  }(owner_, rig_.Cache(), kNewIcon, std::move(services), outcome));
  ASSERT_TRUE(rig_.Server().WaitForHeld(1));
  cancel_.first.Set(true);
  // Joined while the server still holds the response, so the task can end only because the cancel
  // breaks off the waiting request.
  task.BlockingJoin();
  rig_.Server().Release();
  EXPECT_TRUE(outcome->starts_with("Cancelled ")) << *outcome;
  cancel_.first.Set(false);
  // Scripted again without the hold, or the retry would wait for a Release that has already been
  // given.
  rig_.Server().Script(kNewIcon.Url, Answer{.Body = Tracking::IconSamples::Png()});
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");  // Not remembered: tried again at once.
}

// Waits for one held request, since the second task must wait on the key and never reach the
// server. Both end with "ok" from that single download.
TEST_F(ItemIconsTest, TwoRequestsForOneKeyMakeOneDownload) {
  rig_.Server().Script(kNewIcon.Url, Answer{.Body = Tracking::IconSamples::Png(), .HoldHead = true});
  EXPECT_EQ(DownloadTogether({kNewIcon, kNewIcon}, 1), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(Asked(kNewIcon.Url), 1u);
}

// Five different keys, so the lock per key plays no part and the permits alone limit the number of
// running downloads.
TEST_F(ItemIconsTest, FourDownloadsRunAtOnce) {
  std::vector<IconSource> sources;
  for (int i = 0; i < 5; ++i) {
    sources.push_back(*IconKeys::TryResolveIconPath("other/icon-" + std::to_string(i) + ".png"));
    rig_.Server().Script(sources.back().Url, Answer{.Body = Tracking::IconSamples::Png(), .HoldHead = true});
  }
  EXPECT_EQ(DownloadTogether(sources, 4), std::vector<std::string>(5, "ok"));
  EXPECT_EQ(held_requests_, 4u);  // The fifth waited for a permit.
  EXPECT_EQ(permits_left_, 0u);
  // The fifth request arrives after Release, once a finished download has given its permit back.
  EXPECT_EQ(rig_.Server().Requests().size(), 5u);
}

// The index entry carries the size and SHA-256 of the very bytes served below it, so both must be
// computed from `png`. That every request went to the resource host shows that the icon's own
// address was not tried once the mirror had delivered.
TEST_F(ItemIconsTest, TheMirrorComesFirst) {
  const std::string png = Tracking::IconSamples::Png(2, 2);
  rig_.Server().Script(ResourceUrl("/Dravel/Icons/Index.json"),
                       Answer{.Body = R"({"Version":1,"Icons":{")" + kNewIcon.Key + R"(":{"Url":"/Dravel/Icons/)" +
                                      kNewIcon.Key + R"(","Size":)" + std::to_string(png.size()) + R"(,"Sha256":")" +
                                      Platform::Sha256::Sha256Hex(png) + R"("}}})"});
  rig_.Server().Script(ResourceUrl("/Dravel/Icons/" + kNewIcon.Key), Answer{.Body = png});
  // The starting owner has no provider and so no mirror to ask.
  owner_ = NewIconOwner(rig_.Updater());
  EXPECT_EQ(Outcome(Download(kNewIcon)), "ok");
  EXPECT_EQ(Cached(kNewIcon.Key), png);
  for (const auto& request : rig_.Server().Requests())
    EXPECT_TRUE(request.Url.starts_with(Tracking::HostSettings::ResourceHostBase())) << request.Url;
}

// Reading takes a script block with a quoted JSON-LD type whose url is the item's own, then the
// image below /items/new_icon/ on the item database. Relative and full addresses are both
// accepted, as are single and double quotes.
TEST(ItemIconPageTest, ReadsTheImageOfTheItemsOwnBlock) {
  const std::string base(Tracking::HostSettings::ItemDatabaseBase());
  // Faults differ in reach. A block with broken JSON is passed over and the next one is read, and
  // a block without a closing tag is read to the end of the page. A single byte that is not UTF-8,
  // or one byte over kMaxItemPageBytes, refuses the whole page. "/items/new_icon/" passes the
  // folder check and then fails for want of an extension.
  const struct {
    std::string Page;
    std::string_view Outcome;
  } cases[] = {
      {ItemPage("/us/item/7/", "/items/new_icon/a/7.webp"), "new_icon/a/7.webp"},
      {ItemPage(base + "/us/item/7/", base + "/items/new_icon/a/7.png", "'application/ld+json'"), "new_icon/a/7.png"},
      {ItemPage("/us/item/8/", "/items/new_icon/a/7.webp"), "No matching item icon in Quillmere metadata."},
      {ItemPage("/us/item/7/", "/items/new_icon/a/7.webp", "application/ld+json"),
       "No matching item icon in Quillmere metadata."},
      {ItemPage("/us/item/7/", "/items/new_icon/"), "Unsupported icon extension."},
      {ItemPage("/us/item/7/", "/items/other/a.png"), "No matching item icon in Quillmere metadata."},
      {ItemPage("/us/item/7/", "https://elsewhere.invalid/items/new_icon/a.png"),
       "No matching item icon in Quillmere metadata."},
      {"<script type=\"application/ld+json\">{broken</script>" + ItemPage("/us/item/7/", "/items/new_icon/b.png"),
       "new_icon/b.png"},
      {"<script type=\"application/ld+json\">{\"url\":\"/us/item/7/\",\"image\":\"/items/new_icon/c.png\"}",
       "new_icon/c.png"},
      {"\xff" + ItemPage("/us/item/7/", "/items/new_icon/a.png"), "Invalid item metadata encoding."},
      {std::string(kMaxItemPageBytes + 1, ' '), "Item metadata exceeds its byte limit."},
      {"", "No matching item icon in Quillmere metadata."},
  };
  for (const auto& test : cases) {
    const auto path = ParseItemIconPage(test.Page, 7);
    // Prints at most 200 characters, because one page is as long as the byte limit.
    EXPECT_EQ(path ? *path : path.error().Message, test.Outcome) << test.Page.substr(0, 200);
  }
}

}  // namespace
}  // namespace Desktop::ItemIcons
