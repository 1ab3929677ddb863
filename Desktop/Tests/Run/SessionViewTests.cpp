// SessionViewTests: the main window's Session tab in the real page on the
// scripted host: the sound cue between phases, the play, save and reset
// buttons, the status and silver texts, the loot list's order and the loot
// and monster editors, with real pointer and keys.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using P = TrackingPhase;

// Adds nothing to the harness and only gives these tests their own suite name. Each test hands its
// steps to RunPage as a callback. A failed ASSERT inside leaves only that callback, so the check
// on the returned code after it still runs.
class SessionViewTests : public MainWindowHarness {};

// A cue needs three things at once: the sound on in the new snapshot, a phase that really changed,
// and one of the pairs Idle to Running, Running to Paused or Paused to Running. Any step into or
// out of Recovering stays silent, as does Paused to Idle.
TEST_F(SessionViewTests, TheSoundCuePlaysBetweenRunningAndIdleOrPausedWithTheSoundOn) {
  const struct {
    P From;
    P To;
    bool Sound;
    bool Plays;
  } cases[] = {
      {P::Idle, P::Running, true, true},        {P::Running, P::Paused, true, true},
      {P::Running, P::Recovering, true, false}, {P::Recovering, P::Running, true, false},
      {P::Paused, P::Idle, true, false},        {P::Idle, P::Running, false, false},
      {P::Paused, P::Running, true, true},      {P::Running, P::Running, true, false},
  };
  const int code = RunPage([&](GtkShell&) {
    auto first = Sample("1");
    first.Config.Window.SessionSound = true;
    ASSERT_TRUE(OpenMain(first));
    // One counter numbers all the snapshots, so none repeats a revision: the first case publishes
    // 2 and 3, the eighth 16 and 17.
    int revision = 1;
    // Page hands back the script's result as JSON text, so a bare number can go straight to stoi.
    const auto plays = [&] { return Page("return window.__TEST_CLOCK__.plays.length;"); };
    for (const auto& test : cases) {
      // The first phase comes with the sound off: only the change to the second can play.
      auto from = Sample(std::to_string(++revision), test.From);
      ASSERT_TRUE(Publish(from));
      // The list of plays grows over the whole test, so each case compares the count before and
      // after its second snapshot instead of expecting a fixed total.
      const int before = std::stoi(plays());
      auto to = Sample(std::to_string(++revision), test.To);
      to.Config.Window.SessionSound = test.Sound;
      ASSERT_TRUE(Publish(to));
      // The streamed numbers name the failing row, since all eight cases share this one check.
      EXPECT_EQ(std::stoi(plays()) - before, test.Plays ? 1 : 0)
          << static_cast<int>(test.From) << " to " << static_cast<int>(test.To) << " sound " << test.Sound;
    }
    // Entry 0 exists because the first case, Idle to Running with the sound on, has to play. Its
    // source and volume stand for the later plays too.
    EXPECT_EQ(Page("const p = window.__TEST_CLOCK__.plays[0]; return [p.src, p.volume];"),
              R"(["Assets/Audio/ping.mp3",0.25])");
  });
  EXPECT_EQ(code, 0);
}

// Play is a toggle whose command depends on the phase: Start from Idle and Paused, Pause from
// Running and Recovering. The test walks the four phases with each command held open, then checks
// the status text and where the other three buttons send their requests.
TEST_F(SessionViewTests, PlaySendsPauseWhileRunningOrRecoveringAndTheButtonsFollowPhaseAndBusy) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample("1", P::Idle)));
    EXPECT_EQ(Property("SaveButton", "disabled"), "true");
    EXPECT_EQ(Property("PlayButton", "disabled"), "false");
    // State is the value the button carries in its data-state. Idle shares "paused" with Paused,
    // because in both the next press starts the session.
    const struct {
      P Phase;
      const char* Sent;
      const char* State;
    } cases[] = {
        {P::Idle, R"({"Action":"Start"})", "paused"},
        {P::Running, R"({"Action":"Pause"})", "running"},
        {P::Recovering, R"({"Action":"Pause"})", "recovering"},
        {P::Paused, R"({"Action":"Start"})", "paused"},
    };
    int revision = 1;
    for (const auto& test : cases) {
      const auto snapshot = Sample(std::to_string(++revision), test.Phase);
      ASSERT_TRUE(Publish(snapshot));
      EXPECT_EQ(Property("PlayButton", "dataset.state"), Js(test.State));
      // Save is off in Idle alone; the other three phases leave it on.
      EXPECT_EQ(Property("SaveButton", "disabled"), test.Phase == P::Idle ? "true" : "false");
      // While the command is in flight the four buttons are off.
      Hold("tracking_command");
      Click("#PlayButton");
      // The disabled flags below mean something only once the request has reached the host and is
      // held there. Reading them right after the click could catch the page before it went busy.
      ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
      EXPECT_EQ(TrackerRequests().back(), test.Sent);
      EXPECT_EQ(Page("return ['PlayButton', 'SaveButton', 'ResetButton', 'ChooseGrindSpot']"
                     ".map((id) => document.getElementById(id).disabled);"),
                "[true,true,true,true]");
      // The answer is the snapshot already on show, so the phase stays that of the case, and
      // waiting for Idle keeps the next case from starting on a busy page.
      Release("tracking_command", true, Json(snapshot));
      ASSERT_TRUE(Idle());
    }
    // The last case left the page in Paused, which has no status text.
    EXPECT_TRUE(TextIs("TrackingStatus", ""));
    ASSERT_TRUE(Publish(Sample(std::to_string(++revision), P::Recovering)));
    EXPECT_TRUE(TextIs("TrackingStatus", "Recovering · 7s"));
    Reply("tracking_command", Json(Sample(std::to_string(++revision), P::Running)));
    Click("#SaveButton");
    Click("#ResetButton");
    Click("#ChooseGrindSpot");
    // The spot chooser is clicked last and goes through window_action, so its arrival marks the
    // end of the three clicks. It adds nothing to the tracker's requests, which is why Save and
    // Reset are the last two there.
    ASSERT_TRUE(WaitUntil([&] { return CallCount("window_action") == 1; }));
    const auto requests = TrackerRequests();
    EXPECT_EQ(requests[requests.size() - 2], R"({"Action":"Save"})");
    EXPECT_EQ(requests.back(), R"({"Action":"Reset"})");
    EXPECT_EQ(LastArguments("window_action"), R"({"action":"spots","id":null})");
  });
  EXPECT_EQ(code, 0);
}

// Amounts travel as decimal strings, and the page must format them without losing a digit. The
// sample mixes missing, empty, negative and huge values so that each fallback text shows up once.
TEST_F(SessionViewTests, TheSessionTextsAndTheSilverTooltipAreExact) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Sample("1", P::Running);
    snapshot.Activity = "gathering";
    snapshot.ZoneName = "";
    snapshot.MonstersDefeated = std::nullopt;
    // 90,061,000 ms is 90,061 s: 25 hours take 90,000 s and leave 61 s, hence "25h 1m 1s". Hours
    // run on past 24 and do not turn into days.
    snapshot.ElapsedMilliseconds = "90061000";
    // This is 2^128 - 1, far past 2^53, up to which a JavaScript number holds every whole number.
    // Going through a plain number would change the last digits.
    snapshot.KnownGross = "340282366920938463463374607431768211455";
    snapshot.KnownNet = "1";
    snapshot.KnownBuffCost = "0";
    snapshot.KnownProfit = "-1234567";
    snapshot.ProfitPerHour = std::nullopt;
    snapshot.ProfitComplete = false;
    ASSERT_TRUE(OpenMain(snapshot));
    EXPECT_EQ(Text("ZoneHeadingLabel"), R"("Gathering")");
    EXPECT_EQ(Page("return document.getElementById('ChooseGrindSpot').getAttribute('aria-label');"),
              R"("Select gathering spot")");
    // An empty zone name reads "None", and on the next line a missing monster count reads 0, while
    // a missing hourly rate further down becomes a dash.
    EXPECT_EQ(Text("GrindSpot"), R"("None")");
    EXPECT_EQ(Text("MonsterCountLabel"), R"("Monsters Defeated: 0")");
    EXPECT_EQ(Text("ElapsedTime"), R"("25h 1m 1s")");
    // The headline figure is KnownProfit, not KnownNet, which is 1 here. The sign is the
    // typographic minus, not a hyphen, so a comparison with "-" would fail.
    EXPECT_EQ(Text("NetSilver"), R"("−1,234,567")");
    // The text holds a closing bracket followed by a quote, which would end a plain raw string,
    // hence the x delimiter. The space before the bracket belongs to the expected text.
    EXPECT_EQ(Text("GrossSilver"), R"x(" (340,282,366,920,938,463,463,374,607,431,768,211,455)")x");
    EXPECT_EQ(Text("SilverRate"), R"("— sil/hr")");
    // Tax is not a field of its own: it is gross less net, so ...455 - 1 gives ...454. The last
    // line is there because ProfitComplete is false.
    EXPECT_EQ(Property("SilverTotal", "title"),
              Js("Gross loot: 340,282,366,920,938,463,463,374,607,431,768,211,455\n"
                 "Tax: 340,282,366,920,938,463,463,374,607,431,768,211,454\nBuff cost: 0\n"
                 "Profit after costs: −1,234,567\n"
                 "Incomplete estimate: unknown costs or loot values are omitted."));
  });
  EXPECT_EQ(code, 0);
}

// Trash comes first, then the higher tier, then the larger quantity, and a missing tier counts as
// 0. Row 4 therefore leads in spite of tier 0 and quantity 1, and row 5 precedes row 1 in tier 5
// with 2 against 1.
TEST_F(SessionViewTests, LootRowsComeInLootOrderAndNamesAreText) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Sample("1");
    snapshot.Loot.clear();
    // Rows 2 and 3 test the quantity comparison. As text "9999999999999999999" would sort above
    // "10000000000000000000", and as JavaScript numbers both round to 10^19 and tie. Only an exact
    // comparison by value puts row 3 ahead.
    const struct {
      uint32_t Id;
      bool Trash;
      std::optional<uint8_t> Tier;
      const char* Quantity;
    } rows[] = {{1, false, 5, "1"}, {2, false, 0, "9999999999999999999"}, {3, false, std::nullopt, "10000000000000000000"},
                {4, true, 0, "1"},  {5, false, 5, "2"}};
    for (const auto& row : rows) {
      auto loot = Frontend::SnapshotSamples::SampleRow(row.Id);
      loot.Trash = row.Trash;
      loot.Tier = row.Tier;
      loot.Quantity = row.Quantity;
      // Treated as markup, this name would create an image whose failed load sets window.ran,
      // which the test looks for below.
      loot.Name = "<img src=x onerror=\"window.ran=1\">";
      snapshot.Loot.push_back(loot);
    }
    ASSERT_TRUE(OpenMain(snapshot));
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#LootList .LootSlot'), (s) => s.dataset.itemId"
                   " + ':' + s.dataset.tier + ':' + s.querySelector('.LootQuantity').textContent);"),
              R"(["4:0:1","5:5:2","1:5:1","3:0:10000000000000000000","2:0:9999999999999999999"])");
    // The name is a label and tooltip text only: nothing of it runs.
    PointAt("#LootList .LootSlot[data-item-id='5']");
    EXPECT_TRUE(PageShows("return document.querySelector('#ItemTooltip .TooltipName')?.textContent ?? '';",
                          Js("<img src=x onerror=\"window.ran=1\">")));
    // Two signs are checked because a load error fires later than the insertion: an image element
    // would already count even if its handler had not run yet.
    EXPECT_EQ(Page("return [window.ran ?? 0, document.querySelectorAll('#ApplicationRoot img[src=x]').length];"),
              "[0,0]");
    // A vanished row goes, the others keep their slots.
    Run("document.querySelector('#LootList .LootSlot[data-item-id=\"1\"]').dataset.kept = 'yes'");
    snapshot.Revision = "2";
    // Index 4 is the row with Id 5, the second slot on screen, so the rows behind it have to move
    // up.
    snapshot.Loot.erase(snapshot.Loot.begin() + 4);
    ASSERT_TRUE(Publish(snapshot));
    EXPECT_EQ(Page("return Array.from(document.querySelectorAll('#LootList .LootSlot'), (s) => s.dataset.itemId);"),
              R"(["4","1","3","2"])");
    // The mark was put on the element itself and is in no snapshot. It survives only if the page
    // reuses the slot for item 1 and does not build the list anew.
    EXPECT_EQ(Page("return document.querySelector('.LootSlot[data-item-id=\"1\"]').dataset.kept;"), R"("yes")");
  });
  EXPECT_EQ(code, 0);
}

// The editor is opened on two rows, one without and one with a price override, and then taken
// through cancel, refusal, success and delete. It sends EditLoot in all these cases and leaves
// judging the text to the host.
TEST_F(SessionViewTests, TheLootEditorOpensOnARightClickAndSendsWhatWasTyped) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Sample("1", P::Running);
    auto overridden = Frontend::SnapshotSamples::SampleRow(77);
    overridden.Trash = false;
    overridden.Tier = 3;
    overridden.Name = "Ancient Relic";
    overridden.Quantity = "12";
    overridden.UnitPrice = "250";
    overridden.DefaultUnitPrice = "1200000";
    overridden.HasPriceOverride = true;
    snapshot.Loot.push_back(overridden);
    // Without a session default the placeholder has to fall back to the row's own unit price,
    // which is the 100 expected below.
    snapshot.Loot[0].DefaultUnitPrice = std::nullopt;
    ASSERT_TRUE(OpenMain(snapshot));
    const auto field = [&](const char* id) { return Property(id, "value"); };

    // The plain row: its quantity, an empty price, its unit price as the placeholder.
    Click("#LootList .LootSlot[data-item-id='4021']", 3);
    ASSERT_TRUE(PageShows("return document.getElementById('LootEdit').hidden;", "false"));
    EXPECT_TRUE(TextIs("LootEditName", "Shard"));
    EXPECT_EQ(Text("LootEditId"), R"("ID: 4021")");
    EXPECT_EQ(field("AmountInput"), R"("3")");
    EXPECT_EQ(field("UnitPriceInput"), R"("")");
    EXPECT_EQ(Property("UnitPriceInput", "placeholder"), R"("100")");
    EXPECT_EQ(Page("return document.activeElement.id;"), R"("AmountInput")");
    // Escape cancels.
    Keys("Escape");
    ASSERT_TRUE(PageShows("return document.getElementById('LootEdit').hidden;", "true"));

    // The overridden row: its price, the session default as the placeholder.
    Click("#LootList .LootSlot[data-item-id='77']", 3);
    // Waiting for the amount "12" instead of the open state also proves that the editor was filled
    // from row 77, since the earlier row had 3.
    ASSERT_TRUE(PageShows("return document.getElementById('AmountInput').value;", R"("12")"));
    EXPECT_EQ(field("UnitPriceInput"), R"("250")");
    // The placeholder is grouped for reading, while the value beside it stays plain digits, as it
    // is what gets sent.
    EXPECT_EQ(Property("UnitPriceInput", "placeholder"), R"("1,200,000")");
    EXPECT_EQ(Property("LootEdit", "dataset.tier"), R"("3")");
    // Typing replaces the selected amount; Enter sends the draft and a refusal keeps it open.
    Type("1.5");
    const std::string refused = AnswerNextRequest([&] { Keys("Return"); }, false,
        R"({"Code":"InvalidDecimal","Message":"Use an unsigned whole number without leading zeros."})");
    // "1.5" goes out exactly as typed, so the page does no checking of its own. The untouched
    // price is sent along, so an edit carries both fields each time.
    EXPECT_EQ(refused, R"({"Action":"EditLoot","ItemId":77,"Quantity":"1.5","UnitPrice":"250"})");
    EXPECT_TRUE(TextIs("LootEditError", "Use an unsigned whole number without leading zeros."));
    EXPECT_EQ(Property("LootEdit", "hidden"), "false");
    // An emptied price is null; a success closes the editor.
    Run("document.getElementById('LootEditDefault').click()");
    // Setting value from script fires no event, so the input event is sent by hand for the page to
    // notice the 4.
    Run("const a = document.getElementById('AmountInput'); a.value = '4'; a.dispatchEvent(new Event('input'))");
    const std::string sent = AnswerNextRequest([&] { Click("#LootEditApply"); }, true, Json(snapshot));
    EXPECT_EQ(sent, R"({"Action":"EditLoot","ItemId":77,"Quantity":"4","UnitPrice":null})");
    EXPECT_TRUE(PageShows("return document.getElementById('LootEdit').hidden;", "true"));

    // Delete sends nulls.
    Click("#LootList .LootSlot[data-item-id='77']", 3);
    ASSERT_TRUE(PageShows("return document.getElementById('LootEdit').hidden;", "false"));
    // Both answers so far carried the unchanged snapshot, so row 77 is still listed and could be
    // opened again for this step.
    const std::string deleted = AnswerNextRequest([&] { Click("#LootEditDelete"); }, true, Json(snapshot));
    EXPECT_EQ(deleted, R"({"Action":"EditLoot","ItemId":77,"Quantity":null,"UnitPrice":null})");
    // A row without any price says so.
    snapshot.Revision = "2";
    // With neither a default nor a unit price left on this row, the placeholder has no number to
    // show.
    snapshot.Loot[0].UnitPrice = std::nullopt;
    ASSERT_TRUE(Publish(snapshot));
    Click("#LootList .LootSlot[data-item-id='4021']", 3);
    EXPECT_TRUE(PageShows("return document.getElementById('UnitPriceInput').placeholder;", R"("Price unavailable")"));
  });
  EXPECT_EQ(code, 0);
}

// An empty field means "count automatically" and is sent as null; anything else goes out as text
// for the host to judge. Unlike the loot editor, this one shows a refusal in SessionError and not
// within itself.
TEST_F(SessionViewTests, TheMonsterEditorSendsTheTextOrNullAndShowsARefusal) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Sample("1", P::Running);
    snapshot.MonstersDefeated = "12";
    ASSERT_TRUE(OpenMain(snapshot));
    Click("#MonsterCountLabel");
    // The editor may not be in the page before it is first opened, so a missing element counts as
    // hidden. Later waits can read it directly.
    ASSERT_TRUE(PageShows("return document.getElementById('MonsterEditor')?.hidden ?? true;", "false"));
    EXPECT_EQ(Page("const f = document.querySelector('#MonsterEditor input');"
                   " return [f.value, f.maxLength, f.placeholder, f.getAttribute('aria-label')];"),
              R"(["12",20,"Automatic","Monsters defeated override"])");
    // Two BackSpaces are enough to empty "12", and Return then sends the empty field.
    Keys("BackSpace BackSpace Return");
    // The last request is searched for the action name because an earlier one, such as the opening
    // Read, is already in the list and would satisfy a mere check for any request.
    ASSERT_TRUE(WaitUntil([&] { return TrackerRequests().back().find("SetMonsterCount") != std::string::npos; }));
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SetMonsterCount","Count":null})");
    EXPECT_EQ(Property("MonsterEditor", "hidden"), "true");
    Refuse("tracking_command", "InvalidDecimal", "Use an unsigned whole number without leading zeros.");
    Click("#MonsterCountLabel");
    ASSERT_TRUE(PageShows("return document.getElementById('MonsterEditor').hidden;", "false"));
    Type("abc");
    Keys("Return");
    EXPECT_TRUE(TextIs("SessionError", "Use an unsigned whole number without leading zeros."));
    // The request holds "abc" alone, so typing replaced whatever the field showed when it opened.
    EXPECT_EQ(TrackerRequests().back(), R"({"Action":"SetMonsterCount","Count":"abc"})");
    Click("#MonsterCountLabel");
    ASSERT_TRUE(PageShows("return document.getElementById('MonsterEditor').hidden;", "false"));
    Keys("Escape");
    EXPECT_TRUE(PageShows("return document.getElementById('MonsterEditor').hidden;", "true"));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
