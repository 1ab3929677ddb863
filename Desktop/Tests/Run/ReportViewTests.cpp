// ReportViewTests: the session report's page in its window on the scripted
// host: its heights, texts and loot, the graph over the session, the buffs,
// the class portrait and symbol, and a report that cannot be read.

#include "Desktop/Tests/Run/OverlayHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

// Opens the session report page through a scripted host and compares what it renders with exact
// expected strings. Each test passes its body to RunPage, which hands back an exit code. Inside, a
// sample report or a prepared refusal is set up first, the window is opened, and a waiting check
// on one visible text comes before the direct reads of the document. Later reports are pushed into
// the same open page with Show, so one test can also check that values from the previous report
// are replaced or cleared.
class ReportViewTests : public OverlayHarness {
 protected:
  // Reads the inline style of the root element, so a height that comes only from a stylesheet
  // would appear as an empty string.
  std::string Heights() {
    return Page("const s = document.documentElement.style; return ['--report-height', '--report-loot-height',"
                " '--report-graph-height'].map((n) => s.getPropertyValue(n));");
  }
  std::string LootIds() {
    // The ids come in document order, so comparing the array also checks how the page sorted the
    // loot.
    return Page("return Array.from(document.querySelectorAll('#ReportLoot .LootSlot'), (s) => Number(s.dataset.itemId));");
  }
  // Hands `report` to the page as the host's reply would.
  void Show(const Tracking::ReplyRecords::SavedSessionReport& report) {
    // The import settles asynchronously, so the page may still show the previous report when this
    // returns. Callers first wait for a value that only the new report has, then read the rest.
    Run("import('./Dom.mjs').then((dom) => dom.report(" + Tracking::SnapshotJson::RecordJson(report) + "))");
  }
};

TEST_F(ReportViewTests, TheSheetShowsTheSessionAndTakesItsHeights) {
  // A failed ASSERT inside the lambda leaves only the lambda; the exit code is still checked
  // afterwards.
  const int code = RunPage([&](GtkShell&) {
    const auto report = SampleReport(17, false, false);
    // "%73%31" is "s1" with each byte percent-encoded. The request recorded below must carry the
    // decoded id.
    ASSERT_TRUE(OpenReport(report, "%73%31", 595));
    ASSERT_TRUE(TextIs("ReportPlayer", "Lv.62 Venk"));
    EXPECT_EQ(LastArguments("read_saved_report"), R"({"id":"s1"})");
    EXPECT_EQ(Heights(), R"(["595px","208px","0px"])");
    EXPECT_EQ(Text("ReportClass"), R"("Warrior")");
    // The zone name contains tags on purpose: they must come out as literal characters, which they
    // would not if the name were inserted as markup.
    EXPECT_EQ(Text("ReportZone"), R"("Monster Zone: Sunken <b>Quarry</b>")");
    EXPECT_EQ(Text("ReportTime"), R"("Time: 1h 2m 3s")");
    EXPECT_EQ(Text("ReportDate"), R"("Date: 5/1/2024, 12:30:00 PM")");
    EXPECT_EQ(Text("ReportMonsters"), R"("Monsters Defeated: 12,845")");
    // Net is gross less tax and buff cost: 41,000,000 - 5,330,000 - 1,000,000 = 34,670,000.
    EXPECT_EQ(Text("ReportNet"), R"("34,670,000")");
    // The raw string needs the x delimiter because the text itself ends in a parenthesis followed
    // by a quote, which would close a plain one early.
    EXPECT_EQ(Text("ReportGross"), R"x(" (41,000,000)")x");
    EXPECT_EQ(Property("ReportSilver", "title"),
              R"("Gross loot: 41,000,000\nTax: 5,330,000\nBuff cost: 1,000,000\nProfit after costs: 34,670,000\n)"
              R"(Incomplete estimate: unknown costs or loot values are omitted.")");
    // Loot order: trash first, then higher tier, higher quantity, lower id.
    EXPECT_EQ(LootIds(), "[5,10,15,2,8,11,14,17,1,4,7,13,16,3,6,9,12]");
    EXPECT_EQ(Page("return document.querySelector('#ReportLoot .LootSlot').tabIndex;"), "0");
    // Without buffs or points the buffs block, its separator and the trend are hidden.
    EXPECT_EQ(Page("return ['ReportBuffs', 'ReportBuffsSeparator', 'ReportTrend'].map((id) => document.getElementById(id).hidden);"),
              "[true,true,true]");
    // The page is as tall as the window's height for it.
    EXPECT_EQ(Page("return Math.round(document.getElementById('ReportContent').getBoundingClientRect().bottom"
                   " - document.getElementById('Titlebar').getBoundingClientRect().top);"),
              "595");
    // The last element is null because the lookup finds no minimize button in this window.
    EXPECT_EQ(Page("return [document.body.className, document.getElementById('Titlebar').title,"
                   " document.querySelector('.TitlebarHeading').textContent,"
                   " document.getElementById('CloseWindow').getAttribute('aria-label'), document.getElementById('MinimizeWindow')];"),
              R"(["ReportWindow","Saved session · profile captured at session start","Venk’s Session Report","Close Session Report",null])");
    // A right-click edits nothing in the report.
    Click("#ReportLoot .LootSlot", 3);
    Keys("Escape");
    EXPECT_EQ(CallCount("tracking_command"), 0u);

    // With buffs and a graph.
    Show(SampleReport(17, true, true));
    // The old height of 595px stays until the new report is applied, so this waits for 950px
    // before the direct reads. The loot height remains 208px, as both reports hold 17 items, while
    // the graph goes from 0px to 180px.
    EXPECT_TRUE(PageShows("return document.documentElement.style.getPropertyValue('--report-height');", R"("950px")"));
    EXPECT_EQ(Heights(), R"(["950px","208px","180px"])");
    EXPECT_EQ(Text("ReportDropRate"), R"("Item Drop Rate: 50%")");
    EXPECT_EQ(Text("ReportDropAmount"), R"("Item Drop Amount: 12.5%")");
    EXPECT_EQ(Page("return ['ReportDropBuffs', 'ReportGrindingBuffs'].map((id) => Array.from("
                   "document.getElementById(id).querySelectorAll('.ReportBuffIcon'), (i) => [i.title, i.getAttribute('aria-label'), i.tabIndex]));"),
              R"([[["Hot Time","Hot Time",0]],[["Hearty Meal","Hearty Meal",0]]])");
    // getAttribute gives the path as written; the src property would give the resolved address.
    EXPECT_EQ(Page("return document.querySelector('#ReportDropBuffs img').getAttribute('src');"),
              R"("Assets/images/buffs/DropEvent50.png")");
    EXPECT_EQ(Page("return ['ReportBuffs', 'ReportBuffsSeparator', 'ReportTrend'].map((id) => document.getElementById(id).hidden);"),
              "[false,false,false]");
    EXPECT_TRUE(PageImagesLoad());
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ReportViewTests, TheGraphRunsOverTheSessionWithItsTimesBelow) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenReport(SampleReport(3, false, true), "%73%31", 715));
    ASSERT_TRUE(TextIs("ReportPlayer", "Lv.62 Venk"));
    // The label positions checked below depend on this size: 475 - 6 = 469 across and 128 - 8 =
    // 120 down.
    EXPECT_EQ(Page("const r = document.getElementById('ReportTrendGraph').getBoundingClientRect(); return [r.width, r.height];"),
              "[475,128]");
    EXPECT_EQ(Page("return document.getElementById('ReportTrendGraph').getAttribute('aria-label');"),
              R"("Silver per hour over this session")");
    // Recording has to start before the next report is shown, so that the calls examined below
    // come from drawing the two-hour session.
    RecordCanvas();
    auto longer = SampleReport(3, false, true);
    longer.Session.ElapsedMilliseconds = "7200000";
    Show(longer);
    ASSERT_TRUE(PageShows("return window.__canvasCalls.length > 0;", "true"));
    EXPECT_EQ(Page("return document.getElementById('ReportTrendGraph').getAttribute('aria-description');"),
              R"("Silver per hour trend, 3 samples. Latest 14.00M silver per hour.")");
    // "0m" under the plot's left edge and the duration under its right (475 - 6), 8 px above the bottom.
    EXPECT_EQ(Page("const left = window.__canvasCalls.find((c) => c[0] === 'moveTo')[1];"
                   " const times = window.__canvasCalls.filter((c) => c[0] === 'fillText' && /m/.test(c[1]));"
                   " return times.map((c) => [c[1], c[2] === left ? 'left' : c[2], c[3]]);"),
              R"([["0m","left",120],["2h 0m 0s",469,120]])");
    // The first point at 10 of 120 minutes from the left edge.
    EXPECT_EQ(Page("const calls = window.__canvasCalls.filter((c) => c[0] === 'moveTo');"
                   " const left = calls[0][1]; const line = calls[4][1];"
                   " return Math.abs(line - (left + (469 - left) * 600000 / 7200000)) < 0.001;"),
              "true");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ReportViewTests, ThePortraitAndSymbolFollowTheClassTable) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenReport(SampleReport(1, false, false)));
    ASSERT_TRUE(TextIs("ReportPlayer", "Lv.62 Venk"));
    // A null file means the image must be hidden. Portrait and symbol are independent: Mage has a
    // symbol without a portrait, Warrior with no form the reverse. Archer gets the same symbol
    // with or without a form.
    const struct {
      const char* Class;
      const char* Form;
      const char* Portrait;
      const char* Symbol;
    } cases[] = {
        {"Archer", "Awakening", "portraits/Profile_01.png", "forms/Opening.png"},
        {"Archer", "", "portraits/Profile_01.png", "forms/Opening.png"},
        {"Warrior", "Awakening", "portraits/Profile_03.png", "forms/Awaken.png"},
        {"Seraph", "Solemn", "portraits/Profile_32.png", "forms/PDKL.png"},
        {"Warrior", "Heritage", "portraits/Profile_03.png", "forms/Heritage.png"},
        {"Warrior", "", "portraits/Profile_03.png", nullptr},
        {"Mage", "Awakening", nullptr, "forms/Awaken.png"},
        {"", "", nullptr, nullptr},
    };
    // Each case gets its own level, 2 to 9, so the wait on the heading cannot be satisfied by the
    // previous case's report.
    int level = 1;
    for (const auto& test : cases) {
      auto report = SampleReport(1, false, false);
      report.ClassName = test.Class;
      report.Specialization = test.Form;
      report.Level = static_cast<uint16_t>(++level);
      Show(report);
      ASSERT_TRUE(TextIs("ReportPlayer", "Lv." + std::to_string(level) + " Venk"));
      // Builds the expected triple of hidden, src and loaded. Without a file the src must be
      // absent, so one left from an earlier case fails.
      const auto image = [&](const char* file) {
        return file ? "[false," + Js(std::string("Assets/images/classes/") + file) + ",true]" : std::string("[true,null,false]");
      };
      // Images load later than the text, hence the wait. complete is also true for a broken image,
      // so a natural width above zero is required too.
      EXPECT_TRUE(PageShows("const i = document.getElementById('ReportPortrait'); return [i.hidden, i.getAttribute('src'),"
                            " i.complete && i.naturalWidth > 0];", image(test.Portrait)))
          << test.Class << " " << test.Form;
      EXPECT_TRUE(PageShows("const i = document.getElementById('ReportSpecialization'); return [i.hidden,"
                            " i.getAttribute('src'), i.complete && i.naturalWidth > 0];", image(test.Symbol)))
          << test.Class << " " << test.Form;
      EXPECT_EQ(Text("ReportClass"), test.Class[0] ? Js(test.Class) : R"("Class not selected")");
    }
    // Covers the fallbacks together: no level drops the "Lv." prefix, an empty name gets a
    // placeholder, an absent monster count reads 0, and a date label that is not a date is shown
    // unchanged.
    auto unnamed = SampleReport(1, false, false);
    unnamed.Level = std::nullopt;
    unnamed.ProfileName = "";
    unnamed.Session.Activity = "gathering";
    unnamed.Session.MonstersDefeated = std::nullopt;
    unnamed.DateLabel = "yesterday";
    Show(unnamed);
    EXPECT_TRUE(TextIs("ReportPlayer", "Unnamed profile"));
    EXPECT_EQ(Text("ReportZone"), R"("Gathering Spot: Sunken <b>Quarry</b>")");
    EXPECT_EQ(Text("ReportMonsters"), R"("Monsters Defeated: 0")");
    EXPECT_EQ(Text("ReportDate"), R"("Date: yesterday")");
  });
  EXPECT_EQ(code, 0);
}

// The id carries markup and a percent sign, every byte encoded as the host
// writes it; the page asks for it decoded and never puts it into markup.
TEST_F(ReportViewTests, AnUnknownSessionShowsItsMessageAndTheWindowStillAppears) {
  const int code = RunPage([&](GtkShell&) {
    // The refusal must be in place before the window opens, because the page requests its report
    // while opening.
    Refuse("read_saved_report", "UnknownSession", "Unknown saved session.");
    // Decoded once, this is "<b>%20 é": "%25%32%30" becomes the three characters "%20". Decoding
    // twice would turn them into a space and ask for another id.
    ASSERT_TRUE(OpenReportWindow("%3C%62%3E%25%32%30%20%C3%A9"));
    EXPECT_TRUE(TextIs("ReportError", "Unknown saved session."));
    EXPECT_EQ(Property("ReportError", "hidden"), "false");
    EXPECT_EQ(LastArguments("read_saved_report"), R"({"id":"<b>%20 é"})");
    EXPECT_EQ(Page("return document.querySelectorAll('b').length;"), "0");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ReportViewTests, ABusyEngineShowsItsMessageAndTheWindowStillAppears) {
  const int code = RunPage([&](GtkShell&) {
    Refuse("read_saved_report", "Busy", "Report request unavailable.");
    ASSERT_TRUE(OpenReportWindow());
    EXPECT_TRUE(TextIs("ReportError", "Report request unavailable."));
    EXPECT_EQ(LastArguments("read_saved_report"), R"({"id":"s1"})");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ReportViewTests, AReportTheHostWouldNotWriteIsRefusedWithTheSnapshotsPrefix) {
  const int code = RunPage([&](GtkShell&) {
    auto report = SampleReport(1, false, false);
    // The quantity travels as decimal text, and the leading zero makes it a form the page rejects.
    report.Session.Loot[0].Quantity = "01";
    ASSERT_TRUE(OpenReport(report));
    EXPECT_TRUE(PageShows("return document.getElementById('ReportError').textContent.startsWith('Invalid backend snapshot: ');",
                          "true"));
    // The heading stays empty, so a rejected report does not leave the player's name on the page
    // beside the error.
    EXPECT_EQ(Text("ReportPlayer"), R"("")");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
