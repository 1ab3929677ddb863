// ReferenceBundleTests: the built-in bundle and the reader's rules.

#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <map>

namespace Tracking::ReferenceBundle {
namespace {

using PriceFixtures::ParseJson;

// Results go straight into the reader under test, so only the expanded text matters. A run of
// equal characters shrinks far enough that an oversized text can still arrive as a small file.
std::string Gzip(std::string_view text) { return *Platform::Gzip::GzipCompress(text, Platform::Gzip::GzipLevel::Fastest); }

// A bundle of the six documents, each replaceable.
std::string Bundle(std::map<std::string, std::string> overrides = {}, std::string_view version = "1") {
  // The smallest content with which a bundle still parses. A test that replaces one path therefore
  // sees the effect of that document alone.
  std::map<std::string, std::string> documents = {
      {"catalogue/items.json", "[]"},          {"catalogue/gathering-items.json", "{}"},
      {"runtime/item-tooltips.json", "{}"},    {"runtime/grind-spots.json", "[]"},
      {"runtime/gathering-spots.json", "[]"},  {"runtime/buffs.json", R"({"entries":[]})"}};
  // A path outside these six would be added as a further document, not rejected.
  for (auto& [path, text] : overrides) documents[path] = text;
  std::string files = "{";
  for (const auto& [path, text] : documents) {
    // Leaves the path out altogether, which differs from a document that is present but empty.
    if (text == "<absent>") continue;
    // The text starts as a single brace, so a length above 1 means an entry has been written.
    // Counting loop turns would put a comma first if the first document were absent.
    if (files.size() > 1) files += ",";
    // Each document is stored as a JSON string holding JSON text, so {} becomes "{}" in quotes.
    // The mark <raw> is five characters long; after it the text goes in unquoted, which makes the
    // entry an object where the reader wants a string.
    files += "\"" + path + "\":" + (text.starts_with("<raw>") ? text.substr(5) : Json::WriteText(Json::Value(text)));
  }
  files += "}";
  // The version is spliced in without quotes, so a caller can supply a number, a quoted string or
  // 1.0 and test each form.
  return Gzip(R"({"version":)" + std::string(version) + R"(,"files":)" + files + "}");
}

// Reduces a parse to one text for comparison: "ok" on success, otherwise the message of the error.
std::string Message(std::string_view bytes) { return PriceFixtures::Message(ParseReferenceBundle(bytes)); }

TEST(ReferenceBundleTest, BuiltInBundleLoadsEverythingItHolds) {
  const auto bytes = RuntimeResources::OpenBundledRuntimeResource(RuntimeResources::kReferenceFileName);
  ASSERT_TRUE(bytes);
  const auto catalogue = ParseReferenceBundle(*bytes);
  ASSERT_TRUE(catalogue) << catalogue.error().Message;
  EXPECT_EQ(catalogue->Status, "Reference data loaded; regional refresh is available.");

  // Every record the generator wrote is in the catalogue: nothing was skipped.
  const Json::Value outer = ParseJson(*Platform::Gzip::GunzipLimited(*bytes, kMaxBundleBytes));
  // This reference points into outer, so outer has to stay a named local for as long as files is
  // used.
  const Json::Object& files = *outer.Find("files")->AsObject();
  const Json::Value items = *ReadBundleEntry(files, "catalogue/items.json");
  for (const Json::Value& item : *items.AsArray()) {
    const auto id = static_cast<std::uint32_t>(*item.Find("sourceItemId")->AsUnsigned());
    ASSERT_TRUE(catalogue->Items.contains(id)) << id;
    // Gathering items may replace a name, as ItemCandidatesAndGatheringItems shows, so this also
    // requires that no built-in gathering entry renames an item.
    EXPECT_EQ(catalogue->Items.at(id).Name, *item.Find("name")->AsString());
  }
  // Together with the loop above, equal sizes mean that no source id occurs twice and that the
  // gathering document adds no id of its own.
  EXPECT_EQ(catalogue->Items.size(), items.AsArray()->size());
  EXPECT_EQ(catalogue->Tooltips.size(), ReadBundleEntry(files, "runtime/item-tooltips.json")->AsObject()->size());
  const auto grinding = *ReadBundleEntry(files, "runtime/grind-spots.json");
  const auto gathering = *ReadBundleEntry(files, "runtime/gathering-spots.json");
  // Both spot documents end up in the one Spots list, so their lengths add up.
  ASSERT_EQ(catalogue->Spots.size(), grinding.AsArray()->size() + gathering.AsArray()->size());
  // The size comparisons would also hold for empty documents; this floor catches a bundle
  // generated with hardly any grind spots.
  EXPECT_GE(grinding.AsArray()->size(), 20u);
  std::set<std::string> damage_types;
  for (const auto& spot : catalogue->Spots) {
    // The optional is read unchecked, so each grinding spot in the built-in bundle must carry a
    // damage type. Gathering spots are not asked for one.
    if (spot.Activity == "grinding") damage_types.insert(*spot.MonsterDamageType);
    EXPECT_TRUE(spot.IconKey) << spot.Id;
  }
  // Equality works both ways: a type that no spot uses fails the test, and so does a spelling
  // outside this list.
  EXPECT_EQ(damage_types, (std::set<std::string>{"frontier", "sylvan", "human", "demiHuman", "monster"}));
  const auto buffs = *ReadBundleEntry(files, "runtime/buffs.json");
  EXPECT_EQ(catalogue->Buffs.size(), buffs.Find("entries")->AsArray()->size());
  std::set<std::string> ids;
  for (const auto& buff : catalogue->Buffs) ids.insert(buff.Id);
  for (const char* id : {"event-hot-time-50", "event-hot-time-100", "velsorn-46", "velsorn-30", "velsorn-36",
                         "velsorn-37", "velsorn-38"})
    EXPECT_TRUE(ids.contains(id)) << id;
  bool has_trash = false;
  for (const auto& [id, tooltip] : catalogue->Tooltips) has_trash = has_trash || tooltip.Kind == 17;
  EXPECT_TRUE(has_trash);
}

TEST(ReferenceBundleTest, RefusesBrokenBundlesWithTheirMessages) {
  // The first row is neither gzip nor within the limit, yet gets the limit's message, so size is
  // judged before decompression. The third is small when compressed and fails only once expanded.
  // Ids must be unique within a document and across the two spot documents, and may have 128
  // characters but not 129. Items given as an object are accepted, whereas spots given as an
  // object are refused.
  const struct {
    // Owns its text because the rows build their bytes at run time; the expected messages are
    // literals, so a view is enough for them.
    std::string Bytes;
    std::string_view Message;
  } cases[] = {
      {std::string(kMaxBundleBytes + 1, 'x'), "Reference bundle exceeds limit."},
      {"not gzip", "Invalid compressed reference bundle."},
      {Gzip(std::string(kMaxBundleBytes + 1, ' ')), "Expanded reference bundle exceeds limit."},
      {Gzip("{"), "Invalid reference JSON."},
      {Bundle({}, "2"), "Unsupported reference version."},
      {Bundle({}, "\"1\""), "Unsupported reference version."},
      {Bundle({}, "1.0"), "Unsupported reference version."},
      {Gzip(R"({"files":{}})"), "Unsupported reference version."},
      {Gzip(R"({"version":1,"files":[]})"), "Missing reference entries."},
      {Bundle({{"runtime/buffs.json", "<absent>"}}), "Missing runtime reference entry."},
      {Bundle({{"runtime/buffs.json", R"(<raw>{"entries":[]})"}}), "Missing runtime reference entry."},
      {Bundle({{"runtime/buffs.json", "{"}}), "Invalid runtime reference entry."},
      {Bundle({{"runtime/grind-spots.json", "{}"}}), "Invalid spot list."},
      {Bundle({{"runtime/buffs.json", "[]"}}), "Invalid buff list."},
      {Bundle({{"runtime/buffs.json", R"({"entries":[{"id":"a","name":"A","uses":0,"fixedCost":5}]})"}}),
       "Invalid buff denominator."},
      {Bundle({{"runtime/buffs.json", R"({"entries":[{"id":"a","name":"A"},{"id":"a","name":"B"}]})"}}),
       "Invalid buff identity."},
      {Bundle({{"runtime/grind-spots.json", R"([{"id":"s","name":"S"}])"},
               {"runtime/gathering-spots.json", R"([{"id":"s","name":"T"}])"}}),
       "Invalid spot identity."},
      {Bundle({{"runtime/grind-spots.json", R"([{"id":")" + std::string(129, 'a') + R"(","name":"S"}])"}}),
       "Invalid spot identity."},
      {Bundle({{"runtime/grind-spots.json", R"([{"id":")" + std::string(128, 'a') + R"(","name":"S"}])"}}), "ok"},
      {Bundle({{"runtime/grind-spots.json", R"([{"id":"s","name":""}])"}}), "Invalid spot identity."},
      {Bundle({{"catalogue/items.json", "{}"}}), "ok"},
  };
  // Message(...) is the helper above and test.Message the expected text, which is printed as well
  // to show which row failed.
  for (const auto& test : cases) EXPECT_EQ(Message(test.Bytes), test.Message) << test.Message;
}

TEST(ReferenceBundleTest, SpotCountLimitIsPerDocument) {
  // The prefix keeps ids distinct between documents (g0 to g999, h0 to h999). With shared ids the
  // bundle would be refused for "Invalid spot identity." instead.
  auto spots = [](int count, std::string_view prefix) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
      text += (i ? "," : "") + std::string(R"({"id":")") + std::string(prefix) + std::to_string(i) + R"(","name":"S"})";
    return text + "]";
  };
  // 2,000 spots in total pass, because neither document holds more than 1,000.
  EXPECT_EQ(Message(Bundle({{"runtime/grind-spots.json", spots(1'000, "g")},
                            {"runtime/gathering-spots.json", spots(1'000, "h")}})),
            "ok");
  EXPECT_EQ(Message(Bundle({{"runtime/gathering-spots.json", spots(1'001, "h")}})), "Too many spots.");
}

TEST(ReferenceBundleTest, ItemCandidatesAndGatheringItems) {
  const std::string host = std::string(HostSettings::IconHostBase()) + "/img/";
  // Only 5 and 9 should survive from this list. Item 6 has a sub key other than 0, 4294967296 is
  // 2^32 and so one past the largest 32-bit id, and item 8 has its icon on another host.
  const std::string items = R"([{"sourceItemId":5,"subKey":0,"name":"Five","iconUrl":")" + host + R"(new_icon/5.png"},
      {"sourceItemId":6,"subKey":1,"name":"Six","iconUrl":")" + host + R"(new_icon/6.png"},
      {"sourceItemId":4294967296,"subKey":0,"name":"Big","iconUrl":")" + host + R"(new_icon/7.png"},
      {"sourceItemId":8,"subKey":0,"name":"Elsewhere","iconUrl":"https://elsewhere.invalid/img/new_icon/8.png"},
      {"sourceItemId":9,"subKey":0,"name":"Nine","iconUrl":")" + host + R"(new_icon/9.png"}])";
  // Keys have the form id:subKey. "+10" and "011" are read as 10 and 11, so a sign or a leading
  // zero does no harm, while 12:1 is dropped for its sub key.
  const std::string gathering = R"({"9:0":{"name":"Gathered Nine","iconPath":"new_icon/9g.png"},
      "+10:0":{"name":"Ten","iconPath":"new_icon/10.png"},"011:0":{"name":"Eleven","iconPath":"new_icon/11.png"},
      "12:1":{"name":"Twelve","iconPath":"new_icon/12.png"}})";
  const auto catalogue = ParseReferenceBundle(Bundle({{"catalogue/items.json", items}, {"catalogue/gathering-items.json", gathering}}));
  ASSERT_TRUE(catalogue);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, item] : catalogue->Items) ids.push_back(id);
  // The comparison is ordered, so it also relies on Items being walked by ascending id.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 9, 10, 11}));
  // Id 9 is in both documents, and the gathering entry wins for the name and for the icon.
  EXPECT_EQ(catalogue->Items.at(9).Name, "Gathered Nine");
  EXPECT_EQ(catalogue->Items.at(9).IconKey, IconKeys::ResolveIconPath("new_icon/9g.png")->Key);
  // The path is kept relative to the image folder, with the host and /img/ taken off the iconUrl.
  EXPECT_TRUE(catalogue->IconPaths.contains("new_icon/5.png"));
}

TEST(ReferenceBundleTest, BuffFields) {
  const std::string buffs = R"({"entries":[
      {"id":"fixed","name":"Fixed","uses":10,"fixedCost":500,"durationSeconds":60,"rate":0.5,"amount":-2},
      {"id":"fallback","name":"Fallback","fixedCost":null,"fallbackCost":{"price":93500,"region":"EU"},"group":"g"},
      {"id":"long","name":"Long","durationSeconds":18446744073709552,"uses":3,"iconPath":"other/noext"},
      {"id":"plain","name":"Plain","retrievedAt":"2026-01-01T00:00:00Z","category":"Food"}]})";
  const auto catalogue = ParseReferenceBundle(Bundle({{"runtime/buffs.json", buffs}}));
  ASSERT_TRUE(catalogue) << catalogue.error().Message;
  const auto& fixed = catalogue->Buffs[0];
  // The entry has ten uses, but its fixed cost stays 500 rather than becoming 50, and the
  // denominator is 1.
  EXPECT_EQ(fixed.ChargeDenominator, 1u);
  EXPECT_EQ(fixed.CostPerUse, "500");
  // Seconds become milliseconds, 60 * 1000, and are held as text like the cost, rate and amount.
  EXPECT_EQ(fixed.DurationMilliseconds, "60000");
  EXPECT_EQ(fixed.Rate, "0.5");
  EXPECT_EQ(fixed.Amount, "-2");
  EXPECT_EQ(fixed.RetrievedAt, "");
  const auto& fallback = catalogue->Buffs[1];
  // A null fixedCost counts as absent, so price and region are taken from fallbackCost.
  EXPECT_EQ(fallback.CostPerUse, "93500");
  EXPECT_EQ(fallback.CostRegion, "EU");
  EXPECT_EQ(fallback.Group, "g");
  EXPECT_EQ(fallback.ChargeDenominator, 1u);
  const auto& long_buff = catalogue->Buffs[2];
  // 18446744073709552 * 1000 is 385 more than an unsigned 64-bit number can hold. The buff is kept
  // and only its duration is left out.
  EXPECT_EQ(long_buff.DurationMilliseconds, std::nullopt);
  // With no cost given, the denominator follows uses.
  EXPECT_EQ(long_buff.ChargeDenominator, 3u);
  ASSERT_TRUE(long_buff.IconKey);
  // The key is the digest of the whole icon address followed by the extension; a path without one
  // gets .webp.
  EXPECT_EQ(*long_buff.IconKey,
            Platform::Sha256::Sha256Hex(std::string(HostSettings::IconHostBase()) + "/img/other/noext") + ".webp");
  EXPECT_EQ(catalogue->Buffs[3].Category, "Food");
  // The source entry is kept whole under its id, beside the decoded buff.
  EXPECT_EQ(catalogue->BuffEntries.at("plain"), ParseJson(R"({"id":"plain","name":"Plain","retrievedAt":"2026-01-01T00:00:00Z","category":"Food"})"));
}

TEST(ReferenceBundleTest, ReferenceIconKeyIsLooserThanIconPaths) {
  // Neither the space nor a folder other than new_icon stands in the way of a key.
  EXPECT_TRUE(ReferenceIconKey("other/a b.png"));
  EXPECT_TRUE(ReferenceIconKey(""));
  // A step to the parent folder is refused, and so is the question mark in the next line.
  EXPECT_FALSE(ReferenceIconKey("other/../a.png"));
  EXPECT_FALSE(ReferenceIconKey("other/a?.png"));
  // An extension already in the path is carried over to the key.
  EXPECT_TRUE(ReferenceIconKey("anywhere/a.gif")->ends_with(".gif"));
}

}  // namespace
}  // namespace Tracking::ReferenceBundle
