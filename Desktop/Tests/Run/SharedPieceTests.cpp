// SharedPieceTests: the page pieces every view shares, in the real page on the
// scripted host: the item tooltip's texts, art and placement, item icons and
// their retry on the test clock, and the buff icons' local images and fallback.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

const std::string kKey = std::string(64, 'a') + ".png";
const std::string kOtherKey = std::string(64, 'b') + ".png";

class SharedPieceTests : public MainWindowHarness {
 protected:
  std::string Tooltip(std::string_view selector) {
    return Page("return document.querySelector('#ItemTooltip " + std::string(selector) + "')?.textContent ?? null;");
  }

  // A session with `count` plain rows (ids 1 to count, the largest quantity first).
  static TrackingSnapshot WithRows(int count) {
    auto snapshot = Sample("1");
    snapshot.Loot.clear();
    for (int id = 1; id <= count; ++id) {
      auto row = Frontend::SnapshotSamples::SampleRow(static_cast<uint32_t>(id));
      row.Trash = false;
      row.Tier = std::nullopt;
      row.Quantity = std::to_string(1000 - id);
      row.MarketPrice = std::nullopt;
      row.VendorPrice = std::nullopt;
      snapshot.Loot.push_back(row);
    }
    return snapshot;
  }
};

TEST_F(SharedPieceTests, TheTooltipShowsTheItemAndItsPricesAndOpensLeftWhenTheRightIsShort) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = WithRows(8);
    snapshot.Loot[0].Quantity = "3";
    snapshot.Loot[0].UnitPrice = "18446744073709551615";
    snapshot.Loot[0].Category = "";
    snapshot.Loot[1].Name = std::nullopt;
    snapshot.Loot[1].Category = "";
    snapshot.Loot[1].Trash = true;
    snapshot.Loot[1].Tier = 4;
    snapshot.Loot[1].MarketPrice = "1234567";
    ASSERT_TRUE(OpenMain(snapshot));

    // Without prices or a tier: "No price data available" and the Gray art.
    PointAt(".LootSlot[data-item-id='1']");
    ASSERT_TRUE(PageShows("return document.getElementById('ItemTooltip').hidden;", "false"));
    EXPECT_EQ(Tooltip(".TooltipNoPrices"), R"("No price data available")");
    EXPECT_EQ(Tooltip(".TooltipPriceGroup"), "null");
    EXPECT_EQ(Property("ItemTooltip", "dataset.tier"), R"("Gray")");
    EXPECT_NE(Property("ItemTooltip", "style.backgroundImage").find("tooltip/BackgroundGray.png"), std::string::npos);
    EXPECT_EQ(Tooltip(".TooltipCategory"), R"("General")");
    EXPECT_EQ(Tooltip(".TooltipValuation"), R"("3 × 18,446,744,073,709,551,615 = 55,340,232,221,128,654,845")");

    // A trash row of tier 4 without a name; one price present, the other "N/A".
    PointAt(".LootSlot[data-item-id='2']");
    ASSERT_TRUE(PageShows("return document.querySelector('#ItemTooltip .TooltipId')?.textContent;", R"("ID: 2")"));
    EXPECT_EQ(Tooltip(".TooltipName"), R"("Item 2")");
    EXPECT_EQ(Tooltip(".TooltipCategory"), R"("Trash")");
    EXPECT_EQ(Property("ItemTooltip", "dataset.tier"), R"("Red")");
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#ItemTooltip .TooltipPrice'), (p) => p.textContent"
                   " + ':' + p.querySelectorAll('.TooltipSilver').length);"),
              R"(["Market Price: 1,234,567:1","Vendor Price: N/A:0"])");

    // The tooltip sits 8 px right of a slot when 380 px fit there, else 8 px left of it.
    const std::string placement =
        "const s = document.querySelector('.LootSlot[data-item-id=\"' + ID + '\"]').getBoundingClientRect();"
        " const t = document.getElementById('ItemTooltip').getBoundingClientRect();"
        " return [Math.round(t.left - s.right), Math.round(s.left - t.right), t.width];";
    PointAt(".LootSlot[data-item-id='1']");
    EXPECT_TRUE(PageShows("const ID = 1; " + placement, "[8,-452,380]"));
    PointAt(".LootSlot[data-item-id='8']");
    EXPECT_TRUE(PageShows("const ID = 8; " + placement, "[-452,8,380]"));
    // Leaving hides it; a scroll hides it too.
    Run("document.getElementById('LootList').dispatchEvent(new Event('scroll'))");
    EXPECT_TRUE(PageShows("return document.getElementById('ItemTooltip').hidden;", "true"));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SharedPieceTests, AFailedIconIsRetriedAMinuteLaterOnlyWhileItsElementIsInTheDocument) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = WithRows(2);
    const auto png = Platform::EmbeddedFiles::FindEmbeddedFile(Frontend::Pages::PageFiles(), "Assets/images/Diamond.png");
    ASSERT_TRUE(png);
    ServeIconBytes(kOtherKey, std::string(*png));
    ASSERT_TRUE(OpenMain(snapshot));
    // The keys arrive while the clock stands, so the failure's time is the clock's.
    snapshot.Revision = "2";
    snapshot.Loot[0].IconKey = kKey;
    snapshot.Loot[1].IconKey = kOtherKey;
    ASSERT_TRUE(Publish(snapshot));
    const auto requests = [&](const std::string& key) {
      size_t count = 0;
      for (const auto& uri : IconRequests()) count += uri.find(key) != std::string::npos ? 1 : 0;
      return count;
    };
    const std::string slot1 = "document.querySelector('.LootSlot[data-item-id=\"1\"]')";
    const std::string slot2 = "document.querySelector('.LootSlot[data-item-id=\"2\"]')";
    // The served icon shows and its placeholder hides; the refused one shows its label instead.
    ASSERT_TRUE(PageShows("return " + slot2 + ".querySelector('img').hidden;", "false"));
    EXPECT_EQ(Page("return " + slot2 + ".querySelector('.UnknownItem').hidden;"), "true");
    ASSERT_TRUE(PageShows("return " + slot1 + ".querySelector('.UnknownItem').hidden;", "false"));
    EXPECT_EQ(Page("return [" + slot1 + ".querySelector('img').hidden, " + slot1 +
                   ".querySelector('.UnknownItem').textContent];"),
              R"([true,"1"])");
    EXPECT_EQ(requests(kKey), 1u);
    Advance(59'999);
    EXPECT_EQ(requests(kKey), 1u);
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return requests(kKey) == 2; }));
    EXPECT_NE(IconRequests().back().find(kKey + "?retry="), std::string::npos) << IconRequests().back();
    // Again once that retry has failed in its turn (its failure reaches the
    // page after the request reaches the host, so the clock moves on until then).
    ASSERT_TRUE(WaitUntil([&] {
      Advance(10'000);
      return requests(kKey) == 3;
    }));
    // Once the row has gone, never again.
    snapshot.Revision = "3";
    snapshot.Loot.erase(snapshot.Loot.begin());
    ASSERT_TRUE(Publish(snapshot));
    Advance(120'000);
    Advance(1);
    // A later request would come through the same loop as the ones above.
    ASSERT_TRUE(Publish([&] {
      snapshot.Revision = "4";
      return snapshot;
    }()));
    EXPECT_EQ(requests(kKey), 3u);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SharedPieceTests, BuffIconsUseTheirLocalImagesAndFallBackOnce) {
  const int code = RunPage([&](GtkShell&) {
    Tracking::ReplyRecords::CatalogueReply catalogue{.Status = "Ready."};
    const auto buff = [](std::string id, std::optional<std::string> key, std::optional<std::string> rate) {
      Tracking::PageRecords::BuffSummary summary;
      summary.Id = std::move(id);
      summary.Name = summary.Id;
      summary.Category = "event";
      summary.IconKey = std::move(key);
      summary.Rate = std::move(rate);
      summary.CostSource = "none";
      return summary;
    };
    catalogue.Buffs = {buff("event-hot-time-50", kOtherKey, "50"), buff("velsorn-30", kKey, "10"),
                       buff("elixir", kKey, std::nullopt), buff("plain", std::nullopt, std::nullopt)};
    ScriptMainWindow(Sample("1"));
    Reply("read_catalogue", Tracking::SnapshotJson::RecordJson(catalogue));
    ASSERT_TRUE(Open() && Shown("1"));
    const auto source = [&](const char* dialog, const char* id) {
      return Page(std::string("return document.querySelector('#") + dialog + " .BuffTile[data-buff-id=\"" + id +
                  "\"] img')?.getAttribute('src') ?? null;");
    };
    Click("#DropBuffsButton");
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#DropBuffsDialog .BuffTile').length;", "2"));
    EXPECT_EQ(source("DropBuffsDialog", "event-hot-time-50"), R"("Assets/images/buffs/DropEvent50.png")");
    // The catalogue's icon fails: the local image once.
    EXPECT_TRUE(PageShows("return document.querySelector('#DropBuffsDialog .BuffTile[data-buff-id=\"velsorn-30\"] img')"
                          ".getAttribute('src');", R"("Assets/images/buffs/castle.svg")"));
    Click("#BuffsButton");
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#BuffsDialog .BuffTile').length;", "2"));
    EXPECT_TRUE(PageShows("return document.querySelector('#BuffsDialog .BuffTile[data-buff-id=\"elixir\"] img')"
                          ".getAttribute('src');", R"("Assets/images/Diamond.png")"));
    EXPECT_EQ(source("BuffsDialog", "plain"), R"("Assets/images/Diamond.png")");
    EXPECT_EQ(Property("DropBuffsDialog", "hidden"), "true");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SharedPieceTests, SpotPreviewIconsShowTheIconOrAQuestionMark) {
  const int code = RunPage([&](GtkShell&) {
    const auto png = Platform::EmbeddedFiles::FindEmbeddedFile(Frontend::Pages::PageFiles(), "Assets/images/Diamond.png");
    ASSERT_TRUE(png);
    ServeIconBytes(kOtherKey, std::string(*png));
    ASSERT_TRUE(OpenMain(Sample("1")));
    Run("import('./ItemIcons.mjs').then((icons) => { const root = document.getElementById('ApplicationRoot');"
        " root.append(icons.spotPreviewIcon({ItemId: 7, IconKey: " + Js(kKey) + ", Name: '<b>Ore</b>'}),"
        " icons.spotPreviewIcon({ItemId: 8, IconKey: " + Js(kOtherKey) + "}),"
        " icons.spotPreviewIcon({ItemId: 9, IconKey: ''})); })");
    const std::string read =
        "return Array.from(document.querySelectorAll('.SpotLootItem'), (s) => s.getAttribute('aria-label') + '|' +"
        " (s.querySelector('img')?.hidden ?? 'none') + '|' + s.querySelector('.SpotLootMissing').hidden + '|' +"
        " (s.querySelector('img')?.draggable ?? 'none'));";
    EXPECT_TRUE(PageShows(read, R"(["<b>Ore</b>|true|false|false","Item 8|false|true|false","Item 9|none|false|none"])"))
        << Page(read);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
