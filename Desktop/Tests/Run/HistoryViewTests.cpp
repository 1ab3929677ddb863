// HistoryViewTests: the History tab and the tabs in the real page on the
// scripted host: search and order, the cards and their menu, loading with and
// without the replace question, the tab keys, and the storage problems line.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using P = TrackingPhase;

// Drives the page as a user would, through clicks, keys and input events, and checks both what it
// then shows and what it asks of the scripted host. A test opens the page with a snapshot from
// WithHistory, acts through Search or OpenMenu, and reads the list back with Cards. Where an
// action sends a tracker request, the test supplies the answering snapshot, and its revision and
// phase set the state for the next step. Page changes that follow an action may come late, so the
// steps that depend on them wait first.
class HistoryViewTests : public MainWindowHarness {
 protected:
  static TrackingSnapshot WithHistory(std::string revision, P phase) {
    auto snapshot = Sample(std::move(revision), phase);
    // Each entry covers different cases: a UTC time with a "monster" icon, a date that cannot be
    // parsed with markup in the name and no icon, and a time with an offset whose name differs in
    // case from the first.
    snapshot.History = {
        {"s-3", "2024-05-01T12:30:00Z", "Sunken Quarry", "3600000", "monster", std::nullopt},
        {"s-2", "Yesterday", "Ridge <b>Camp</b>", "60000", std::nullopt, std::nullopt},
        {"s-1", "2024-04-30T23:59:59+02:00", "Old QUARRY", "60000", "sylvan", std::nullopt},
    };
    return snapshot;
  }

  std::string Cards() {
    // The src attribute is read as written, since the src property would give the resolved
    // absolute address.
    return Page("return Array.from(document.querySelectorAll('#HistoryList .HistoryCard'), (c) => c.dataset.id + '|'"
                " + c.querySelector('.HistoryZoneName').textContent + '|' + c.querySelector('.HistoryDate').textContent"
                " + '|' + c.querySelector('.HistoryIcon').getAttribute('src'));");
  }

  void Search(std::string_view text) {
    // Setting the value from script fires no event, so the input event is sent by hand for the
    // page to filter its list.
    Run("const s = document.getElementById('HistorySearch'); s.value = " + Js(text) +
        "; s.dispatchEvent(new Event('input'))");
  }

  void OpenMenu(std::string_view id) {
    // The cards share one menu element, so the card whose button was clicked decides which session
    // the menu's actions concern. Waiting until it is visible keeps the next click from coming too
    // early.
    Click("#HistoryList .HistoryCard[data-id='" + std::string(id) + "'] .HistoryMenuButton");
    ASSERT_TRUE(PageShows("return document.getElementById('HistoryMenu').hidden;", "false"));
  }
};

TEST_F(HistoryViewTests, TheListIsSearchedSortedAndEmptyWithItsText) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(WithHistory("1", P::Idle)));
    Click("#HistoryTab");
    ASSERT_TRUE(PageShows("return document.getElementById('HistoryPanel').hidden;", "false"));
    // Times are expected in UTC: 23:59:59 at +02:00 becomes 9:59:59 PM. A date that cannot be
    // parsed is shown as it stands, and a missing icon falls back to the loot report image. The
    // name's tags appear in the text content, so they were not turned into elements.
    EXPECT_EQ(Cards(), R"(["s-3|Sunken Quarry|5/1/2024, 12:30:00 PM|Assets/images/Monster.png",)"
                       R"("s-2|Ridge <b>Camp</b>|Yesterday|Assets/images/LootReport.png",)"
                       R"("s-1|Old QUARRY|4/30/2024, 9:59:59 PM|Assets/images/SylvanMonster.png"])");
    EXPECT_EQ(Property("HistoryEmpty", "hidden"), "true");
    // The spaces around the word and its case must not matter: "  quarry " matches both "Sunken
    // Quarry" and "Old QUARRY".
    Search("  quarry ");
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('.HistoryCard'), (c) => c.dataset.id);"),
              R"(["s-3","s-1"])");
    // The search stays in force when the order changes, so the same two cards come back reversed
    // and s-2 stays out.
    Run("const s = document.getElementById('HistorySort'); s.value = 'Ascending';"
        " s.dispatchEvent(new Event('change'))");
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('.HistoryCard'), (c) => c.dataset.id);"),
              R"(["s-1","s-3"])");
    // An unchanged list is not redrawn.
    Run("document.querySelector('.HistoryCard').dataset.kept = 'yes'");
    // The revision is new but the history is the same. A card built again would lack the mark set
    // on the old element.
    ASSERT_TRUE(Publish(WithHistory("2", P::Idle)));
    EXPECT_EQ(Page("return document.querySelector('.HistoryCard').dataset.kept;"), R"("yes")");
    Search("nowhere");
    EXPECT_TRUE(TextIs("HistoryEmpty", "No saved sessions."));
    EXPECT_EQ(Property("HistoryEmpty", "hidden"), "false");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(HistoryViewTests, LoadingAsksFirstWhileASessionRunsAndTheCardsOpenReportsAndDelete) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(WithHistory("1", P::Running)));
    Click("#HistoryTab");
    Click("#HistoryList .HistoryCard[data-id='s-2'] .HistoryDetails");
    ASSERT_TRUE(WaitUntil([&] { return CallCount("window_action") == 1; }));
    EXPECT_EQ(LastArguments("window_action"), R"({"action":"report","id":"s-2"})");

    OpenMenu("s-3");
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#HistoryMenu button'), (b) => b.textContent);"),
              R"(["Load Into Current Session","Delete"])");
    Click("#HistoryMenu [data-action='load']");
    ASSERT_TRUE(PageShows("return document.getElementById('ReplaceSessionDialog').open;", "true"));
    EXPECT_EQ(Page("return document.getElementById('ReplaceSessionTitle').textContent;"), R"("Replace Current Session")");
    // Counted after the dialog has opened and compared after it has closed, so a request sent by
    // Cancel would show as a difference.
    const size_t before = TrackerRequests().size();
    // Cancel sends nothing.
    Click("#ReplaceSessionDialog [data-action='cancel']");
    ASSERT_TRUE(PageShows("return document.getElementById('ReplaceSessionDialog').open;", "false"));
    EXPECT_EQ(TrackerRequests().size(), before);
    OpenMenu("s-3");
    Click("#HistoryMenu [data-action='load']");
    ASSERT_TRUE(PageShows("return document.getElementById('ReplaceSessionDialog').open;", "true"));
    // The click runs inside AnswerNextRequest, which returns the request it caused. The answer is
    // an idle snapshot, which takes the page out of the running session for the next part.
    const std::string replaced = AnswerNextRequest([&] { Click("#ReplaceSessionDialog [data-action='replace']"); },
                                                   true, Json(WithHistory("2", P::Idle)));
    EXPECT_EQ(replaced, R"({"Action":"LoadHistory","Id":"s-3","ReplaceCurrent":true})");
    EXPECT_TRUE(PageShows("return document.getElementById('ReplaceSessionDialog').open;", "false"));
    EXPECT_EQ(Property("SessionPanel", "hidden"), "false");
    // The page must have taken in the idle snapshot before the next load, or it would still ask
    // about replacing the session.
    ASSERT_TRUE(Shown("2"));

    // Idle: at once, without asking.
    Click("#HistoryTab");
    OpenMenu("s-1");
    const std::string loaded = AnswerNextRequest([&] { Click("#HistoryMenu [data-action='load']"); }, true,
                                                 Json(WithHistory("3", P::Idle)));
    // With nothing running, the first click sends the request and ReplaceCurrent is false; it was
    // true only after the question was confirmed.
    EXPECT_EQ(loaded, R"({"Action":"LoadHistory","Id":"s-1","ReplaceCurrent":false})");
    EXPECT_EQ(Page("return document.getElementById('ReplaceSessionDialog').open;"), "false");
    EXPECT_TRUE(PageShows("return document.getElementById('SessionPanel').hidden;", "false"));

    // A load switches the page to the session panel, so the History tab has to be opened again
    // before its menu can be used.
    Click("#HistoryTab");
    OpenMenu("s-2");
    const std::string deleted = AnswerNextRequest([&] { Click("#HistoryMenu [data-action='delete']"); }, true,
                                                  Json(WithHistory("4", P::Idle)));
    EXPECT_EQ(deleted, R"({"Action":"DeleteHistory","Id":"s-2"})");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(HistoryViewTests, TabKeysMoveAndWrapAndStorageProblemsShowJoined) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = WithHistory("1", P::Idle);
    snapshot.SessionStorageError = "Sessions could not be saved.";
    snapshot.PreferenceStorageError = "Preferences could not be saved.";
    ASSERT_TRUE(OpenMain(snapshot));
    // The session problem comes first and the preference problem second, and the same joined text
    // appears in the settings.
    EXPECT_TRUE(TextIs("SessionError", "Sessions could not be saved. · Preferences could not be saved."));
    EXPECT_EQ(Text("SettingsFeedback"), R"("Sessions could not be saved. · Preferences could not be saved.")");
    // Gathers focus, selection and visible panel in one value. The joins list every match, so a
    // second selected tab or a second open panel would show up and fail the comparison.
    const auto selected = [&] {
      return Page("return [document.activeElement.id, Array.from(document.querySelectorAll('.Tabs [role=tab][aria-selected=true]'),"
                  " (t) => t.id + ':' + t.tabIndex).join(), ['SessionPanel', 'HistoryPanel', 'SettingsPanel']"
                  ".filter((id) => !document.getElementById(id).hidden).join()];");
    };
    Click("#SettingsTab");
    EXPECT_TRUE(PageShows("return document.getElementById('SettingsPanel').hidden;", "false"));
    // Settings is the last tab, so Right wraps to the first one, and Left from there wraps back to
    // the last.
    Keys("Right");
    EXPECT_TRUE(PageShows("return document.activeElement.id;", R"("SessionTab")"));
    EXPECT_EQ(selected(), R"(["SessionTab","SessionTab:0","SessionPanel"])");
    Keys("Left");
    EXPECT_TRUE(PageShows("return document.activeElement.id;", R"("SettingsTab")"));
    Keys("Home");
    EXPECT_TRUE(PageShows("return document.activeElement.id;", R"("SessionTab")"));
    // End goes to Settings and Left then steps back one tab to History, which shows a move without
    // wrapping.
    Keys("End Left");
    EXPECT_TRUE(PageShows("return document.activeElement.id;", R"("HistoryTab")"));
    EXPECT_EQ(selected(), R"(["HistoryTab","HistoryTab:0","HistoryPanel"])");
    // An error text stands in for the storage problems until it is cleared.
    ASSERT_TRUE(Emit("tracking-error", R"({"Code":"Busy","Message":"The backend is busy."})"));
    EXPECT_TRUE(TextIs("SessionError", "The backend is busy."));
    snapshot.Revision = "2";
    snapshot.SessionStorageError = std::nullopt;
    // The reply is set before the click that asks for it. Its snapshot has a newer revision and
    // only the preference problem left, so the text afterwards shows that the error was cleared
    // and that the storage line was built anew.
    Reply("tracking_command", Json(snapshot));
    Click("#SessionTab");
    Click("#ResetButton");
    EXPECT_TRUE(TextIs("SessionError", "Preferences could not be saved."));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
