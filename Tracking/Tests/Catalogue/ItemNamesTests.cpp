// ItemNamesTests: the name table, its disk cache and item-page names.

#include "Tracking/Source/Catalogue/ItemNames.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::ItemNames {
namespace {

namespace fs = std::filesystem;
using Platform::TestFolder::TestFolder;

// Builds the item name table from a regional market snapshot, a bundled catalogue and text files
// in item-names, and checks which source wins: the snapshot over the bundle, the bundle over the
// files. Table always passes the same two bundled items, and its default region brings no market
// cache into the status. Cache writes files directly, so tests can plant names that SaveItemName
// would refuse. Other tests cover saving names and reading them from an item page. Each test gets
// a fresh folder.
class ItemNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(cache_ / "item-names"); }
  void Cache(std::string_view file, std::string_view name) { TestFolder::WriteFile(cache_ / "item-names" / file, name); }
  Catalogue::ItemNameTable Table(std::string_view region = "XX") {
    Catalogue::ReferenceCatalogue catalogue;
    catalogue.Items[1] = {"Bundled One", "key1.png"};
    catalogue.Items[2] = {"Bundled Two", "key2.png"};
    return ReportItemAssetStatus(cache_.Path(), region, catalogue);
  }
  TestFolder cache_;
};

TEST(ItemNameRulesTest, ValidNames) {
  EXPECT_TRUE(IsValidItemName("Ashen Fang"));
  EXPECT_TRUE(IsValidItemName(std::string(255, 'a')));
  EXPECT_FALSE(IsValidItemName(std::string(256, 'a')));
  // A name made only of digits is refused, as it can't be told from an ID.
  EXPECT_FALSE(IsValidItemName("12345"));
  EXPECT_FALSE(IsValidItemName("a\tb"));
  // The bytes are U+0085, a control character beyond ASCII. The literal is split because b would
  // otherwise be read as part of the hex escape.
  EXPECT_FALSE(IsValidItemName("a\xc2\x85" "b"));
  // The middle character is the wide space U+3000, so nothing is left once white space is trimmed.
  EXPECT_FALSE(IsValidItemName(" \xe3\x80\x80 "));
  EXPECT_FALSE(IsValidItemName("bad \xff"));
  EXPECT_TRUE(IsValidItemName("Caf\xc3\xa9"));
}

TEST_F(ItemNamesTest, StatusTexts) {
  EXPECT_EQ(Table().Status, "Using bundled item names and on-demand icons.");
  EXPECT_EQ(Table("EU").Status, "Using bundled item names and on-demand icons; no usable EU market cache.");
  // With a saved EU snapshot the status changes from the missing cache to a count, which covers
  // bundled and cached names together.
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache_.Path(), PriceFixtures::MakeSnapshot("EU", 100, "2026-10-31T06:00:00Z", 1000)));
  EXPECT_EQ(Table("EU").Status, "Using 105 bundled/cached EU item names and on-demand icons.");
}

TEST_F(ItemNamesTest, CachedNamesFillOnlyWhatTheBundleLacks) {
  // The file name gives the ID and the contents give the name. IDs are read loosely, so +7 and 009
  // count as 7 and 9. ID 0, letters and invalid names are skipped without an error.
  Cache("1.txt", "Cached One");
  Cache("+7.txt", "Seven");
  Cache("009.txt", "Nine");
  Cache("0.txt", "Zero");
  Cache("x.txt", "Letters");
  Cache("10.txt", std::string(256, 'a'));
  Cache("11.txt", "123");
  Cache("12.txt", "Tab\there");
  const Catalogue::ItemNameTable table = Table();
  EXPECT_EQ(table.Names.at(1).Name, "Bundled One");
  EXPECT_EQ(table.Names.at(7).Name, "Seven");
  EXPECT_EQ(table.Names.at(9).Name, "Nine");
  // A cached file holds no icon path, so the icon key is derived from the ID.
  EXPECT_EQ(table.Names.at(7).IconKey, IconKeys::DeriveItemIconKey(7));
  for (const std::uint32_t id : {0u, 10u, 11u, 12u}) EXPECT_FALSE(table.Names.contains(id)) << id;
  // Neither the cache nor the bundled items above contain these two, so the table supplies them
  // itself.
  EXPECT_EQ(table.Names.at(4918).Name, "Magical Shard");
  EXPECT_EQ(table.Names.at(616905).Name, "Box of 100 Ward Stones");
}

TEST_F(ItemNamesTest, MarketSnapshotBeatsBundleAndCache) {
  Cache("1.txt", "Cached One");
  Cache("2.txt", "Cached Two");
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache_.Path(), PriceFixtures::MakeSnapshot("NA")));
  const Catalogue::ItemNameTable table = Table("NA");
  EXPECT_EQ(table.Names.at(1).Name, "Item 1");
  EXPECT_EQ(table.Names.at(2).Name, "Item 2");
  // The icon comes from the snapshot along with the name, replacing the bundled key2.png.
  EXPECT_EQ(table.Names.at(2).IconKey, IconKeys::ResolveIconPath("new_icon/03_etc/2.png")->Key);
}

TEST_F(ItemNamesTest, AReloadWithItsMemoBuildsTheTableLoadingDoes) {
  Cache("900.txt", "Cached Nine Hundred");
  const auto with_icons = [](std::function<std::string(std::uint32_t)> icon_of) {
    PriceRecords::MarketCandidate snapshot = PriceFixtures::MakeSnapshot("NA");
    // Only the icon paths change; IDs and names stay, so any difference between reloads comes from
    // the icon keys.
    for (auto& [key, item] : snapshot.Items) item.IconPath = icon_of(item.ItemId);
    return snapshot;
  };
  // The order matters, because the memo and the previous table carry over from row to row. Moved
  // icons must not keep old keys, refused paths must not reuse a remembered one, and shared icons
  // leave just three paths, for id % 3 of 0, 1 and 2.
  const struct {
    std::string_view Case;
    PriceRecords::MarketCandidate Snapshot;
  } reloads[] = {
      {"first snapshot", PriceFixtures::MakeSnapshot("NA")},
      {"the same again", PriceFixtures::MakeSnapshot("NA")},
      {"every icon moved", with_icons([](std::uint32_t id) { return "new_icon/04_etc/" + std::to_string(id) + ".png"; })},
      {"icons refused", with_icons([](std::uint32_t id) { return "../" + std::to_string(id) + ".png"; })},
      {"icons shared", with_icons([](std::uint32_t id) { return "new_icon/03_etc/" + std::to_string(id % 3) + ".png"; })},
      {"icons back", PriceFixtures::MakeSnapshot("NA")},
  };
  Catalogue::ItemNameMemo memo;
  Catalogue::ItemNameTable previous;  // The table a reload replaces: its items are taken when they are the same.
  for (const auto& reload : reloads) {
    ASSERT_TRUE(MarketData::SaveRegionalCache(cache_.Path(), reload.Snapshot));
    // This load reads the snapshot from disk without memo or earlier table, and is the reference
    // for the three reloads below.
    const Catalogue::ItemNameTable loaded = LoadItemCatalogue(cache_.Path(), "NA");
    Catalogue::ItemNameTable stray = previous;
    // The extra item makes the replaced table differ from the bundle, so its items must not be
    // taken over as they are.
    stray.CatalogueItems[4'000'000'000u] = {.Name = "Stray", .IconKey = ""};
    // A braced list is evaluated from left to right, so the three loads use the memo in this
    // order. The stray copy is separate from previous, so both can be moved from.
    const struct {
      std::string_view Replaced;
      Catalogue::ItemNameTable Table;
    } tables[] = {
        {"alone", LoadItemCatalogue(cache_.Path(), "NA", reload.Snapshot, memo)},
        {"replacing one with other items", LoadItemCatalogue(cache_.Path(), "NA", reload.Snapshot, memo, std::move(stray))},
        {"replacing the last reload's", LoadItemCatalogue(cache_.Path(), "NA", reload.Snapshot, memo, std::move(previous))},
    };
    for (const auto& [replaced, reloaded] : tables) {
      EXPECT_EQ(reloaded.Names, loaded.Names) << reload.Case << ", " << replaced;
      EXPECT_EQ(reloaded.Status, loaded.Status) << reload.Case << ", " << replaced;
      EXPECT_EQ(reloaded.CatalogueItems, loaded.CatalogueItems) << reload.Case << ", " << replaced;
      EXPECT_EQ(reloaded.CacheFolder, loaded.CacheFolder) << reload.Case << ", " << replaced;
    }
    // The memo must let go of keys the current snapshot no longer uses, or it would grow each time
    // the icons move.
    EXPECT_LE(memo.IconKeys.size(), reload.Snapshot.Items.size()) << reload.Case;
    // The last load moved previous away, so it is filled again here for the next row.
    previous = tables[2].Table;
  }
  EXPECT_EQ(LoadItemCatalogue(cache_.Path(), "NA").Names.at(7).IconKey,
            IconKeys::ResolveIconPath("new_icon/03_etc/7.png")->Key);
}

TEST_F(ItemNamesTest, AddKeepsTheFirstName) {
  Catalogue::ItemNameTable table;
  // The result tells whether the name was added. A taken ID, ID 0 and a name of digits all give
  // false and leave the table as it was.
  EXPECT_TRUE(AddItemName(table, 5, "First"));
  EXPECT_FALSE(AddItemName(table, 5, "Second"));
  EXPECT_FALSE(AddItemName(table, 0, "Zero"));
  EXPECT_FALSE(AddItemName(table, 6, "666"));
  EXPECT_EQ(table.Names.at(5).Name, "First");
}

TEST_F(ItemNamesTest, SavesAndReadsNames) {
  ASSERT_TRUE(SaveItemName(cache_.Path(), 42, "Answer Stone"));
  EXPECT_EQ(ReadCachedItemName(cache_.Path(), 42), "Answer Stone");
  EXPECT_EQ(PriceFixtures::Message(SaveItemName(cache_.Path(), 0, "Zero")), "Invalid item identity.");
  EXPECT_EQ(PriceFixtures::Message(SaveItemName(cache_.Path(), 5, "55")), "Invalid item identity.");
  TestFolder other;
  // A file occupies the folder's name, so the folder can't be made and a valid name still fails to
  // save.
  TestFolder::WriteFile(other / "item-names", "a file where the folder belongs");
  EXPECT_EQ(PriceFixtures::Message(SaveItemName(other.Path(), 5, "Five")), "Item name cache unavailable.");
  // Only the published file remains.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cache_ / "item-names")) names.push_back(entry.path().filename());
  // This covers the two refused saves as well, which must not leave a file either.
  EXPECT_EQ(names, std::vector<std::string>{"42.txt"});
}

TEST_F(ItemNamesTest, ListingLooksAtNoMoreThanTheLimit) {
  // All 5,000 files are valid, so only the limit can bring the list down to 4,096.
  for (int i = 1; i <= 5'000; ++i) Cache(std::to_string(i) + ".txt", "Name " + std::to_string(i));
  EXPECT_EQ(CollectItemNameEntries(cache_.Path(), kMaxCacheEntriesRead).size(), 4'096u);
}

TEST(ItemNamePageTest, FindsTheBlockOfTheItem) {
  const std::string base = std::string(HostSettings::ItemDatabaseBase());
  // The first block belongs to another item and must be passed over. The second has an absolute
  // address and a doubly escaped ampersand: &amp;amp; becomes &amp; and then &. The non-breaking
  // space turns into a plain one, and the ends are trimmed.
  const std::string page = R"(<html><script type="application/ld+json">{"url":"/us/item/8/","name":"Other"}</script>)"
                           R"(<script type="application/ld+json">{"url":")" + base +
                           R"(/us/item/7/","name":" Salt &amp;amp; Pepper&nbsp;Pot "}</script></html>)";
  EXPECT_EQ(*ParseItemNamePage(page, 7), "Salt & Pepper Pot");
  EXPECT_EQ(PriceFixtures::Message(ParseItemNamePage(page, 9)), "No matching item name in Quillmere metadata.");
  EXPECT_EQ(PriceFixtures::Message(ParseItemNamePage("\xff", 7)), "Invalid item metadata encoding.");
  // The first name decodes to 12, which is not a valid item name, so the search goes on to the
  // next block for the same item. That block has no closing script tag and is still read.
  const std::string digits = R"(<script type="application/ld+json">{"url":"/us/item/7/","name":"&#49;&#x32;"}</script>)"
                             R"(<script type="application/ld+json">{"url":"/us/item/7/","name":"Real"})";
  EXPECT_EQ(*ParseItemNamePage(digits, 7), "Real");
}

TEST(ItemNamePageTest, DecodesReferences) {
  EXPECT_EQ(DecodeHtmlEntities("a &lt;b&gt; &quot;c&quot; &apos;d&apos;"), "a <b> \"c\" 'd'");
  // Decoding makes exactly two rounds: the first leaves &amp;amp; and the second &amp;. A third
  // would give a bare ampersand.
  EXPECT_EQ(DecodeHtmlEntities("&amp;amp;amp;"), "&amp;");
  EXPECT_EQ(DecodeHtmlEntities("&#233;&#xE9;&#XE9;"), "\xc3\xa9\xc3\xa9\xc3\xa9");
  // A surrogate, a number past U+10FFFF, an unknown name and a lone ampersand all stay as written.
  EXPECT_EQ(DecodeHtmlEntities("&#xD800; &#x110000; &bogus; &"), "&#xD800; &#x110000; &bogus; &");
  // The number is 65, the letter A, but the reference is 16 bytes long and so stays undecoded.
  EXPECT_EQ(DecodeHtmlEntities("&#0000000000065;"), "&#0000000000065;");  // Longer than 15 bytes.
}

}  // namespace
}  // namespace Tracking::ItemNames
