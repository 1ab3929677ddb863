// HudViewTests: the HUD's page in its transparent window on the scripted host:
// the header, lamp and rates, the slots in value order, the custom layout,
// opacity and dragging, and the silver graph drawn on its canvas.

#include "Desktop/Tests/Run/OverlayHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using P = TrackingPhase;

// The tests share one pattern: open the HUD with a first snapshot, publish others under rising
// revisions and read the page back by script. Page, Text and Property answer with the JSON text of
// the value, so an expected string carries its own quotes, as in R"("up")", while numbers and
// booleans stand bare.
class HudViewTests : public OverlayHarness {
 protected:
  // Lists the item ids in document order, which is the order on screen. A slot without an item
  // holds an empty id and is listed as "", so the length of the list also shows that the number of
  // slots stays the same.
  std::string SlotIds() {
    return Page("return Array.from(document.querySelectorAll('#HudSecondary .HudSlot'), (s) => s.dataset.itemId);");
  }
};

// The values sit on the edges of the page's formatting, so a change from rounding to truncating,
// or the reverse, shows up as a different text.
TEST_F(HudViewTests, TheHeaderLampAndRatesFollowTheSnapshot) {
  const int code = RunPage([&](GtkShell&) {
    auto hud = Hud("1");
    hud.ZoneName = "Sunken <b>Quarry</b>";
    // 3723999 ms is 1 h 2 min 3.999 s. The expected "1h 2m 3s" shows that a started second is cut
    // off, not rounded up to 4.
    hud.ElapsedMilliseconds = "3723999";
    hud.KnownProfit = "-1234567";
    hud.ProfitComplete = false;
    // 1950 lies exactly halfway between 1.9k and 2.0k, and the expected "2.0k" fixes the rounding
    // as upwards.
    hud.ProfitPerHour = "1950";
    // The two rates differ by 6 in 10000. Both would read 10.0k when shortened, yet the arrow must
    // point up, so the direction has to come from the full numbers and not from the displayed
    // text.
    hud.Trend.TrashPerHour = "10006";
    hud.Trend.SessionTrashPerHour = "10000";
    ASSERT_TRUE(OpenHud(hud));
    EXPECT_EQ(Text("HudZone"), R"("Sunken <b>Quarry</b>")");
    EXPECT_EQ(Text("HudTime"), R"("Time: 1h 2m 3s")");
    EXPECT_EQ(Text("HudSilver"), R"("−1,234,567")");
    EXPECT_EQ(Property("HudSilver", "title"), R"("Known profit portion · incomplete")");
    EXPECT_EQ(Text("HudRateNumber"), R"("2.0k")");
    EXPECT_EQ(Property("HudRateNumber", "title"),
              R"("Session average silver per hour · updates every 15 active seconds · known profit portion, incomplete")");
    EXPECT_EQ(Text("HudTrashRate"), R"("10.0k/hr")");
    EXPECT_EQ(Property("HudEfficiency", "dataset.direction"), R"("up")");
    EXPECT_EQ(Page("return document.getElementById('HudEfficiency').getAttribute('aria-label');"),
              R"("Trash loot efficiency above session average")");

    // The lamp by phase: its state, image and texts; recovering is tinted.
    const struct {
      P Phase;
      const char* Status;
      const char* Image;
      const char* Text;
    } lamps[] = {
        {P::Recovering, "recovering", "TrackerActive.png", "Recovering tracking"},
        {P::Running, "running", "TrackerActive.png", "Tracking running"},
        {P::Paused, "paused", "TrackerInactive.png", "Tracking paused"},
        {P::Idle, "paused", "TrackerInactive.png", "Tracking paused"},
    };
    // The opening snapshot took revision 1. The counter is raised before each use, so the first
    // lamp is published as 2 and the blocks after the loop go on from there without reusing a
    // number.
    int revision = 1;
    for (const auto& lamp : lamps) {
      auto next = Hud(std::to_string(++revision));
      next.Phase = lamp.Phase;
      if (lamp.Phase == P::Recovering) next.Recovery = Tracking::PageRecords::RecoverySnapshot{7, "", false};
      ASSERT_TRUE(PublishHud(next));
      // An image that failed to load also counts as complete, so the natural width is what proves
      // that the picture was decoded. Status, texts and filter are read in the same script, so
      // they belong to one state of the page.
      EXPECT_EQ(Page("const l = document.getElementById('HudStatus'); return [l.dataset.status,"
                     " l.getAttribute('src'), l.alt, l.title, l.complete && l.naturalWidth > 0,"
                     " getComputedStyle(l).filter];"),
                std::string("[") + Js(lamp.Status) + "," + Js(std::string("Assets/images/hud/") + lamp.Image) + "," +
                    Js(lamp.Text) + "," + Js(lamp.Text) + ",true," +
                    Js(lamp.Phase == P::Recovering ? "hue-rotate(285deg) saturate(2)" : "none") + "]")
          << lamp.Text;
    }

    // Without rates: "—", the waiting texts and the flat arrow; equal rates are flat.
    auto waiting = Hud(std::to_string(++revision));
    waiting.ProfitPerHour = std::nullopt;
    waiting.ProfitComplete = true;
    // Only the current rate is missing here while the session average is still given. One missing
    // side is enough for the flat arrow and the waiting text.
    waiting.Trend.TrashPerHour = std::nullopt;
    waiting.Trend.SessionTrashPerHour = "10000";
    ASSERT_TRUE(PublishHud(waiting));
    EXPECT_EQ(Text("HudRateNumber"), R"("—")");
    EXPECT_EQ(Property("HudRateNumber", "title"), R"("Waiting for the session rate")");
    EXPECT_EQ(Property("HudSilver", "title"), R"("Profit")");
    EXPECT_EQ(Text("HudTrashRate"), R"("—/hr")");
    EXPECT_EQ(Property("HudEfficiency", "dataset.direction"), R"("flat")");
    EXPECT_EQ(Property("HudEfficiency", "title"), R"("Waiting for trash loot rate")");
    const struct {
      const char* Current;
      const char* Direction;
    } arrows[] = {{"10005", "flat"}, {"9994", "down"}, {"10006", "up"}};
    // Against an average of 10000, a rate of 10005 (0.05 % more) still counts as flat, while 10006
    // and 9994 (0.06 % either way) turn the arrow. Small differences are therefore tolerated, and
    // equality in the strict sense is not required.
    for (const auto& arrow : arrows) {
      auto rated = Hud(std::to_string(++revision));
      rated.Trend.TrashPerHour = arrow.Current;
      rated.Trend.SessionTrashPerHour = "10000";
      ASSERT_TRUE(PublishHud(rated));
      EXPECT_EQ(Property("HudEfficiency", "dataset.direction"), Js(arrow.Direction)) << arrow.Current;
    }
  });
  EXPECT_EQ(code, 0);
}

TEST_F(HudViewTests, SlotsShowTheMostValuableItemsAndTheTrashSlot) {
  const int code = RunPage([&](GtkShell&) {
    // Grinding without trash rows: the primary slot stays empty and seven of eight show.
    auto hud = Hud("1");
    // The rows come unsorted, and their values travel as decimal text. 18446744073709551615 and
    // 18446744073709551616 become the same number as doubles, and row 3 is listed before row 8, so
    // 8 coming first requires an exact comparison. Rows 4 and 5 tie at 10 and go by the lower id.
    // Rows 1 and 9 have no value and come last, again by id, which leaves 9 as the eighth row
    // without a slot.
    hud.Loot = {Row(9, std::nullopt), Row(3, "18446744073709551615"), Row(8, "18446744073709551616"),
                Row(1, std::nullopt), Row(5, "10"), Row(4, "10"), Row(7, "2", "12"), Row(6, "900")};
    hud.Loot[6].Tier = 2;
    // A well-formed icon name with no image behind it, so that the slot has to fall back to
    // showing its item id.
    hud.Loot[6].IconKey = std::string(64, 'c') + ".png";
    ASSERT_TRUE(OpenHud(hud));
    EXPECT_EQ(SlotIds(), R"(["8","3","6","4","5","7","1"])");
    EXPECT_EQ(Property("HudPrimary", "dataset.itemId"), R"("")");
    EXPECT_EQ(Page("return document.querySelector('#HudPrimary .HudSlotQuantity').textContent;"), R"("")");
    // Tier 2 overlays the third tier image; an icon that is not there shows the item id.
    const std::string slot7 = "document.querySelector('#HudSecondary .HudSlot[data-item-id=\"7\"]')";
    EXPECT_EQ(Page("return " + slot7 + ".querySelector('.HudSlotTier').getAttribute('src');"),
              R"("Assets/images/hud/SlotTier3.png")");
    // The browser reports a failed image load some time after the slot was drawn, hence PageShows
    // here and not a single Page read. The quantity must stay visible beside the fallback text.
    EXPECT_TRUE(PageShows("const s = " + slot7 + "; return [s.querySelector('.HudSlotMissing').hidden,"
                          " s.querySelector('.HudSlotMissing').textContent, s.querySelector('.HudSlotIcon').hidden,"
                          " s.querySelector('.HudSlotQuantity').textContent];",
                          R"([false,"7",true,"12"])"));
    EXPECT_EQ(Page("return document.querySelector('#HudSecondary .HudSlot[data-item-id=\"8\"] .HudSlotTier').hidden;"),
              "true");

    // Grinding with trash: the trash row of the highest quantity in the 52 px slot.
    auto trash = Hud("2");
    // Rows 4 and 2 tie at the highest trash quantity, 20. Row 2 is expected, which has the higher
    // value and the lower id although it is listed later. Row 3 is worth more than both, but its
    // quantity of 19 loses. The rows left over, trash or not, then go by value: 500, 9 and 1,
    // followed by four empty slots.
    trash.Loot = {Row(1, "500"), Row(4, "1", "20"), Row(2, "5", "20"), Row(3, "9", "19")};
    // Starts at 1 so that row 1 stays ordinary loot. It is the most valuable row, and yet it must
    // not take the primary slot while grinding.
    for (size_t at = 1; at < trash.Loot.size(); ++at) trash.Loot[at].Trash = true;
    ASSERT_TRUE(PublishHud(trash));
    EXPECT_EQ(Property("HudPrimary", "dataset.itemId"), R"("2")");
    EXPECT_EQ(SlotIds(), R"(["1","3","4","","","",""])");
    EXPECT_EQ(Page("const r = document.getElementById('HudPrimary').getBoundingClientRect(); return [r.left, r.top, r.width];"),
              "[11,94,52]");
    EXPECT_EQ(Page("return document.querySelector('#HudPrimary .HudSlotHolder img').getAttribute('src');"),
              R"("Assets/images/hud/PrimaryFrame.png")");

    // Gathering: the most valuable row in the primary slot, drawn as a 44 px slot.
    trash.Revision = "3";
    // The rows are the same as before and only the activity differs. The trash mark no longer
    // matters: row 1 with 500 moves to the primary slot, and 3, 2 and 4 follow with 9, 5 and 1.
    trash.Activity = "gathering";
    ASSERT_TRUE(PublishHud(trash));
    EXPECT_EQ(Property("HudPrimary", "dataset.itemId"), R"("1")");
    EXPECT_EQ(SlotIds(), R"(["3","2","4","","","",""])");
    EXPECT_EQ(Page("return document.getElementById('Hud').classList.contains('Gathering');"), "true");
    EXPECT_EQ(Page("const r = document.getElementById('HudPrimary').getBoundingClientRect(); return [r.width, r.height];"),
              "[44,44]");
    EXPECT_EQ(Page("const r = document.querySelector('#HudSecondary .HudSlot').getBoundingClientRect(); return [r.left, r.top, r.width];"),
              "[67,99,44]");
  });
  EXPECT_EQ(code, 0);
}

// Position, dragging and opacity arrive inside the snapshot's configuration, so the page has to
// apply them again with each snapshot and also take them back when they are reset.
TEST_F(HudViewTests, TheCustomLayoutOpacityAndDraggingFollowThePreferences) {
  const int code = RunPage([&](GtkShell&) {
    auto hud = Hud("1");
    ASSERT_TRUE(OpenHud(hud));
    // Gathers everything the preferences influence in one script, so a case that applies only part
    // of a layout fails as a whole. The computed opacity is a string and the width a number, which
    // is why only the former is quoted in the expected texts.
    const auto layout = [&] {
      return Page("const h = document.getElementById('Hud'); return [h.dataset.position,"
                  " document.documentElement.classList.contains('Custom'), h.classList.contains('Draggable'),"
                  " getComputedStyle(h).opacity, h.getBoundingClientRect().width,"
                  " document.querySelector('.HudVerticalLine').getAttribute('src'),"
                  " document.querySelector('#HudSecondary .HudSlotHolder img').getAttribute('src')];");
    };
    EXPECT_EQ(layout(), R"(["default",false,false,"1",502,"Assets/images/hud/VerticalLine.png","Assets/images/hud/ItemSlot.png"])");
    EXPECT_TRUE(PageImagesLoad());
    // The overlay's window shows through wherever the HUD draws nothing.
    EXPECT_EQ(Page("return [getComputedStyle(document.documentElement).backgroundColor,"
                   " getComputedStyle(document.body).backgroundColor];"),
              R"x(["rgba(0, 0, 0, 0)","rgba(0, 0, 0, 0)"])x");
    const struct {
      const char* Position;
      bool Dragging;
      uint8_t Opacity;
      const char* Shown;
    } cases[] = {
        {"custom", true, 10,
         R"(["custom",true,true,"0.1",602,"Assets/images/hud/custom/VerticalLine.png","Assets/images/hud/custom/ItemSlot.png"])"},
        {"custom", false, 55,
         R"(["custom",true,false,"0.55",602,"Assets/images/hud/custom/VerticalLine.png","Assets/images/hud/custom/ItemSlot.png"])"},
        {"default", true, 100,
         R"(["default",false,false,"1",502,"Assets/images/hud/VerticalLine.png","Assets/images/hud/ItemSlot.png"])"},
    };
    int revision = 1;
    // Opacity is a percentage, so 55 must compute to 0.55. The last case asks for dragging at the
    // default position and expects no Draggable class: the preference takes effect only together
    // with the custom position. It also checks that the custom images and width are dropped again.
    for (const auto& test : cases) {
      auto next = Hud(std::to_string(++revision));
      next.Config.Window.HudPosition = test.Position;
      next.Config.Window.HudDragging = test.Dragging;
      next.Config.Window.HudOpacity = test.Opacity;
      ASSERT_TRUE(PublishHud(next));
      EXPECT_EQ(layout(), test.Shown) << test.Position << " " << test.Dragging;
    }
    // The last case of the loop left the HUD at its default position, so this is the narrow graph.
    // The custom snapshot that follows must widen it to 506 px while its height stays at 120.
    EXPECT_EQ(Page("const r = document.getElementById('HudTrendGraph').getBoundingClientRect(); return [r.width, r.height];"),
              "[432,120]");
    auto custom = Hud(std::to_string(++revision));
    custom.Config.Window.HudPosition = "custom";
    ASSERT_TRUE(PublishHud(custom));
    EXPECT_EQ(Page("const r = document.getElementById('HudTrendGraph').getBoundingClientRect(); return [r.width, r.height];"),
              "[506,120]");
    EXPECT_TRUE(PageImagesLoad());

    // A primary press anywhere on the HUD asks the host to drag it; another button does not.
    auto back = Hud(std::to_string(++revision));
    // This returns to the fixture's own preferences, with the default position and no Draggable
    // class. The page is expected to send its request even so, which means that the request does
    // not depend on that class.
    ASSERT_TRUE(PublishHud(back));
    // The press of the other button goes first. That nothing happens cannot be waited for, but the
    // request of the primary press after it can, and the count then covers both presses.
    Click("#HudZone", 2);
    Click("#HudTrashRate");
    ASSERT_TRUE(WaitUntil([&] { return CallCount("hud_drag") == 1; }));
    EXPECT_EQ(LastArguments("hud_drag"), "{}");
  });
  EXPECT_EQ(code, 0);
}

// The drawing is checked through the recorded canvas calls, so the expected counts follow from how
// the grid, the area and the line are built. A change to the number of segments or paths needs new
// counts here even if the picture looks the same.
TEST_F(HudViewTests, TheGraphDrawsItsPointsOnceAndOnlyTheLastSixty) {
  const int code = RunPage([&](GtkShell&) {
    auto hud = Hud("1");
    hud.Trend.Points.clear();
    ASSERT_TRUE(OpenHud(hud));
    EXPECT_EQ(Page("return document.getElementById('HudTrendGraph').getAttribute('aria-label');"),
              R"("Silver per hour trend, waiting for a sample")");
    // The labels' "Segoe UI" is DejaVu Sans here, so the plot's left edge is the same in every run.
    EXPECT_EQ(Page("const c = document.createElement('canvas').getContext('2d'); const width = (font) => {"
                   " c.font = font; return c.measureText('1.1K \u22121.5M').width; };"
                   " return width('11px \"Segoe UI\"') === width('11px \"DejaVu Sans\"')"
                   " && width('11px \"Segoe UI\"') !== width('11px monospace');"),
              "true");
    // Recording starts after the opening draw, so that draw is not counted. Each entry holds the
    // method's name followed by its arguments, and calling this again starts from an empty list.
    RecordCanvas();

    // One point: the grid and the marker at the right edge (432 - 6), no line.
    auto one = Hud("2");
    one.Trend.Points = {{"60000", "1000"}};
    ASSERT_TRUE(PublishHud(one));
    // The first argument after the image is its left edge, so adding half of the 10 px width gives
    // the marker's centre: 421 + 5 = 426.
    EXPECT_EQ(Page("return window.__canvasCalls.filter((c) => c[0] === 'drawImage').map((c) => [c[1] + 5, c[3], c[4]]);"),
              "[[426,10,10]]");
    // Each of the three grid lines takes one lineTo. A single point adds no segment and encloses
    // no area, so there is nothing to fill either.
    EXPECT_EQ(CanvasCount("lineTo"), "3");
    EXPECT_EQ(CanvasCount("fill"), "0");
    // A single value has no spread of its own, so the scale must open a range around it: 1000
    // becomes the middle label, with 940 below. Without that range the three grid lines would fall
    // together.
    EXPECT_EQ(Page("return window.__canvasCalls.filter((c) => c[0] === 'fillText').map((c) => c[1]);"),
              R"(["940","1K","1.1K"])");
    EXPECT_EQ(Page("return document.getElementById('HudTrendGraph').getAttribute('aria-label');"),
              R"("Silver per hour trend, 1 samples. Latest 1.0k silver per hour.")");

    // The same points again (a newer snapshot) draw nothing.
    RecordCanvas();
    one.Revision = "3";
    // The changed time is what makes the next check meaningful. Once "0h 1m 1s" is on the page the
    // newer snapshot has been rendered, so an empty call list means that the graph skipped its
    // drawing and not that the snapshot had yet to arrive.
    one.ElapsedMilliseconds = "61000";
    ASSERT_TRUE(PublishHud(one));
    EXPECT_TRUE(TextIs("HudTime", "Time: 0h 1m 1s"));
    EXPECT_EQ(Page("return window.__canvasCalls.length;"), "0");

    // 61 points handed to the render: the first is left out, the second starts at the left edge.
    RecordCanvas();
    // The module is already loaded, so this import yields the same instance that draws the page's
    // HUD. The snapshot is a copy of the last one with a new revision and 61 points, from 0 to
    // 60000 ms and from 1000 to 1060 silver, passed to the render without going through the host's
    // event.
    Run(R"JS(import('./Dom.mjs').then((dom) => {
      const points = Array.from({ length: 61 }, (_, at) => ({ ElapsedMilliseconds: String(at * 1000), SilverPerHour: String(1000 + at) }));
      const snapshot = { ...)JS" + Json(one) + R"JS(, Revision: "4" };
      snapshot.Trend = { ...snapshot.Trend, Points: points };
      dom.render("hud", snapshot, null, "", false);
    }))JS");
    // The import resolves later than the script that starts it, so the counts must wait until
    // revision 4 is on the page.
    ASSERT_TRUE(Shown("4"));
    EXPECT_EQ(Page("return document.getElementById('HudTrendGraph').getAttribute('aria-label');"),
              R"("Silver per hour trend, 60 samples. Latest 1.1k silver per hour.")");
    // Three grid lines, the area (60 points and its two bottom corners) and the line (59 more).
    EXPECT_EQ(CanvasCount("lineTo"), std::to_string(3 + 61 + 59));
    // The first three moveTo calls belong to the grid and the fourth to the area, so index 4 is
    // the start of the line. Its x equals the grid's left end only if the dropped first point has
    // no part in the time range either.
    EXPECT_EQ(Page("const grid = window.__canvasCalls.find((c) => c[0] === 'moveTo');"
                   " const line = window.__canvasCalls.filter((c) => c[0] === 'moveTo')[4];"
                   " return [line[1] === grid[1], window.__canvasCalls.filter((c) => c[0] === 'drawImage').map((c) => c[1] + 5)];"),
              "[true,[426]]");
    EXPECT_EQ(CanvasCount("stroke"), "2");  // The grid's lines, then the line.
    EXPECT_EQ(CanvasCount("fill"), "1");
  });
  EXPECT_EQ(code, 0);
}

// The graph keeps its grid between draws: whatever changed since the last
// draw, the canvas shows what a new graph draws of the same points.
TEST_F(HudViewTests, TheGraphsGridFollowsEveryChangeOfItsInputs) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenHud(Hud("1")));
    // Each case draws two inputs in turn on one graph and only the second on a new one, then
    // compares all pixels. A difference is reported as stale. If the second input changes nothing
    // in the picture, that is reported too, because such a case would prove nothing. For "new
    // times in the same range" the values stay equal and only the spacing changes, from even 15 s
    // steps to squares of 1, 4, 9 s and so on. The draw takes the points, width, height and an
    // optional duration.
    EXPECT_EQ(Page(R"JS(
      const { TrendGraph } = await import("./TrendGraph.mjs");
      const points = (count, base, step) => Array.from({ length: count }, (_, at) =>
        ({ ElapsedMilliseconds: String((at + 1) * 15000), SilverPerHour: String(base + at * step) }));
      const some = points(60, 1000, 1);
      const later = some.map((point, at) => ({ ...point, ElapsedMilliseconds: String((at + 1) ** 2 * 1000) }));
      const cases = {
        "a new range": [[some, 432, 120], [points(60, 2000000, 50000), 432, 120]],
        "a range below zero": [[some, 432, 120], [points(60, -1500000, 1000), 432, 120]],
        "new times in the same range": [[some, 432, 120], [later, 432, 120]],
        "a wider canvas": [[some, 432, 120], [some, 506, 120]],
        "a taller canvas": [[some, 432, 120], [some, 432, 128]],
        "the first point": [[[], 432, 120], [points(1, 1000, 0), 432, 120]],
        "no points left": [[some, 432, 120], [[], 432, 120]],
        "a duration": [[some, 432, 120], [some, 432, 120, "1800000"]],
        "a longer session": [[some, 475, 128, "900000"], [some, 475, 128, "7200000"]],
      };
      const pixels = (graph) => Array.from(graph.canvas.getContext("2d").getImageData(0, 0, graph.canvas.width, graph.canvas.height).data);
      const same = (a, b) => a.length === b.length && a.every((value, at) => value === b[at]);
      const found = [];
      for (const [name, [first, second]] of Object.entries(cases)) {
        // One task: the marker's image is in or out for all three draws alike.
        const kept = new TrendGraph(document.createElement("canvas"));
        const fresh = new TrendGraph(document.createElement("canvas"));
        kept.draw(...first);
        const before = pixels(kept);
        kept.draw(...second);
        fresh.draw(...second);
        const after = pixels(fresh);
        if (!same(pixels(kept), after)) found.push(`${name}: stale`);
        if (same(before, after)) found.push(`${name}: no change`);
      }
      return found;)JS"),
              "[]");
  });
  EXPECT_EQ(code, 0);
}

// Each snapshot is shown in full whatever came before it: after a snapshot
// that changes every part of the HUD (emptying slots among them), the first
// snapshot again shows exactly what it showed the first time, element by
// element.
TEST_F(HudViewTests, EveryPartFollowsASnapshotAndTheOneBeforeIt) {
  // Comparing a full dump of the elements finds leftovers that checks on single fields would miss,
  // such as an attribute, a class or a hidden flag that the next snapshot does not reset.
  const int code = RunPage([&](GtkShell&) {
    // Every element of the HUD with its attributes and texts, in document order
    // (the error line and the music layers belong to other parts of the page).
    constexpr std::string_view kShown = R"JS(
      const parts = [`Custom=${document.documentElement.classList.contains("Custom")}`];
      const walk = (node, path) => {
        if (node.nodeType === Node.TEXT_NODE) return parts.push(`${path} "${node.data}"`);
        if (node.nodeType !== Node.ELEMENT_NODE || node.id === "SessionError" ||
            node.matches(".HudChaos, .MusicLayer")) return;
        const attributes = Array.from(node.attributes, (a) => `${a.name}=${a.value}`).sort().join(" ");
        parts.push(`${path} <${node.tagName} ${attributes} hidden=${node.hidden}>`);
        Array.from(node.childNodes).forEach((child, at) => walk(child, `${path}/${at}`));
      };
      walk(document.getElementById("Hud"), "Hud");
      return parts.join("\n");)JS";
    auto first = Hud("1");
    first.ZoneName = "Sunken Quarry";
    first.ElapsedMilliseconds = "3723999";
    first.KnownProfit = "35670000";
    first.ProfitComplete = true;
    first.ProfitPerHour = "18250000";
    first.Trend.TrashPerHour = "1260";
    first.Trend.SessionTrashPerHour = "1180";
    first.Trend.Points = {{"60000", "1000"}, {"120000", "2000"}};
    first.Config.Window.HudPosition = "custom";
    first.Config.Window.HudDragging = true;
    first.Config.Window.HudOpacity = 40;
    first.Loot.clear();
    // Eight rows fill every slot: row 8 is the only trash and takes the primary slot, the other
    // seven take the secondary ones. The second snapshot has just two rows, so six secondary slots
    // must be emptied and later filled again. The remainder by 6 gives tiers 1 to 5, then 0, 1 and
    // 2.
    for (uint32_t id = 1; id <= 8; ++id) {
      auto row = Row(id, std::to_string(9000 / id), std::to_string(id * 13));
      // Without an icon key there is no image whose late load or failure could change a slot
      // between two dumps.
      row.IconKey = std::nullopt;
      row.Tier = static_cast<uint8_t>(id % 6);
      row.Trash = id == 8;
      first.Loot.push_back(row);
    }
    auto second = Hud("2");
    second.Phase = TrackingPhase::Paused;
    second.Activity = "gathering";
    second.ZoneName = "Mossy Grove";
    second.ElapsedMilliseconds = "61000";
    second.KnownProfit = "-1234567";
    second.ProfitComplete = false;
    second.ProfitPerHour = "1950";
    second.Trend.TrashPerHour = "900";
    second.Trend.SessionTrashPerHour = "1180";
    second.Trend.Points = {{"60000", "5000"}};
    second.Loot = {Row(20, "10", "3"), Row(21, std::nullopt, "4")};
    second.Loot[0].IconKey = std::nullopt;
    second.Loot[1].IconKey = std::nullopt;
    second.Loot[1].Tier = 5;
    second.Loot[1].Name = std::nullopt;
    // Has to be set before the HUD opens, because the page asks for the switch during its set-up.
    // With the visualizer on, its classes would appear in the dump, which leaves out only the
    // music layers themselves.
    Reply("ReadMusicVisualizer", "false");
    ASSERT_TRUE(OpenHud(first));
    const std::string shown = Page(kShown);
    ASSERT_TRUE(PublishHud(second));
    const std::string changed = Page(kShown);
    EXPECT_EQ(Text("HudZone"), R"("Mossy Grove")");
    EXPECT_EQ(Property("HudStatus", "dataset.status"), R"("paused")");
    EXPECT_EQ(Property("HudPrimary", "dataset.itemId"), R"("20")");
    EXPECT_EQ(SlotIds(), R"(["21","","","","","",""])");
    EXPECT_EQ(Property("HudEfficiency", "dataset.direction"), R"("down")");
    // The content is that of the first snapshot under a new revision. The revision is kept on
    // ApplicationRoot and does not appear in the dump, so the two dumps can be compared as they
    // are.
    first.Revision = "3";
    ASSERT_TRUE(PublishHud(first));
    EXPECT_EQ(Page(kShown), shown);
    // Guards the comparison above: if the second snapshot had changed nothing on the page,
    // returning to the first would match without showing anything.
    EXPECT_NE(changed, shown);
    // A text put there by anyone else is replaced all the same.
    Run("document.getElementById('HudZone').textContent = 'Elsewhere'");
    second.Revision = "4";
    ASSERT_TRUE(PublishHud(second));
    EXPECT_EQ(Text("HudZone"), R"("Mossy Grove")");
    // Setting textContent from outside removed the text node the page had written. Updating a
    // remembered node would leave "Elsewhere" standing, and adding a new one beside it would leave
    // two nodes.
    EXPECT_EQ(Page("return document.getElementById('HudZone').childNodes.length;"), "1");
  });
  EXPECT_EQ(code, 0);
}

// A snapshot the page refuses is not drawn: the HUD keeps the last one it
// accepted and shows why, and the next good snapshot is drawn again.
TEST_F(HudViewTests, ARefusedSnapshotLeavesTheLastOneShown) {
  const int code = RunPage([&](GtkShell&) {
    auto hud = Hud("1");
    hud.ZoneName = "Sunken Quarry";
    hud.Trend.Points = {{"60000", "1000"}, {"120000", "2000"}};
    ASSERT_TRUE(OpenHud(hud));
    auto refused = hud;
    refused.Revision = "2";
    refused.ZoneName = "Out of order";
    // The second sample is earlier than the first, and this order is what the page rejects. The
    // zone name changes along with it, so a snapshot drawn in part before its check would be
    // noticed.
    refused.Trend.Points = {{"120000", "1000"}, {"60000", "2000"}};
    ASSERT_TRUE(Emit("hud-state", Json(refused)));
    // Waiting for the error first ensures that the page has handled the refused snapshot. Only
    // then do the unchanged zone, revision and graph label below mean anything.
    EXPECT_TRUE(TextIs("SessionError", "Invalid backend snapshot: Invalid HUD trend order."));
    EXPECT_EQ(Text("HudZone"), R"("Sunken Quarry")");
    EXPECT_EQ(Page("return document.getElementById('ApplicationRoot').dataset.revision;"), R"("1")");
    EXPECT_EQ(Page("return document.getElementById('HudTrendGraph').getAttribute('aria-label');"),
              R"("Silver per hour trend, 2 samples. Latest 2.0k silver per hour.")");
    // Copied from the accepted snapshot, so its points are in order again. Its revision is 3 while
    // the page still stands at 1, so a gap left by a refused revision must not stop the next one.
    auto next = hud;
    next.Revision = "3";
    next.ZoneName = "Sunken Quarry 2";
    ASSERT_TRUE(PublishHud(next));
    EXPECT_EQ(Text("HudZone"), R"("Sunken Quarry 2")");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(HudViewTests, TheHudFollowsTheMusicSwitchFromItsSetUpUntilItsReset) {
  const int code = RunPage([&](GtkShell&) {
    // The reply is prepared before opening because the set-up reads the switch once. Later changes
    // arrive as music-visualizer events, which is why the read count stays at 1.
    Reply("ReadMusicVisualizer", "true");
    ASSERT_TRUE(OpenHud(Hud("1")));
    // Joins three facts into one text: the class on the root element, the canvases under an
    // enabled HudTotal and the images of the HudChaos element. "true 1 2" is the complete
    // visualizer and "false 0 0" its complete removal.
    const std::string shows = "return [document.documentElement.classList.contains('MusicHud'),"
                              " document.querySelectorAll('#HudTotal.MusicEnabled .MusicCanvas').length,"
                              " document.querySelectorAll('.HudChaos img').length].join(' ');";
    // The set-up loaded the visualizer's module, which read the host's switch.
    EXPECT_TRUE(PageShows(shows, R"("true 1 2")"));
    EXPECT_EQ(CallCount("ReadMusicVisualizer"), 1u);
    ASSERT_TRUE(Emit("music-visualizer", "false"));
    EXPECT_TRUE(PageShows(shows, R"("false 0 0")"));
    ASSERT_TRUE(Emit("music-visualizer", "true"));
    EXPECT_TRUE(PageShows(shows, R"("true 1 2")"));
    // The page's reset removes the visualizer and stops following the switch.
    Run("import('./Dom.mjs').then((dom) => dom.dispose())");
    EXPECT_TRUE(PageShows(shows, R"("false 0 0")"));
    ASSERT_TRUE(Emit("music-visualizer", "true"));
    EXPECT_EQ(Page(shows), R"("false 0 0")");
  });
  EXPECT_EQ(code, 0);
}

// three.js comes only with the first sphere: without its files the HUD still
// sets up and follows the switch, and only switching on finds them missing.
TEST_F(HudViewTests, TheSphereLibraryLoadsOnlyWhenTheVisualizerIsSwitchedOn) {
  PageOptions options;
  // Both files are withheld from the page, so any attempt to load the library fails, and the
  // moment of that failure shows when the load was tried.
  options.LeaveOut = {"Effects/three/three.module.js", "Effects/three/three.core.js"};
  const int code = RunPage([&](GtkShell&) {
    Reply("ReadMusicVisualizer", "false");
    ASSERT_TRUE(OpenHud(Hud("1")));
    ASSERT_TRUE(WaitUntil([&] { return CallCount("ReadMusicVisualizer") == 1; }));
    const std::string shows = "return [document.documentElement.classList.contains('MusicHud'),"
                              " document.querySelectorAll('#HudTotal.MusicEnabled .MusicCanvas').length,"
                              " document.getElementById('HudTotal').dataset.musicError !== undefined].join(' ');";
    // Leaves a load started during set-up the chance to fail and set its error before the check
    // that there is none.
    Advance(100);
    EXPECT_EQ(Page(shows), R"("false 0 false")");
    ASSERT_TRUE(Emit("music-visualizer", "true"));
    // The switch itself is followed, so the root class is on, but no canvas appears and the error
    // is noted on HudTotal. The next check makes sure that the failed start leaves no layer
    // behind.
    EXPECT_TRUE(PageShows(shows, R"("true 0 true")"));
    EXPECT_EQ(Page("return document.querySelectorAll('.MusicLayer').length;"), "0");
  }, options);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
