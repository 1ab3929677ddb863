// SettingsViewTests: the Settings form in the real page on the scripted host:
// every change sent as the snapshot's config with that change (read back with
// the host's own request reader), the class and combat forms, the HUD and
// companion rules, sliders sent on release, shortcut capture with real keys,
// and nothing sent while busy or without a snapshot.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"
#include "Tracking/Source/Pages/Requests.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

using Tracking::Config::TrackingConfig;

// Adds to the harness a filled-in configuration, a reader for the configs the page sends, and
// Accept, which plays the host for one change. Accept catches the request, reads its config and
// answers with a newer snapshot holding it, so the page is idle and up to date for the next step.
class SettingsViewTests : public MainWindowHarness {
 protected:
  // Fills fields that must survive an unrelated change, so that a config sent with one of them
  // lost compares unequal.
  static TrackingSnapshot Configured(std::string revision = "1") {
    auto snapshot = Sample(std::move(revision));
    auto& config = snapshot.Config;
    config.ProfileName = "Venk";
    config.ProfileLevel = 61;
    config.ClassName = "Seraph";
    config.Specialization = "Solemn";
    config.FamilyFame = 7000;
    config.ValuePack = true;
    config.PersistentSession = true;
    config.Window.Shortcut = "Ctrl+K";
    // On although the position is not "custom", which lets the first change show that the page
    // turns it off when it sends.
    config.Window.HudDragging = true;
    config.Window.HudX = 10;
    config.Window.HudY = 20;
    config.Window.HudMonitor = "DP-1";
    return snapshot;
  }

  // The Config of a Configure request, read as the host reads it.
  static std::optional<TrackingConfig> SentConfig(const std::string& request) {
    // Text that is not strict JSON and requests other than Configure give an empty result, which
    // fails at the caller's comparison. A request the host's reader refuses is reported here as
    // well, with the reader's reason.
    auto value = Tracking::Json::ParseStrictJson(request);
    if (!value) return std::nullopt;
    auto read = Tracking::Requests::ReadCommandRequest(*value);
    if (!read) {
      ADD_FAILURE() << read.error().Message << " in " << request;
      return std::nullopt;
    }
    const auto* configure = std::get_if<Tracking::Requests::Configure>(&*read);
    if (configure == nullptr) return std::nullopt;
    return configure->Config;
  }

  // Sets a form control and fires its change, as a choice in the list does.
  void Choose(std::string_view id, std::string_view value) {
    // Assigning value from script fires nothing, so the change event is sent by hand. It bubbles
    // so that a listener higher up, such as on the form, hears it too.
    Run("const c = document.getElementById(" + Js(id) + "); c.value = " + Js(value) +
        "; c.dispatchEvent(new Event('change', {bubbles: true}))");
  }

  // The config `act` sends, answered as the host does: a snapshot holding it.
  std::optional<TrackingConfig> Accept(const std::function<void()>& act, TrackingSnapshot& snapshot) {
    // The hold has to stand before act runs, otherwise the request could be answered before its
    // config is read.
    Hold("tracking_command");
    const size_t before = TrackerRequests().size();
    act();
    // EXPECT is used here because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    const auto requests = TrackerRequests();
    // Without a new request the result is empty. Reading the last one regardless would pass off an
    // older change as this one.
    auto config = requests.size() > before ? SentConfig(requests.back()) : std::nullopt;
    if (config) snapshot.Config = *config;
    // The caller's snapshot is changed in place, config and revision both, so successive calls
    // build on each other.
    snapshot.Revision = std::to_string(std::stoi(snapshot.Revision) + 1);
    Release("tracking_command", true, Json(snapshot));
    EXPECT_TRUE(Shown(snapshot.Revision));
    EXPECT_TRUE(Idle());
    return config;
  }

  // Takes the tab's id without "#". Controls set through Choose do not need their panel open, as
  // script can reach them anyway.
  void OpenPanel(std::string_view tab) {
    Click("#SettingsTab");
    Click("#" + std::string(tab));
  }
};

// Whole configs are compared, so a field lost or changed along the way fails the test, not just a
// wrong new value. Before the second and third change the first config is published again, which
// keeps the changes from adding up.
TEST_F(SettingsViewTests, AChangeSendsTheSnapshotsConfigWithThatChangeOnly) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Configured();
    ASSERT_TRUE(OpenMain(snapshot));
    OpenPanel("MarketSettingsTab");
    const auto base = snapshot.Config;
    // Each change is answered with the config it sent; the next starts from the first again.
    const auto sent = [&](const std::function<void()>& act) {
      // Accept works on a copy, so the sent config does not end up in snapshot. Only the revision
      // is carried back: it starts at 1, is 2 after the answer, and the next publish uses 3.
      auto answered = snapshot;
      auto config = Accept(act, answered);
      snapshot.Revision = answered.Revision;
      return config;
    };
    auto expected = base;
    expected.Region = "EU";
    // Dragging is on only with the custom position.
    expected.Window.HudDragging = false;
    EXPECT_EQ(sent([&] { Choose("MarketRegion", "EU"); }), expected);

    snapshot.Revision = std::to_string(std::stoi(snapshot.Revision) + 1);
    ASSERT_TRUE(Publish(snapshot));
    // The dragging flag is not cleared in this expectation: with the custom position the stored
    // true is allowed and goes out as it is.
    expected = base;
    expected.Window.HudPosition = "custom";
    EXPECT_EQ(sent([&] { Choose("HudPosition", "custom"); }), expected);
    // The checkbox and the row around it are marked separately, so both are checked for having
    // become usable.
    EXPECT_EQ(Page("return [document.getElementById('HudDragging').disabled,"
                   " document.querySelector('[data-row=HudDragging]').classList.contains('SettingsDisabled')];"),
              "[false,false]");

    // The level empties to none; text fields send on change and on Enter.
    snapshot.Revision = std::to_string(std::stoi(snapshot.Revision) + 1);
    ASSERT_TRUE(Publish(snapshot));
    expected = base;
    expected.ProfileLevel = std::nullopt;
    expected.Window.HudDragging = false;
    OpenPanel("ProfileSettingsTab");
    // An emptied level must be sent as no value at all, not as 0 or as an empty text.
    EXPECT_EQ(sent([&] {
      Run("const l = document.querySelector('[name=profileLevel]'); l.value = '';"
          " l.dispatchEvent(new Event('change', {bubbles: true}))");
    }), expected);
  });
  EXPECT_EQ(code, 0);
}

// The list of forms depends on the class, and a form the new class lacks must not be sent with it.
// The configuration starts as Seraph with Solemn, which none of the classes below offers.
TEST_F(SettingsViewTests, ClassesOfferTheirCombatFormsAndTheFormFollowsTheClass) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Configured();
    ASSERT_TRUE(OpenMain(snapshot));
    OpenPanel("ProfileSettingsTab");
    const auto forms = [&] {
      return Page("const s = document.getElementById('ProfileSpecialization');"
                  " return [Array.from(s.options, (o) => o.value + '=' + o.text).join('|'), s.value, s.disabled];");
    };
    EXPECT_EQ(forms(), R"(["Ardent=Ardent|Solemn=Solemn","Solemn",false])");
    // Archer and the empty class have nothing to choose: the single entry has an empty value, the
    // list is off and "" is sent. Agent has one real form, so its list stays on and sends it.
    // Warrior has two and takes the first.
    const struct {
      const char* Class;
      const char* Forms;
      const char* Sent;
    } cases[] = {
        {"Archer", R"(["=Ascension","",true])", ""},
        {"", R"(["=Select Class","",true])", ""},
        {"Warrior", R"(["Heritage=Heritage|Awakening=Awakening","Heritage",false])", "Heritage"},
        {"Agent", R"(["Heritage=Heritage","Heritage",false])", "Heritage"},
    };
    for (const auto& test : cases) {
      // The snapshot carries over from case to case, so each class is chosen coming from the one
      // before: Warrior follows the empty class and has to pick a form from nothing.
      const auto config = Accept([&] { Choose("ProfileClass", test.Class); }, snapshot);
      EXPECT_EQ(forms(), test.Forms) << test.Class;
      ASSERT_TRUE(config) << test.Class;
      EXPECT_EQ(config->ClassName, test.Class);
      EXPECT_EQ(config->Specialization, test.Sent);
    }
  });
  EXPECT_EQ(code, 0);
}

// Moving the thumb may change only what is shown; the one request goes out when the button is let
// go. Real pointer moves are needed, since the point is the difference between dragging and
// releasing.
TEST_F(SettingsViewTests, SlidersSendOnlyWhenReleasedWhileTheirOutputFollows) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Configured();
    ASSERT_TRUE(OpenMain(snapshot));
    OpenPanel("GeneralSettingsTab");
    EXPECT_EQ(Text("ScaleValue"), R"("100%")");
    const auto start = ScreenPoint("#UiScale");
    const std::string width = Page("return document.getElementById('UiScale').getBoundingClientRect().width;");
    const double track = std::stod(width);
    // The thumb sits a third of the way along (100 of 75 to 150).
    const int thumb = start.X - static_cast<int>(track / 2) + 7 + static_cast<int>((track - 15) / 3);
    const size_t before = TrackerRequests().size();
    Xdotool("mousemove " + std::to_string(thumb) + " " + std::to_string(start.Y) + " mousedown 1");
    Xdotool("mousemove " + std::to_string(thumb + 40) + " " + std::to_string(start.Y));
    Xdotool("mousemove " + std::to_string(start.X + static_cast<int>(track / 2)) + " " + std::to_string(start.Y));
    EXPECT_TRUE(PageShows("return document.getElementById('ScaleValue').textContent;", R"("150%")"));
    // The fill runs from 0 to 1 over the range, so 150 gives (150 - 75) / 75 = 1. The 7.5 px and
    // 15 px terms keep its end under the middle of the thumb.
    EXPECT_EQ(Page("return document.getElementById('UiScale').style.getPropertyValue('--slider-fill');"),
              R"x("calc(7.5px + (100% - 15px) * 1)")x");
    // Checked while the button is still down, after three moves and with the output already at
    // 150%.
    EXPECT_EQ(TrackerRequests().size(), before);
    Hold("tracking_command");
    Xdotool("mouseup 1");
    ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    const auto config = SentConfig(TrackerRequests().back());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Window.UiScale, 150);
    // Exactly one more request: none of the values passed on the way was sent late.
    EXPECT_EQ(TrackerRequests().size(), before + 1);
    Release("tracking_command", true, Json(snapshot));
  });
  EXPECT_EQ(code, 0);
}

// Covers the three ways a capture ends, with a key, with Escape and by clearing, and then the HUD
// reset, which sends a config in the same manner.
TEST_F(SettingsViewTests, ShortcutsAreCapturedFromRealKeysAndClearedAndTheHudPositionReset) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Configured();
    ASSERT_TRUE(OpenMain(snapshot));
    OpenPanel("GeneralSettingsTab");
    EXPECT_EQ(Text("ShortcutBinding"), R"("Ctrl+K")");
    const auto capture = [&](std::string_view keys) {
      // The lone shift is pressed inside the same action, so if it were sent, it would be the
      // request returned here and the comparisons below would fail.
      return AnswerNextRequest([&] {
        Click("#ShortcutBinding");
        EXPECT_TRUE(TextIs("ShortcutBinding", "Press a key…"));
        // A lone modifier is not a shortcut: the capture waits on.
        Keys("shift");
        EXPECT_EQ(Text("ShortcutBinding"), R"("Press a key…")");
        Keys(keys);
      }, true, Json(snapshot));
    };
    EXPECT_EQ(SentConfig(capture("ctrl+shift+F5"))->Window.Shortcut, "Ctrl+Shift+F5");
    // A change made while a command is open is not sent, so the next capture has to wait for the
    // page to be idle.
    ASSERT_TRUE(Idle());
    // A key without any modifier is accepted as a shortcut.
    EXPECT_EQ(SentConfig(capture("7"))->Window.Shortcut, "7");
    ASSERT_TRUE(Idle());
    // Escape gives back the configured shortcut, or "Not Assigned".
    const size_t before = TrackerRequests().size();
    Click("#ShortcutBinding");
    ASSERT_TRUE(TextIs("ShortcutBinding", "Press a key…"));
    Keys("Escape");
    EXPECT_TRUE(TextIs("ShortcutBinding", "Ctrl+K"));
    snapshot.Revision = "2";
    snapshot.Config.Window.Shortcut = "";
    ASSERT_TRUE(Publish(snapshot));
    EXPECT_TRUE(TextIs("ShortcutBinding", "Not Assigned"));
    Click("#ShortcutBinding");
    Keys("Escape");
    EXPECT_TRUE(TextIs("ShortcutBinding", "Not Assigned"));
    // Neither Escape sent anything, and nor did the snapshot published between them.
    EXPECT_EQ(TrackerRequests().size(), before);
    snapshot.Config.Window.Shortcut = "Ctrl+K";
    const auto cleared = SentConfig(AnswerNextRequest([&] { Click("#ShortcutClear"); }, true, Json(snapshot)));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->Window.Shortcut, "");
    ASSERT_TRUE(Idle());
    OpenPanel("HudSettingsTab");
    const auto reset = SentConfig(AnswerNextRequest([&] { Click("#HudResetPosition"); }, true, Json(snapshot)));
    ASSERT_TRUE(reset);
    // Resetting clears both coordinates and the monitor together. Opacity is compared as well
    // because the other HUD settings have to stay.
    EXPECT_EQ(reset->Window.HudX, std::nullopt);
    EXPECT_EQ(reset->Window.HudY, std::nullopt);
    EXPECT_EQ(reset->Window.HudMonitor, std::nullopt);
    EXPECT_EQ(reset->Window.HudOpacity, snapshot.Config.Window.HudOpacity);
  });
  EXPECT_EQ(code, 0);
}

// A reset held open on the Session tab makes the page busy, and changes in the form must then go
// nowhere. The second half has the host refuse a shortcut and checks that the message appears and
// the old binding returns.
TEST_F(SettingsViewTests, NothingIsSentWhileBusyAndARefusalShowsInTheFeedback) {
  const int code = RunPage([&](GtkShell&) {
    auto snapshot = Configured();
    ASSERT_TRUE(OpenMain(snapshot));
    OpenPanel("MarketSettingsTab");
    Hold("tracking_command");
    Click("#SessionTab");
    Click("#ResetButton");
    ASSERT_TRUE(WaitUntil([&] { return Held("tracking_command") == 1; }));
    const size_t before = TrackerRequests().size();
    EXPECT_EQ(Property("MarketRegion", "disabled"), "true");
    // Script can set a disabled control and fire its event, so this goes past the greyed-out list
    // and shows that the change handler holds back as well.
    Choose("MarketRegion", "EU");
    Choose("HudPosition", "custom");
    EXPECT_EQ(TrackerRequests().size(), before);
    Release("tracking_command", true, Json(snapshot));
    ASSERT_TRUE(Idle());
    // The form shows the snapshot again once a new config arrives.
    snapshot.Revision = "2";
    // The form still shows the EU set above, which was never sent. A config that differs, here by
    // a fame of 7001, makes it fill in again and return to NA.
    snapshot.Config.FamilyFame = 7001;
    ASSERT_TRUE(Publish(snapshot));
    EXPECT_TRUE(PageShows("return document.getElementById('MarketRegion').value;", R"("NA")"));
    Refuse("tracking_command", "InvalidShortcut",
           "Couldn't recognize \"NumLock\" as a valid key for hotkey, if you feel like it should be, please report "
           "this to https://dravel.example/issues");
    Click("#SettingsTab");
    Click("#GeneralSettingsTab");
    Click("#ShortcutBinding");
    ASSERT_TRUE(TextIs("ShortcutBinding", "Press a key…"));
    Keys("Num_Lock");
    EXPECT_TRUE(TextIs("SettingsFeedback",
                       "Couldn't recognize \"NumLock\" as a valid key for hotkey, if you feel like it should be, "
                       "please report this to https://dravel.example/issues"));
    // The refused key does not stay on the button: the binding goes back to the one in the
    // snapshot.
    EXPECT_EQ(Text("ShortcutBinding"), R"("Ctrl+K")");
    // The page sends the key's name without judging it. Which keys are valid is for the host to
    // decide.
    EXPECT_EQ(SentConfig(TrackerRequests().back())->Window.Shortcut, "NumLock");
  });
  EXPECT_EQ(code, 0);
}

// A config is sent as a changed copy of the snapshot's, so before the first snapshot there is
// nothing to build on and each control must stay silent.
TEST_F(SettingsViewTests, NothingIsSentWithoutASnapshot) {
  const int code = RunPage([&](GtkShell&) {
    ScriptMainWindow(Configured());
    // The opening Read is never answered, which keeps the page without a snapshot for the whole
    // test.
    Hold("tracking_command");
    ASSERT_TRUE(Open());
    Choose("MarketRegion", "EU");
    Run("document.getElementById('HudResetPosition').click(); document.getElementById('ShortcutClear').click()");
    // The one request is that Read, so neither the region change nor the two button clicks added
    // another.
    EXPECT_EQ(TrackerRequests().size(), 1u);
    EXPECT_EQ(TrackerRequests()[0], R"({"Action":"Read"})");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
