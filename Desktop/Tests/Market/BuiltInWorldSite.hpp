#pragma once
// BuiltInWorldSite: what every configured host answers, built from the sample
// world built into the program, for the local source server: the resource
// host's manifest, icon index and hosted files (the runtime resources and
// every region's price snapshots), the grind-tracker service's regional
// prices, the item database's item pages and the icon images. Built once,
// read-only then (any thread). Test code only.
//
//   LocalSourceServer server;
//   server.ServeBuiltInWorld();  // see LocalSourceServer.hpp

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/EmbeddedFiles.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"
#include "Tracking/Source/Json/Json.hpp"

namespace Desktop::BuiltInWorldSite {

using LocalSourceServer::Answer;

// A 1x1 transparent PNG.
inline constexpr std::string_view kIconPng{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
    "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01"
    "\x7a\x5e\xab\x3f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68};

// The item's page on the item database, as the program asks for it.
inline std::string ItemPageUrl(std::uint32_t id) {
  return Tracking::IconKeys::ResolveIconPath(Tracking::IconKeys::ItemIconPath(id))->Url;
}

// An item page whose JSON-LD block names the item.
inline std::string ItemPage(std::uint32_t id, std::string_view name) {
  Tracking::Json::Object block;
  block.Set("@type", "Product");
  block.Set("url", "/us/item/" + std::to_string(id) + "/");
  block.Set("name", name);
  return "<!doctype html><html><head><title>Item</title><script type=\"application/ld+json\">" +
         Tracking::Json::WriteText(Tracking::Json::Value(std::move(block))) + "</script></head><body></body></html>";
}

class BuiltInWorldSite {
 public:
  BuiltInWorldSite() {
    manifest_.SchemaVersion = 1;
    manifest_.PublishedAt = "2025-07-01T00:00:00+00:00";
    manifest_.ResourceCompatibility = Tracking::ResourceCache::kSupportedCompatibility;
    Host("reference.qxdata", "Resources", "reference.qxdata", manifest_.Resources);
    Host("signature.sigx", "Resources", "signature.sigx", manifest_.Resources);
    for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
      const std::string file = std::string(region) + ".qxdata";
      Host("market-data/" + file, "Snapshots", file, manifest_.MarketSnapshots, region);
      Host("buff-market/" + file, "Snapshots", file, manifest_.BuffMarketSnapshots, region);
      AddPricePage(region);
    }
    const std::string manifest = Tracking::ResourceDocuments::ManifestText(manifest_);
    answers_[ResourceUrl("/Dravel/Manifest.json")] =
        Json(manifest, "\"" + Platform::Sha256::Sha256Hex(manifest).substr(0, 16) + "\"");
    answers_[ResourceUrl("/Dravel/Icons/Index.json")] = Json(R"({"Version":1,"Icons":{}})", "\"index-1\"");
    for (const auto& [id, item] : Tracking::Catalogue::LoadReferenceCatalogue(std::nullopt, "NA").Items)
      item_names_[id] = item.Name;
  }

  const Tracking::ResourceDocuments::Manifest& Manifest() const { return manifest_; }
  // The names the item pages give, by item id.
  const std::map<std::uint32_t, std::string>& ItemNames() const { return item_names_; }

  // The answer for an absolute URL, or nothing.
  std::optional<Answer> AnswerFor(std::string_view url) const {
    if (const auto found = answers_.find(std::string(url)); found != answers_.end()) return found->second;
    if (auto page = ItemPageAnswer(url)) return page;
    const bool icon = url.starts_with(std::string(Tracking::HostSettings::IconHostBase()) + "/img/") ||
                      url.starts_with(std::string(Tracking::HostSettings::ItemDatabaseBase()) + "/items/");
    if (icon && url.ends_with(".png"))
      return Answer{.Headers = {{"Content-Type", "image/png"}}, .Body = std::string(kIconPng)};
    return std::nullopt;
  }

 private:
  static std::string ResourceUrl(std::string_view path) {
    return std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(path);
  }
  static Answer Json(std::string body, std::string tag) {
    return Answer{.Headers = {{"Content-Type", "application/json"}, {"ETag", std::move(tag)}}, .Body = std::move(body)};
  }

  // One built-in file at its content-addressed path, listed under `key`.
  void Host(std::string_view name, std::string_view group, const std::string& file_name,
            Tracking::ResourceDocuments::FileMap& listed, std::string_view key = {}) {
    const auto bytes = Platform::EmbeddedFiles::FindEmbeddedFile(Tracking::BuiltInWorld::BuiltInWorldFiles(), name);
    if (!bytes) TestCertificates::Abort("a built-in world file is missing");
    Tracking::ResourceDocuments::FileEntry entry{.Size = bytes->size(), .Sha256 = Platform::Sha256::Sha256Hex(*bytes)};
    entry.Url = "/Dravel/" + std::string(group) + "/" + entry.Sha256 + "/" + file_name;
    answers_[ResourceUrl(entry.Url)] = Answer{.Body = std::string(*bytes)};
    listed[key.empty() ? std::string(name) : std::string(key)] = std::move(entry);
  }

  // The grind-tracker answer that reads back as the region's built-in snapshot.
  void AddPricePage(std::string_view region) {
    namespace Json = Tracking::Json;
    const auto bytes = Tracking::EmbeddedSnapshots::EmbeddedSnapshotBytes(region);
    if (!bytes) TestCertificates::Abort("a built-in snapshot is missing");
    const auto document = Tracking::EmbeddedSnapshots::ReadEmbeddedGzipJson(
        bytes->Market, Tracking::EmbeddedSnapshots::kMaxExpandedMarketBytes);
    if (!document) TestCertificates::Abort("a built-in snapshot cannot be read");
    const auto snapshot = Tracking::MarketData::ReadRegionalCandidate(*document, region);
    if (!snapshot) TestCertificates::Abort("a built-in snapshot is not valid");
    Json::Object drops;
    for (const auto& [key, item] : snapshot->Items) {
      Json::Object drop;
      drop.Set("main_key", item.ItemId);
      drop.Set("sub_key", item.SubKey);
      const bool fits = item.SourcePrice >= INT64_MIN && item.SourcePrice <= INT64_MAX;
      drop.Set("price", fits ? Json::Value(static_cast<std::int64_t>(item.SourcePrice)) : Json::Value(item.Price));
      drop.Set("name", item.Name);
      drop.Set("tax", static_cast<std::uint64_t>(item.TaxRule));
      drop.Set("grade", item.Grade ? Json::Value(static_cast<unsigned>(*item.Grade)) : Json::Value());
      drop.Set("img", item.IconPath);
      drop.Set("trash", item.Trash);
      drop.Set("rare", item.Rare);
      drops.Set(key, std::move(drop));
    }
    Json::Object page;
    page.Set("drops", std::move(drops));
    answers_[*Tracking::PriceServices::BuildGrindTrackerUrl(region)] = Answer{
        .Headers = {{"Content-Type", "application/json"}}, .Body = Json::WriteText(Json::Value(std::move(page)))};
  }

  std::optional<Answer> ItemPageAnswer(std::string_view url) const {
    const std::string prefix = std::string(Tracking::HostSettings::ItemDatabaseBase()) + "/us/item/";
    if (!url.starts_with(prefix) || !url.ends_with('/')) return std::nullopt;
    const std::string_view digits = url.substr(prefix.size(), url.size() - prefix.size() - 1);
    std::uint32_t id = 0;
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return std::nullopt;
    const auto name = item_names_.find(id);
    if (name == item_names_.end()) return std::nullopt;
    return Answer{.Headers = {{"Content-Type", "text/html"}}, .Body = ItemPage(id, name->second)};
  }

  Tracking::ResourceDocuments::Manifest manifest_;
  std::map<std::string, Answer> answers_;
  std::map<std::uint32_t, std::string> item_names_;
};

// The consumable quotes both price services give for `region`, as a real
// service answers: the region's built-in consumable snapshot.
inline std::map<std::uint32_t, Tracking::PriceRecords::BuffQuote> BuiltInConsumableQuotes(std::string_view region) {
  auto snapshot = Tracking::EmbeddedSnapshots::ReadEmbeddedBuffSnapshot(region);
  if (!snapshot) TestCertificates::Abort("a built-in consumable snapshot cannot be read");
  return std::move(snapshot->Items);
}

// The item service's records for the ids of one request (its "&id=" or its
// JSON array): those the snapshot quotes, in the order asked.
inline std::string ItemServiceRecords(const std::map<std::uint32_t, Tracking::PriceRecords::BuffQuote>& quotes,
                                      const LocalSourceServer::SeenRequest& request) {
  std::vector<std::uint32_t> ids;
  const std::string_view asked = request.Method == "GET" ? std::string_view(request.Url).substr(request.Url.rfind('='))
                                                         : std::string_view(request.Body);
  std::uint32_t id = 0;
  bool digits = false;
  for (const char c : asked) {
    if (c >= '0' && c <= '9') {
      id = id * 10 + static_cast<std::uint32_t>(c - '0');
      digits = true;
    } else if (digits) {
      ids.push_back(std::exchange(id, 0));
      digits = false;
    }
  }
  if (digits) ids.push_back(id);
  Tracking::Json::Array records;
  for (const std::uint32_t asked_id : ids) {
    const auto quote = quotes.find(asked_id);
    if (quote == quotes.end()) continue;
    Tracking::Json::Object record;
    record.Set("id", asked_id);
    record.Set("sid", 0u);
    record.Set("basePrice", quote->second.Price);
    record.Set("name", quote->second.Name);
    records.emplace_back(std::move(record));
  }
  return Tracking::Json::WriteText(Tracking::Json::Value(std::move(records)));
}

// Makes both price services answer every region's consumable requests from
// the built-in consumable snapshots: the planner lists every quote, the item
// service the quoted ones of the ids asked for.
inline void ServeBuiltInConsumables(LocalSourceServer::LocalSourceServer& server) {
  for (std::string_view region : Logic::MarketRegions::kMarketRegions) {
    auto quotes = std::make_shared<const std::map<std::uint32_t, Tracking::PriceRecords::BuffQuote>>(
        BuiltInConsumableQuotes(region));
    Tracking::Json::Object planner;
    for (const auto& [id, quote] : *quotes) {
      Tracking::Json::Object record;
      record.Set("main_key", id);
      record.Set("price", quote.Price);
      record.Set("name", quote.Name);
      planner.Set(std::to_string(id), std::move(record));
    }
    server.Script(*Tracking::PriceServices::BuildConsumablesUrl(region),
                  Answer{.Headers = {{"Content-Type", "application/json"}},
                         .Body = Tracking::Json::WriteText(Tracking::Json::Value(std::move(planner)))});
    const std::string items = *Tracking::PriceServices::BuildMarketItemUrl(region);
    const LocalSourceServer::Responder responder = [quotes](const LocalSourceServer::SeenRequest& request) {
      return Answer{.Headers = {{"Content-Type", "application/json"}}, .Body = ItemServiceRecords(*quotes, request)};
    };
    server.ScriptBy(items, responder);
    for (const auto& [id, quote] : *quotes) server.ScriptBy(items + "&id=" + std::to_string(id), responder);
  }
}

// Makes the server answer every unscripted request from the built-in world.
inline void ServeBuiltInWorld(LocalSourceServer::LocalSourceServer& server) {
  auto site = std::make_shared<const BuiltInWorldSite>();
  server.SetFallback([site](std::string_view url) { return site->AnswerFor(url); });
}

}  // namespace Desktop::BuiltInWorldSite
