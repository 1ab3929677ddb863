// BuiltInWorldSiteTests: what the local server answers from the built-in world
// reads back through the program's own client and checks: the manifest and
// every file it lists, a regional price page, an item page and an icon.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Tests/Market/BuiltInWorldSite.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Catalogue/GrindTracker.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"

namespace Desktop::BuiltInWorldSite {
namespace {

using namespace std::chrono_literals;

class BuiltInWorldSiteTest : public ::testing::Test {
 protected:
  BuiltInWorldSiteTest() { ServeBuiltInWorld(server_); }

  Logic::Expected<std::string> Fetch(std::string url, std::uint64_t limit) {
    auto watch = Platform::Channels::MakeWatch<bool>(false);
    MarketHttp::SourceRequest request{.Url = std::move(url), .Timeout = 30s, .ByteLimit = limit};
    return runtime_.BlockOn(MarketHttp::FetchSource(client_, std::move(request), watch.second));
  }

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
  for (const auto* files : {&manifest->Resources, &manifest->MarketSnapshots, &manifest->BuffMarketSnapshots}) {
    for (const auto& [name, entry] : *files) {
      auto file = MarketHttp::ResolveHostedResourceUrl(entry.Url, entry.Size, std::nullopt);
      ASSERT_TRUE(file) << entry.Url;
      const auto bytes = Fetch(file->Url, file->ByteLimit);
      ASSERT_TRUE(bytes) << entry.Url << ": " << bytes.error().Message;
      EXPECT_TRUE(Tracking::ResourceCache::VerifyHostedFile(entry, *bytes)) << entry.Url;
    }
  }
  const auto index = Fetch(std::string(Tracking::HostSettings::ResourceHostBase()) + "/Dravel/Icons/Index.json", 4'096);
  ASSERT_TRUE(index);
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
  ASSERT_FALSE(site.ItemNames().empty());
  const auto& [id, name] = *site.ItemNames().begin();
  const auto item = Fetch(ItemPageUrl(id), 2'097'152);
  ASSERT_TRUE(item) << item.error().Message;
  EXPECT_EQ(Tracking::ItemNames::ParseItemNamePage(*item, id), Logic::Expected<std::string>(name));
  EXPECT_EQ(Fetch(ItemPageUrl(4'000'000'000u), 2'097'152).error().Message, "Source returned HTTP 404.");

  const auto icon = Tracking::IconKeys::ResolveIconPath("new_icon/03_etc/00012345.png");
  ASSERT_TRUE(icon);
  const auto png = Fetch(icon->Url, Tracking::ResourceCache::kMaxIconBytes);
  ASSERT_TRUE(png) << png.error().Message;
  EXPECT_EQ(*png, kIconPng);
}

}  // namespace
}  // namespace Desktop::BuiltInWorldSite
