// BuiltInWorldSiteTests: what the local server answers from the built-in world
// reads back through the program's own client and checks: the manifest and
// every file it lists, a regional price page, an item page and an icon, and
// the consumable quotes of both price services.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/ConsumableRefresh.hpp"
#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/GrindTracker.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"

namespace Desktop::BuiltInWorldSite {
namespace {

using namespace std::chrono_literals;

// Reads served bytes back with the same client and parsers the program uses. The constructor
// scripts the server before a test body runs, Fetch drives one request to its end on the runtime,
// and the test hands the bytes to the matching parser or validator. The expected values come from
// the built-in world itself, so the checks rest on the server's answers agreeing with that data.
class BuiltInWorldSiteTest : public ::testing::Test {
 protected:
  BuiltInWorldSiteTest() { ServeBuiltInWorld(server_); }

  // Blocks the test until the request has ended, so a failure comes back as the error of the
  // result rather than through a callback. The cancel value is false and is not changed during the
  // call, so only the 30 second timeout or the byte limit can cut a request short.
  Logic::Expected<std::string> Fetch(std::string url, std::uint64_t limit) {
    auto watch = Platform::Channels::MakeWatch<bool>(false);
    MarketHttp::SourceRequest request{.Url = std::move(url), .Timeout = 30s, .ByteLimit = limit};
    return runtime_.BlockOn(MarketHttp::FetchSource(client_, std::move(request), watch.second));
  }

  // The server comes before the client because members are initialised in declaration order and
  // MakeTestClient takes server_. Destruction runs the other way, so the client and the runtime
  // are gone before the server.
  LocalSourceServer::LocalSourceServer server_;
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  MarketHttp::MetadataHttpClient client_ = LocalSourceServer::MakeTestClient(server_);
};

TEST_F(BuiltInWorldSiteTest, TheManifestAndEveryFileItListsPassTheirChecks) {
  auto request = MarketHttp::ResolveHostedResourceUrl("/Dravel/Manifest.json",
                                                      Tracking::ResourceCache::kMaxManifestBytes, std::nullopt);
  ASSERT_TRUE(request);
  const auto manifest_bytes = Fetch(request->Url, request->ByteLimit);
  ASSERT_TRUE(manifest_bytes) << manifest_bytes.error().Message;
  const auto manifest = Tracking::ResourceCache::ValidateHostedManifest(*manifest_bytes);
  ASSERT_TRUE(manifest) << manifest.error().Message;
  EXPECT_EQ(manifest->MarketSnapshots.size(), 9u);
  EXPECT_EQ(manifest->BuffMarketSnapshots.size(), 9u);
  // The braced list needs one pointer type for its elements, so the three collections must keep
  // the same type. Pointers also spare copying them.
  for (const auto* files : {&manifest->Resources, &manifest->MarketSnapshots, &manifest->BuffMarketSnapshots}) {
    for (const auto& [name, entry] : *files) {
      // The size listed in the entry is passed as the limit, so each download is bounded by what
      // the manifest says of that file.
      auto file = MarketHttp::ResolveHostedResourceUrl(entry.Url, entry.Size, std::nullopt);
      ASSERT_TRUE(file) << entry.Url;
      const auto bytes = Fetch(file->Url, file->ByteLimit);
      ASSERT_TRUE(bytes) << entry.Url << ": " << bytes.error().Message;
      EXPECT_TRUE(Tracking::ResourceCache::VerifyHostedFile(entry, *bytes)) << entry.Url;
    }
  }
  const auto index = Fetch(std::string(Tracking::HostSettings::ResourceHostBase()) + "/Dravel/Icons/Index.json", 4'096);
  ASSERT_TRUE(index);
  // The comparison is of exact text, so even a changed space in the served index fails it. The
  // expected index lists no icons.
  EXPECT_EQ(*index, R"({"Version":1,"Icons":{}})");
}

TEST_F(BuiltInWorldSiteTest, PricePagesItemPagesAndIconsReadBack) {
  const auto url = Tracking::PriceServices::BuildGrindTrackerUrl("EU");
  ASSERT_TRUE(url);
  const auto page = Fetch(*url, Tracking::GrindTracker::kMaxResponseBytes);
  ASSERT_TRUE(page) << page.error().Message;
  const auto prices = Tracking::GrindTracker::ParseGrindTrackerLoot(*page, "EU", *url, "2025-07-01T00:00:00+00:00");
  ASSERT_TRUE(prices) << prices.error().Message;
  EXPECT_GE(prices->Items.size(), 100u);

  const BuiltInWorldSite site;
  // The next line dereferences begin(), which is undefined for an empty container, so the test has
  // to stop here if there are no names.
  ASSERT_FALSE(site.ItemNames().empty());
  const auto& [id, name] = *site.ItemNames().begin();
  const auto item = Fetch(ItemPageUrl(id), 2'097'152);
  ASSERT_TRUE(item) << item.error().Message;
  // Comparing the whole result, not its value, makes a parse error show up as an ordinary
  // mismatch.
  EXPECT_EQ(Tracking::ItemNames::ParseItemNamePage(*item, id), Logic::Expected<std::string>(name));
  // The id still fits in 32 bits, whose largest value is 4,294,967,295, so the request is well
  // formed and only the page is absent.
  EXPECT_EQ(Fetch(ItemPageUrl(4'000'000'000u), 2'097'152).error().Message, "Source returned HTTP 404.");

  const auto icon = Tracking::IconKeys::ResolveIconPath("new_icon/03_etc/00012345.png");
  ASSERT_TRUE(icon);
  const auto png = Fetch(icon->Url, Tracking::ResourceCache::kMaxIconBytes);
  ASSERT_TRUE(png) << png.error().Message;
  EXPECT_EQ(*png, kIconPng);
}

// The planner quotes every consumable of the snapshot; the item service the
// quoted ones among those asked for, by POST or by GET, and nothing else.
TEST_F(BuiltInWorldSiteTest, ConsumableQuotesReadBackFromBothServices) {
  // The constructor does not script these answers, so they must be added before the first
  // consumable request.
  ServeBuiltInConsumables(server_);
  const auto quotes = BuiltInConsumableQuotes("EU");
  // Both the first and the second quote are used below, and std::next(begin()) can be dereferenced
  // only with two or more.
  ASSERT_GE(quotes.size(), 2u);
  std::vector<Tracking::ConsumablePrices::ConsumableDescriptor> descriptors;
  for (const auto& [id, quote] : quotes) descriptors.push_back({.ItemId = id, .Name = quote.Name});
  const std::string at = "2025-07-01T00:00:00+00:00";
  using Tracking::ConsumablePrices::ResponseMode;
  // Dereferences the result without a check, so assert success before calling it. It keeps the
  // order of the quotes, so the comparisons below test order as well as content.
  const auto ids_of = [](const Logic::Expected<std::vector<Tracking::PriceRecords::BuffQuote>>& read) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> prices;
    for (const auto& quote : *read) prices.emplace_back(quote.ItemId, quote.Price);
    return prices;
  };
  std::vector<std::pair<std::uint32_t, std::uint64_t>> all;
  for (const auto& [id, quote] : quotes) all.emplace_back(id, quote.Price);

  const auto planner = Fetch(*Tracking::PriceServices::BuildConsumablesUrl("EU"), 524'288);
  ASSERT_TRUE(planner) << planner.error().Message;
  const auto planned = Tracking::ConsumablePrices::ParseConsumableQuotes(*planner, descriptors, "EU", at, ResponseMode::Planner);
  ASSERT_TRUE(planned) << planned.error().Message;
  EXPECT_EQ(ids_of(planned), all);

  const std::uint32_t first = quotes.begin()->first;
  const std::uint32_t second = std::next(quotes.begin())->first;
  const std::uint32_t unknown = 4'000'000'000u;
  // The ids run against the order of the quotes, with the unknown one in the middle. The expected
  // answer is second, then first: the order asked for is kept and the unknown id is left out
  // without an error.
  const auto batch = MarketRefresh::ValidateConsumableBatch("EU", std::vector<std::uint32_t>{second, unknown, first});
  ASSERT_TRUE(batch);
  auto watch = Platform::Channels::MakeWatch<bool>(false);
  // Fetch builds its request from a URL and a limit alone and would lose the JSON body, so the
  // batch goes to FetchSource directly.
  const auto posted = runtime_.BlockOn(MarketHttp::FetchSource(client_, *batch, watch.second));
  ASSERT_TRUE(posted) << posted.error().Message;
  const auto items = Tracking::ConsumablePrices::ParseConsumableQuotes(*posted, descriptors, "EU", at,
                                                                        ResponseMode::RegionalRecords);
  ASSERT_TRUE(items) << items.error().Message;
  EXPECT_EQ(ids_of(items), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                               {second, quotes.at(second).Price}, {first, quotes.at(first).Price}}));

  const auto single = MarketRefresh::ValidateConsumableBatch("EU", std::vector<std::uint32_t>{first});
  ASSERT_TRUE(single);
  // A batch of one carries its id in the URL and has no body, so Fetch is enough here.
  const auto got = Fetch(single->Url, 524'288);
  ASSERT_TRUE(got) << got.error().Message;
  // The descriptors still name every consumable, so a single quote in the result shows that the
  // server answered for the one id only.
  const auto one = Tracking::ConsumablePrices::ParseConsumableQuotes(*got, descriptors, "EU", at,
                                                                      ResponseMode::RegionalRecords);
  ASSERT_TRUE(one) << one.error().Message;
  EXPECT_EQ(ids_of(one), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{first, quotes.at(first).Price}}));
}

}  // namespace
}  // namespace Desktop::BuiltInWorldSite
