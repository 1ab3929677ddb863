// BuffDialogTests: the Grinding Buffs and Drop Buffs dialogs in the real page
// on the scripted host: where they open, what they list and select, their
// costs and summaries, keys and closing, and a catalogue that fails.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using Tracking::PageRecords::BuffSummary;

// Builds a catalogue and session snapshots from one buff factory, scripts them as the host's
// replies and then drives both dialogs with clicks, pointer moves and keys. OpenWith comes first
// in each test, because it sets the replies that the page's later requests meet. A tile click
// turns into a SetSelectedBuffs request, and the selection comes back as a snapshot with a new
// revision, which is checked before the dialog is read again. What the page shows is read back as
// JSON text, so an expected string carries its own quotes while booleans and numbers do not.
BuffSummary Buff(std::string id, std::string category, std::optional<std::string> group,
                 std::optional<std::string> duration, std::optional<std::string> cost, uint32_t denominator = 1,
                 std::optional<std::string> rate = std::nullopt) {
  BuffSummary buff;
  // Copied and not moved, because the name below is still built from the id: "tonic" gives "buff
  // tonic".
  buff.Id = id;
  buff.Name = "buff " + id;
  buff.Category = std::move(category);
  buff.Group = std::move(group);
  buff.DurationMilliseconds = std::move(duration);
  buff.CostPerUse = std::move(cost);
  // Divides the cost of one use: the elixir's 1000000 with a denominator of 2 counts as 500000 in
  // the hourly cost.
  buff.ChargeDenominator = denominator;
  buff.CostSource = "market";
  buff.Rate = std::move(rate);
  return buff;
}

class BuffDialogTests : public MainWindowHarness {
 protected:
  // The entries differ in what the dialogs must tell apart: elixir and tonic share group 3, meal
  // has no cost, scroll has a cost of "0" and no group, and the event buff has a rate but neither
  // duration nor cost.
  static std::string Catalogue() {
    Tracking::ReplyRecords::CatalogueReply catalogue{.Status = "Ready."};
    catalogue.Buffs = {
        Buff("elixir", "elixirs", "3", "7200000", "1000000", 2),
        Buff("tonic", "elixirs", "3", "5400000", "2500000"),
        Buff("meal", "food", "1", "86400000", std::nullopt),
        Buff("scroll", "food", std::nullopt, "45000", "0"),
        Buff("event-hot-time-50", "event", std::nullopt, std::nullopt, std::nullopt, 1, "50"),
    };
    return Tracking::SnapshotJson::RecordJson(catalogue);
  }

  // A session with `selected` chosen; "velsorn-30" is a saved buff the catalogue lacks.
  static TrackingSnapshot Selecting(std::string revision, std::vector<std::string> selected) {
    auto snapshot = Sample(std::move(revision));
    // Copied, since the loop below still walks `selected`.
    snapshot.SelectedBuffIds = selected;
    // Only these two ids get a full record in the snapshot. For others, such as "tonic" or
    // "event-hot-time-50", the snapshot holds just the id, so the page has to take cost, duration
    // and rate from the catalogue.
    for (const auto& id : selected) {
      if (id == "velsorn-30") snapshot.SelectedBuffs.push_back(Buff(id, "event", std::nullopt, "3600000", "0"));
      if (id == "elixir") snapshot.SelectedBuffs.push_back(Buff(id, "elixirs", "3", "7200000", "1000000", 2));
    }
    return snapshot;
  }

  // Both replies are scripted before the page opens, so a request made while it loads already
  // finds its answer. False means that the page did not open or did not show the snapshot's
  // revision.
  bool OpenWith(const TrackingSnapshot& snapshot) {
    ScriptMainWindow(snapshot);
    Reply("read_catalogue", Catalogue());
    return Open() && Shown(snapshot.Revision);
  }

  // Looks a part up by its data-role inside one dialog, because both dialogs use the same roles.
  // The default property gives quoted text; "hidden" gives a bare true or false.
  std::string Part(const char* dialog, const char* role, const char* property = "textContent") {
    return Page(std::string("return document.querySelector('#") + dialog + " [data-role=\"" + role + "\"]')." +
                property + ";");
  }
  // The ids come in document order, so a comparison checks the sorting as well as the content. The
  // selector lands inside a single-quoted script string and must itself use double quotes only.
  std::string Tiles(const char* selector) {
    return Page(std::string("return Array.from(document.querySelectorAll('") + selector +
                " .BuffTile'), (t) => t.dataset.buffId);");
  }
};

TEST_F(BuffDialogTests, TheGrindingDialogListsByCategoryWithCostsAndReplacesAGroupsBuffInOneChange) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenWith(Selecting("1", {"elixir"})));
    EXPECT_EQ(Text("BuffsCount"), R"("1")");
    EXPECT_EQ(Page("return document.getElementById('BuffsButton').getAttribute('aria-description');"),
              R"("1 selected")");
    // Counted before the click, because loading the page may already have read the catalogue;
    // opening the dialog must add exactly one read to this.
    const size_t refreshes = CallCount("read_catalogue");
    Click("#BuffsButton");
    ASSERT_TRUE(PageShows("return document.getElementById('BuffsDialog').hidden;", "false"));
    // Opening moves the focus into the search field, so typing can start at once.
    EXPECT_EQ(Page("return document.activeElement.dataset.role;"), R"("BuffsSearch")");
    EXPECT_TRUE(WaitUntil([&] { return CallCount("read_catalogue") == refreshes + 1; }));
    // Placed above its button, at most 368 wide and at least 8 px from the edges.
    EXPECT_EQ(Page("const d = document.getElementById('BuffsDialog').getBoundingClientRect();"
                   " const b = document.getElementById('BuffsButton').getBoundingClientRect();"
                   " return [Math.round(d.width), Math.round(b.top - d.bottom), d.left >= 8];"),
              "[368,8,true]");
    // There is no "Event" heading: the catalogue's event buff belongs to the drop dialog.
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('#BuffsDialog .BuffCategory'), (h) => h.textContent);",
                          R"(["Elixirs","Food"])"));
    // The selected elixir is missing here because a chosen buff moves from the list to the
    // selected tiles.
    EXPECT_EQ(Tiles("#BuffsDialog [data-role=\"BuffsList\"]"), R"(["tonic","meal","scroll"])");
    EXPECT_EQ(Tiles("#BuffsDialog [data-role=\"BuffsSelected\"]"), R"(["elixir"])");
    // 1000000 for 2 charges is 500000 a use, and a use lasts 7200000 ms or 2 hours, which makes
    // 250000 an hour.
    EXPECT_EQ(Part("BuffsDialog", "BuffsHourlyCost"), R"("Hourly Cost: 250K silver")");
    // 5400000 ms are 90 minutes, and 2500000 is shortened to 2.5M.
    EXPECT_EQ(Page("return document.querySelector('#BuffsDialog .BuffTile[data-buff-id=\"tonic\"]').title;"),
              Js("buff tonic\n90 min | 2.5M"));
    PointAt("#BuffsDialog .BuffTile[data-buff-id='meal']");
    // 86400000 ms are one day. Meal has no cost, so the line ends after the duration.
    EXPECT_TRUE(PageShows("return document.querySelector('#BuffsDialog [data-role=\"BuffsHover\"]').textContent;",
                          R"("Buff Meal · 1 day")"));
    PointAt("#BuffsDialog .BuffTile[data-buff-id='scroll']");
    // Below a minute the duration is given in seconds. The cost of "0" is left out just like a
    // missing one.
    EXPECT_TRUE(PageShows("return document.querySelector('#BuffsDialog [data-role=\"BuffsHover\"]').textContent;",
                          R"("Buff Scroll · 45 sec")"));

    // Tonic shares group 3 with the selected elixir: one change replaces it.
    const std::string sent = AnswerNextRequest([&] { Click("#BuffsDialog .BuffTile[data-buff-id='tonic']"); }, true,
                                               Json(Selecting("2", {"tonic"})));
    // The request carries the whole new selection, not the difference, so the elixir is dropped by
    // not being named.
    EXPECT_EQ(sent, R"({"Action":"SetSelectedBuffs","BuffIds":["tonic"]})");
    ASSERT_TRUE(Shown("2"));
    // 2500000 for 1.5 hours is about 1666667 an hour, rounded to 1.7M.
    EXPECT_TRUE(PageShows("return document.querySelector('#BuffsDialog [data-role=\"BuffsHourlyCost\"]').textContent;",
                          R"("Hourly Cost: 1.7M silver")"));
    // The search keeps the tiles whose name and category hold it.
    Run("const s = document.querySelector('#BuffsDialog [data-role=\"BuffsSearch\"]'); s.value = '  FOOD ';"
        " s.dispatchEvent(new Event('input'))");
    // Spaces around the search text and its case do not count. Both tiles match through their
    // category "food", as neither name contains the word.
    EXPECT_EQ(Tiles("#BuffsDialog [data-role=\"BuffsList\"]"), R"(["meal","scroll"])");
    // Arrow keys move over the tiles; Escape closes and gives the focus back.
    Run("document.querySelector('#BuffsDialog .BuffTile[data-buff-id=\"meal\"]').focus()");
    Keys("Right");
    EXPECT_TRUE(PageShows("return document.activeElement.dataset.buffId;", R"("scroll")"));
    Keys("Right Left Left");
    EXPECT_TRUE(PageShows("return document.activeElement.dataset.buffId;", R"("meal")"));
    Keys("Escape");
    EXPECT_TRUE(PageShows("return document.getElementById('BuffsDialog').hidden;", "true"));
    // After Escape the focus must return to the button that opened the dialog, so a keyboard user
    // keeps their place.
    EXPECT_EQ(Page("return document.activeElement.id;"), R"("BuffsButton")");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(BuffDialogTests, TheDropDialogHoldsDropAndSavedBuffsAndClosesOnAPressOutside) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenWith(Selecting("1", {"velsorn-30", "event-hot-time-50"})));
    EXPECT_EQ(Text("DropBuffsCount"), R"("2")");
    // Both selected buffs are in the "event" category and count for the drop button only, although
    // one of them is not in the catalogue.
    EXPECT_EQ(Text("BuffsCount"), R"("0")");
    Click("#BuffsButton");
    ASSERT_TRUE(PageShows("return document.getElementById('BuffsDialog').hidden;", "false"));
    // With no grinding buff selected there is no hourly cost to show, so the footer is hidden.
    EXPECT_EQ(Part("BuffsDialog", "BuffsFooter", "hidden"), "true");
    // Opening one closes the other.
    Click("#DropBuffsButton");
    ASSERT_TRUE(PageShows("return document.getElementById('DropBuffsDialog').hidden;", "false"));
    EXPECT_EQ(Property("BuffsDialog", "hidden"), "true");
    // The order is not that of the selection, which named velsorn-30 first.
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('#DropBuffsDialog [data-role=\"BuffsSelected\"]"
                          " .BuffTile'), (t) => t.dataset.buffId);",
                          R"(["event-hot-time-50","velsorn-30"])"));
    EXPECT_EQ(Page("return document.querySelectorAll('#DropBuffsDialog .BuffCategory').length;"), "0");
    // The 50% comes from the catalogue's rate for the event buff; velsorn-30 has no rate and adds
    // nothing.
    EXPECT_EQ(Part("DropBuffsDialog", "DropBuffSummary"), R"("Drop Rate: +50% | Drop Amount: +0%")");
    EXPECT_EQ(Page("return document.querySelector('#DropBuffsDialog .BuffTile[data-buff-id=\"event-hot-time-50\"]"
                   " .BuffFigure').textContent;"),
              R"("50%")");
    // The saved buff is one the catalogue lacks: "Saved Buffs".
    PointAt("#DropBuffsDialog .BuffTile[data-buff-id='velsorn-30']");
    // 3600000 ms read as 60 minutes, not as one hour.
    EXPECT_TRUE(PageShows("return document.querySelector('#DropBuffsDialog [data-role=\"BuffsHover\"]').textContent;",
                          R"("Buff Velsorn-30 · 60 min")"));
    // Busy: the tiles are off.
    Hold("tracking_command");
    // Clicking a selected tile takes it out of the selection. The reply is held back, which keeps
    // the page busy for the checks that follow.
    Click("#DropBuffsDialog .BuffTile[data-buff-id='velsorn-30']");
    ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SetSelectedBuffs","BuffIds":["event-hot-time-50"]})");
    EXPECT_TRUE(PageShows("return Array.from(document.querySelectorAll('#DropBuffsDialog .BuffTile')).every((t) => t.disabled);",
                          "true"));
    // The held request is answered with the reduced selection, which ends the busy state and
    // lowers the count to 1.
    Release("tracking_command", true, Json(Selecting("2", {"event-hot-time-50"})));
    ASSERT_TRUE(Shown("2"));
    EXPECT_EQ(Text("DropBuffsCount"), R"("1")");
    // A failed catalogue read shows in the open dialog.
    Refuse("read_catalogue", "CatalogueUnavailable", "No catalogue.");
    // The dialog is open here, so the first click closes it and the second opens it again. That
    // new opening reads the catalogue and meets the refusal.
    Run("document.getElementById('DropBuffsButton').click(); document.getElementById('DropBuffsButton').click()");
    // The warning is the error's code split into words, not its message "No catalogue."
    EXPECT_TRUE(PageShows("return document.querySelector('#DropBuffsDialog [data-role=\"BuffsWarning\"]').textContent;",
                          R"("Catalogue Unavailable")"));
    // A press outside closes it and leaves the focus where it went.
    Click("#ElapsedTime");
    EXPECT_TRUE(PageShows("return document.getElementById('DropBuffsDialog').hidden;", "true"));
    // Unlike Escape, a press outside must not pull the focus back to the button.
    EXPECT_NE(Page("return document.activeElement.id;"), R"("DropBuffsButton")");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
