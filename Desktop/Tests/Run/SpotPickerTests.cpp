// SpotPickerTests: the spot picker's page in its window on the scripted host:
// the tabs and search, the headings, choosing a spot or automatic detection
// and a refusal, Escape, dragging an item strip with real pointer input, the
// preview tooltip and a failed catalogue read.

#include "Desktop/Tests/Run/OverlayHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using Tracking::ReplyRecords::CatalogueReply;

// Drives the spot picker page through the harness with a made-up catalogue and compares what the
// page shows, and what commands it sends, with literal JSON. Each test hands RunPage a lambda that
// opens the page with Catalogue(), waits for the list to fill, then acts on it by script or by
// pointer and keyboard. The harness can hold, refuse or answer a command, which lets a test look
// at the page while a request is pending and after it failed. The steps of a test build on each
// other, since tab, search text, scroll offset and call counts carry over.
const std::string kIconKey = std::string(64, 'd') + ".png";

class SpotPickerTests : public OverlayHarness {
 protected:
  // Three spots are for grinding and two for gathering, mixed in the list so that a tab has to
  // filter them and keep the catalogue's order. Only the quarry gets loot here: 24 rows with ids
  // 501 to 524, enough to overflow its strip. The markup in its name must come out as plain text,
  // because the tests expect the tags literally.
  static CatalogueReply Catalogue() {
    CatalogueReply catalogue{.Status = "Ready."};
    auto quarry = Spot("quarry", "Sunken <i>Quarry</i>", "Ruins", "grinding");
    quarry.MonsterDamageType = "human";
    for (uint32_t id = 1; id <= 24; ++id) {
      auto row = Row(500 + id, std::nullopt, "0");
      row.MarketPrice = "1500";
      row.UnitPrice = "1500";
      row.Quantity = "3";
      // Even ids get an icon and odd ones none, so the strip mixes both kinds; its first item,
      // 501, has none.
      if (id % 2 == 0) row.IconKey = kIconKey;
      quarry.LootPreview.push_back(row);
    }
    auto keep = Spot("keep", "Old Keep", "Castle", "grinding");
    keep.MonsterDamageType = "spectral";
    auto isle = Spot("isle", "Cursed Isle", "Sea", "grinding");
    isle.IconKey = kIconKey;
    isle.MonsterDamageType = "monster";
    auto coast = Spot("coast", "Pearl Coast", "Fishing", "gathering");
    auto grove = Spot("grove", "Grove", "Automaton", "gathering");
    catalogue.Spots = {quarry, coast, keep, grove, isle};
    return catalogue;
  }

  // Assigning the value from script fires no event in a browser, so the input event is dispatched
  // by hand; without it the list would not filter again.
  void Search(std::string_view text) {
    Run("const s = document.getElementById('ZoneSearch'); s.value = " + Js(text) +
        "; s.dispatchEvent(new Event('input', {bubbles: true}))");
  }

  // The page point of the quarry's strip, `dx` right of its left part, as a screen point.
  Platform::Shell::Position StripPoint() { return ScreenPoint("[data-spot-id='quarry'] .SpotLoot"); }
};

TEST_F(SpotPickerTests, TheTabsAndTheSearchChooseWhatTheListShows) {
  // A failed ASSERT returns from this lambda only. The remaining steps are skipped, and the exit
  // code is still checked after RunPage.
  const int code = RunPage([&](GtkShell&) {
    ServeIconBytes(kIconKey, std::string());
    ASSERT_TRUE(OpenSpots(Catalogue()));
    // Four buttons are Auto plus the three grinding spots; the two gathering spots are left out.
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#ZoneList .ZoneButton').length;", "4"));
    EXPECT_EQ(SpotNames(), R"(["Auto","Sunken <i>Quarry</i>","Old Keep","Cursed Isle"])");
    EXPECT_EQ(Property("GrindingTab", "getAttribute('aria-selected')"), R"("true")");
    // Headings: Reset for Auto, the icon, the damage type's image, Diamond for another type.
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#ZoneList .SpotHeading'), (h) => {"
                   " const i = h.querySelector('img'); return i ? [i.getAttribute('src').replace(/^venk-icon:.*\\//, 'icon:'),"
                   " i.dataset.damageType ?? null] : null; });"),
              R"([["Assets/images/Reset.svg",null],["Assets/images/Human.png","human"],)"
              R"(["Assets/images/Diamond.png","spectral"],["icon:)" + kIconKey + R"(","monster"]])");
    EXPECT_TRUE(PageImagesLoad());
    // The rows show that a query is trimmed, ignores case and also looks beyond the name: "castle"
    // finds Old Keep by its third field, and "keep castle" spans both. "AU" leaves only Auto, so
    // that entry is filtered like the spots, and the last row brings the whole list back.
    const struct {
      const char* Search;
      const char* Names;
    } searches[] = {
        {"  QUARRY ", R"(["Sunken <i>Quarry</i>"])"},
        {"castle", R"(["Old Keep"])"},
        {"keep castle", R"(["Old Keep"])"},
        {"AU", R"(["Auto"])"},
        {"", R"(["Auto","Sunken <i>Quarry</i>","Old Keep","Cursed Isle"])"},
    };
    for (const auto& search : searches) {
      Search(search.Search);
      EXPECT_EQ(SpotNames(), search.Names) << search.Search;
      EXPECT_EQ(Property("ZoneEmpty", "hidden"), "true");
    }
    // The last search above left the field empty, so typing gives exactly this word. It matches no
    // entry, and even Auto disappears.
    Click("#ZoneSearch");
    Type("nothing");
    EXPECT_TRUE(PageShows("return document.getElementById('ZoneEmpty').hidden;", "false"));
    EXPECT_EQ(Text("ZoneEmpty"), R"("No matches found.")");
    EXPECT_EQ(SpotNames(), "[]");

    // Gathering has no Auto, even when the search names it.
    Click("#GatheringTab");
    EXPECT_EQ(Property("GatheringTab", "getAttribute('aria-selected')"), R"("true")");
    EXPECT_EQ(Property("GrindingTab", "getAttribute('aria-selected')"), R"("false")");
    // Grove matches through its third field, "Automaton", so the search does find something, yet
    // no Auto entry joins it.
    Search("auto");
    EXPECT_EQ(SpotNames(), R"(["Grove"])");
    Search("");
    EXPECT_EQ(SpotNames(), R"(["Pearl Coast","Grove"])");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SpotPickerTests, AChoiceSendsItsCommandARefusalShowsAndEscapeCloses) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenSpots(Catalogue()));
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#ZoneList .ZoneButton').length;", "4"));
    // With the reply held back, the page stays in its pending state long enough to see that all
    // four buttons are disabled and no second choice can be made.
    Hold("tracking_command");
    Click("[data-spot-id='auto']");
    ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SetAutoSpotDetection","Enabled":true})");
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('.ZoneButton'), (b) => b.disabled);"),
              "[true,true,true,true]");
    // The false makes this reply a refusal. The page must show its message word for word and
    // enable the buttons again.
    Release("tracking_command", false, R"({"Code":"CommandRejected","Message":"Automatic spot detection is unavailable."})");
    EXPECT_TRUE(TextIs("ZoneError", "Automatic spot detection is unavailable."));
    EXPECT_EQ(Property("ZoneError", "hidden"), "false");
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('.ZoneButton'), (b) => b.disabled);",
                          "[false,false,false,false]"));

    Click("#GatheringTab");
    Click("[data-spot-id='coast']");
    // Hold is not called again: the test relies on it outlasting the first Release, and on the
    // count having dropped back to zero, so that 1 here means the new request.
    ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SelectSpot","SpotId":"coast"})");
    Release("tracking_command", false, R"({"Code":"CommandRejected","Message":"Unknown spot."})");
    EXPECT_TRUE(TextIs("ZoneError", "Unknown spot."));
    // A refused choice must leave the window open. The zero is also the baseline for the exact
    // counts of 1 and 2 below.
    EXPECT_EQ(CallCount("window_action"), 0u);

    Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return CallCount("window_action") == 1; }));
    EXPECT_EQ(LastArguments("window_action"), R"({"action":"close","id":null})");
    Click("#CloseWindow");
    ASSERT_TRUE(WaitUntil([&] { return CallCount("window_action") == 2; }));
    EXPECT_EQ(LastArguments("window_action"), R"({"action":"close","id":null})");
    EXPECT_EQ(Page("return [document.getElementById('Titlebar').title, document.getElementById('MinimizeWindow'),"
                   " document.getElementById('CloseWindow').getAttribute('aria-label'),"
                   " document.querySelector('.TitlebarHeading').textContent, document.body.className];"),
              R"(["Select a Spot",null,"Close Dravel","Venk's Sarnwell Tracker","GrindPicker"])");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SpotPickerTests, AShortDragStillSelectsAndALongOneScrollsTheStripAndSwallowsItsClick) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenSpots(Catalogue()));
    // The strip has to be wider than its box, otherwise the browser would clamp scrollLeft to 0
    // and the drag below could not show.
    ASSERT_TRUE(PageShows("const s = document.querySelector(\"[data-spot-id='quarry'] .SpotLoot\");"
                          " return s.scrollWidth > s.clientWidth;", "true"));
    const std::string strip = "document.querySelector(\"[data-spot-id='quarry'] .SpotLoot\")";
    const std::string button = "document.querySelector(\"[data-spot-id='quarry']\")";
    PointAt("[data-spot-id='quarry'] .SpotLoot");
    const auto start = StripPoint();
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };

    // 40 px to the left: the strip follows, the button drags, and the release chooses nothing.
    Xdotool("mousedown 1");
    // Eight moves of 5 px end at start.X - 40. The expected scrollLeft of 40 means the content
    // follows the pointer one to one, with no pixels lost before the drag is recognised.
    for (int step = 1; step <= 8; ++step) Xdotool("mousemove " + at(start.X - step * 5, start.Y));
    EXPECT_TRUE(PageShows("return " + button + ".classList.contains('Dragging');", "true"));
    EXPECT_TRUE(PageShows("return " + strip + ".scrollLeft;", "40"));
    Xdotool("mouseup 1");
    EXPECT_TRUE(PageShows("return " + button + ".classList.contains('Dragging');", "false"));
    // That nothing was sent cannot be waited for, so some time passes first, in which a stray
    // click would still raise the count.
    Advance(50);
    EXPECT_EQ(CallCount("tracking_command"), 1u);  // The first read only.
    EXPECT_EQ(Page("return " + button + ".disabled;"), "false");

    // 5 px across is no drag: the release selects the spot.
    Advance(400);
    Xdotool("mousemove " + at(start.X, start.Y));
    Xdotool("mousedown 1");
    // The drag threshold therefore lies above 5 px. The strip must also keep its offset of 40 from
    // the earlier drag, and that drag must not swallow this later click.
    Xdotool("mousemove " + at(start.X + 5, start.Y));
    Xdotool("mouseup 1");
    ASSERT_TRUE(WaitUntil([&] { return CallCount("tracking_command") == 2; }));
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SelectSpot","SpotId":"quarry"})");
    EXPECT_EQ(Page("return " + strip + ".scrollLeft;"), "40");
    // Browsers make images draggable by default, and a native image drag would take the pointer
    // away from the strip's own scrolling.
    EXPECT_EQ(Page("return document.querySelector('.SpotLootItem img').draggable;"), "false");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SpotPickerTests, PreviewTooltipsHaveNoValuationAndAFailedCatalogueIsShown) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenSpots(Catalogue()));
    ASSERT_TRUE(PageShows("return document.querySelectorAll('#ZoneList .SpotLootItem').length;", "24"));
    // The selector's first match is the quarry's first row, id 501, whose unit price of 1500 the
    // tooltip groups as "1,500".
    PointAt("[data-spot-id='quarry'] .SpotLootItem");
    ASSERT_TRUE(PageShows("return document.getElementById('ItemTooltip').hidden;", "false"));
    EXPECT_EQ(Page("return document.querySelector('#ItemTooltip .TooltipName').textContent;"), R"("Item 501 name")");
    EXPECT_EQ(Page("return document.querySelector('#ItemTooltip .TooltipValuation');"), "null");
    EXPECT_EQ(Page("return document.querySelector('#ItemTooltip .TooltipPriceValue').textContent;"), R"("1,500")");

    // A failed read: the message stays while renders carry no error.
    Refuse("read_catalogue", "Busy", "Catalogue unavailable.");
    // The event makes the page read the catalogue again and so run into the refusal. It shows a
    // sentence of its own, not the refusal's message.
    Emit("catalogue-updated", "null");
    EXPECT_TRUE(TextIs("ZoneError", "Could not load spot catalogue."));
    // Waiting for snapshot "2" to be shown proves that a render took place before the error is
    // checked again.
    Emit("tracking-state", Json(Frontend::SnapshotSamples::SampleSnapshot("2")));
    ASSERT_TRUE(Shown("2"));
    EXPECT_EQ(Text("ZoneError"), R"("Could not load spot catalogue.")");
    EXPECT_EQ(Property("ZoneError", "hidden"), "false");
    // A catalogue read again clears it.
    Reply("read_catalogue", Tracking::SnapshotJson::RecordJson(Catalogue()));
    Emit("catalogue-updated", "null");
    EXPECT_TRUE(PageShows("return document.getElementById('ZoneError').hidden;", "true"));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
