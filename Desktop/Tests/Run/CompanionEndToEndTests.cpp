// CompanionEndToEndTests: the companion on the real program under the test
// Xvfb: switched on in the settings it covers the primary monitor once its
// page revealed it, clicks go through it to the main window, the stand-in
// worker's pickup falls and is collected while a pair of one item sent in
// the meantime merges, a rebuild's scenes carry higher ids, the main
// window's close removes it, and after a restart with
// the companion on it appears again; under a window manager it stays above,
// off the taskbar, and never takes the focus.

#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Desktop/Source/Windows/CompanionWindow.hpp"

#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "Platform/Tests/WindowManagerSession.hpp"
#include "Platform/Tests/X11Windows.hpp"

namespace Desktop::Testing {
namespace {

constexpr const char* kMainTitle = "Venk's Sarnwell Tracker";
constexpr const char* kCompanionTitle = "Dravel \u2014 Pebblit";

class CompanionEndToEndTests : public ProgramShellFixture {
 protected:
  Platform::GtkShell::GtkShellConfig Config(SetupHarness::SetupHarness& services) {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    return DesktopRun::MakeShellConfig(services.Services, services.Inputs.Latch, context);
  }

  // The stand-in worker's pickup after a Start: one sticker of the first
  // item the catalogue prices.
  uint32_t WriteHunt() {
    Platform::TestFolder::TestFolder cache;
    EXPECT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache.Path()));
    const auto catalogue = Tracking::Catalogue::LoadReferenceCatalogue(cache.Path(), "NA");
    std::vector<uint32_t> items;
    for (const auto& [id, row] : catalogue.MarketRows)
      if (!Tracking::Catalogue::IsTrashItem(catalogue, id)) items.push_back(id);
    EXPECT_GE(items.size(), 2u);
    if (items.size() < 2) return 0;
    std::ofstream file(harness.Folder / "scenario.jsonl");
    file << R"({"Action":"Pickup","Entries":[{"ItemId":)" << items[0] << R"(,"Quantity":"1"}],"DelayMilliseconds":400})"
         << "\n";
    return items[1];
  }

  // Two pickups of one item, through the host's own pickup path, in the
  // session the worker's pickup began.
  void DeliverPair(Platform::GtkShell::GtkShell& gtk, uint32_t item) {
    auto owner = harness.Services->Find<CompanionWindow::CompanionOwner>();
    ASSERT_TRUE(owner);
    std::string session;
    if (auto locked = owner->State.Lock()) session = locked->Value().SessionId;
    for (const char* quantity : {"2", "3"}) {
      Tracking::PageRecords::LootPreviewItem entry{.ItemId = item, .Quantity = quantity};
      CompanionWindow::DeliverCompanionPickup(*owner, gtk, {.SessionId = session, .Entries = {entry}});
    }
  }

  // Flips the settings switch as a user would: only once the form took the
  // last change (while a save is in flight its controls are disabled and a
  // change is not sent).
  void SwitchCompanion(PageDriver& main, bool on) {
    ASSERT_TRUE(main.PageShows("return document.getElementById('CompanionEnabled').disabled;", "false"));
    main.Run(std::string("const c = document.getElementById('CompanionEnabled'); c.checked = ") +
             (on ? "true" : "false") + "; c.dispatchEvent(new Event('change', {bubbles: true}))");
  }

  // The answers to the companion's scene reads, as their "EventId" numbers.
  std::vector<uint64_t> SceneIds() {
    std::vector<uint64_t> ids;
    static const std::regex event_id(R"re("EventId":"([0-9]+)")re");
    for (const auto& call : Answered("ReadCompanionScene")) {
      std::smatch match;
      if (call.Resolved && std::regex_search(call.Reply, match, event_id)) ids.push_back(std::stoull(match[1]));
    }
    return ids;
  }

  bool CompanionShown(Platform::GtkShell::GtkShell& gtk, size_t reveals) {
    return WaitUntil([&] {
      const auto facts = gtk.Facts("companion");
      return Answered("RevealCompanion").size() >= reveals && facts && facts->Mapped;
    }, std::chrono::seconds(20));
  }

  bool SelectedTab(PageDriver& main, std::string_view id) {
    return main.PageShows("return document.getElementById(" + Js(id) + ").getAttribute('aria-selected');",
                          R"("true")");
  }
};

TEST_F(CompanionEndToEndTests, CoversTheScreenLetsClicksThroughCollectsTheHuntAndComesBackAfterARestart) {
  const uint32_t pair_item = WriteHunt();
  const int first = RunProgramShell("2560x1440x24", Config(harness), [&](Platform::GtkShell::GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    PageDriver main(gtk, "main");
    main.Click("#SettingsTab");
    ASSERT_TRUE(SelectedTab(main, "SettingsTab"));
    SwitchCompanion(main, true);
    ASSERT_TRUE(CompanionShown(gtk, 1));
    EXPECT_EQ(*gtk.OuterSize("companion"), (Platform::Shell::Size{2560, 1440}));
    EXPECT_EQ(*gtk.OuterPosition("companion"), (Platform::Shell::Position{0, 0}));
    const auto facts = gtk.Facts("companion");
    EXPECT_FALSE(facts->AcceptFocus);
    EXPECT_TRUE(facts->KeepAbove);
    EXPECT_FALSE(facts->Decorated);
    EXPECT_TRUE(facts->RgbaVisual);
    EXPECT_EQ(*gtk.Url("companion"), "dravel://localhost/Companion.html?Generation=1");

    // The companion lies over the main window, yet the clicks reach it.
    main.Click("#SessionTab");
    EXPECT_TRUE(SelectedTab(main, "SessionTab"));
    // The hunt's pickup falls and the character goes for it.
    main.Click("#PlayButton");
    main.Click("#SettingsTab");
    EXPECT_TRUE(SelectedTab(main, "SettingsTab"));
    PageDriver companion(gtk, "companion");
    // Without a compositor under Xvfb a transparent window keeps what it
    // painted before; the shots get a backdrop of their own.
    companion.Run("document.body.style.background = '#2b3542'");
    EXPECT_TRUE(WaitUntil([&] {
      return companion.Page("return document.querySelectorAll('.CompanionDrop').length > 0;") == "true";
    }, std::chrono::seconds(20)));
    Screenshot("companion-program-falling");
    // Two stickers merge only when both rest on the floor before the
    // character claims either. Once it has reached the worker's sticker it
    // stays with it (looking, picking up, dancing) for 6.14 s of scene time,
    // longer than a new sticker takes to fall and come to rest: a pair sent
    // then is certain to merge.
    EXPECT_TRUE(WaitUntil([&] {
      return companion.Page(R"JS(
        const drop = document.querySelector('.CompanionDrop');
        const sprite = document.querySelector('.CompanionSprite');
        const actor = document.querySelector('.CompanionActor');
        if (!drop || drop.dataset.state !== 'Landed' || !sprite.src.endsWith('/LookAround.gif')) return false;
        const at = (text) => Number(/\(([-0-9.e]+)px/.exec(text)?.[1]);
        const goal = Math.min(Math.max(at(drop.style.transform) + 24.3, 67.5), innerWidth - 67.5);
        return Math.abs(at(actor.style.transform) - goal) <= 5;)JS") == "true";
    }, std::chrono::seconds(30)));
    DeliverPair(gtk, pair_item);
    EXPECT_TRUE(WaitUntil([&] {
      return companion.Page("return [...document.querySelectorAll('.CompanionQuantity')].some((e) => "
                            "e.textContent === '×5') || document.querySelector(\".CompanionFeedback[data-kind='Merge']\") "
                            "!== null;") == "true";
    }, std::chrono::seconds(30)));
    Screenshot("companion-program-merge");
    EXPECT_TRUE(WaitUntil([&] {
      return companion.Page("return document.querySelector('.CompanionSilver') !== null;") == "true";
    }, std::chrono::seconds(60)));
    Screenshot("companion-program-collection");

    // A rebuild: the new page's scene comes after every scene before it.
    const std::vector<uint64_t> before = SceneIds();
    ASSERT_EQ(before.size(), 1u);
    SwitchCompanion(main, false);
    ASSERT_TRUE(WaitUntil([&] { return !gtk.HasWindow("companion"); }));
    SwitchCompanion(main, true);
    ASSERT_TRUE(CompanionShown(gtk, 2));
    const std::vector<uint64_t> after = SceneIds();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(after[1], after[0]);
    EXPECT_EQ(*gtk.Url("companion"), "dravel://localhost/Companion.html?Generation=3");

    // The main window's close switches it off.
    ASSERT_TRUE(gtk.RequestClose("main"));
    EXPECT_TRUE(WaitUntil([&] { return !gtk.HasWindow("companion"); }));
  });
  ASSERT_EQ(first, 0);

  SetupHarness::SetupHarness again{SetupHarness::ShellKind::Attached};
  again.Options.Environment =
      SetupHarness::Environment({{"VENKTRACKER_DATA_DIRECTORY", (harness.Folder / "data").string()}});
  const int second = RunProgramShell(again, "2560x1440x24", Config(again), [&](Platform::GtkShell::GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(again, gtk));
    ASSERT_TRUE(CompanionShown(gtk, 1));
    EXPECT_EQ(*gtk.OuterSize("companion"), (Platform::Shell::Size{2560, 1440}));
  });
  EXPECT_EQ(second, 0);
}

// Stacking, the taskbar and focus mean something only to a window manager.
TEST_F(CompanionEndToEndTests, UnderAWindowManagerTheCompanionStaysAboveOffTheTaskbarAndNeverTakesTheFocus) {
  const int code = RunProgramShell("2560x1440x24", Config(harness), [&](Platform::GtkShell::GtkShell& gtk) {
    Platform::Testing::WindowManagerSession window_manager;
    ASSERT_TRUE(window_manager.AwaitRunning());
    ASSERT_TRUE(OpenMainWindow(gtk));
    PageDriver main(gtk, "main");
    const auto main_focused = [&] { return main.Page("return document.hasFocus();") == "true"; };
    ASSERT_TRUE(WaitUntil(main_focused));
    main.Click("#SettingsTab");
    ASSERT_TRUE(SelectedTab(main, "SettingsTab"));
    SwitchCompanion(main, true);
    ASSERT_TRUE(CompanionShown(gtk, 1));

    Platform::Testing::X11Connection x11;
    const auto has = [](const std::vector<std::string>& names, std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(WaitUntil([&] {
      const auto companion = x11.FindClient(kCompanionTitle);
      const auto names = companion ? x11.NetWmState(*companion) : std::vector<std::string>{};
      return has(names, "_NET_WM_STATE_ABOVE") && has(names, "_NET_WM_STATE_SKIP_TASKBAR");
    }));
    PageDriver companion(gtk, "companion");
    const auto companion_unfocused = [&] { return companion.Page("return document.hasFocus();") == "false"; };
    EXPECT_TRUE(WaitUntil(main_focused));
    EXPECT_TRUE(companion_unfocused());

    // Focusing the main window keeps it under the companion, and the
    // companion still has no focus.
    ASSERT_TRUE(gtk.Focus("main"));
    EXPECT_TRUE(WaitUntil(main_focused));
    EXPECT_TRUE(WaitUntil([&] {
      const auto stacking = x11.ClientStacking();
      const auto over = x11.FindClient(kCompanionTitle);
      const auto under = x11.FindClient(kMainTitle);
      if (!over || !under) return false;
      return std::find(stacking.begin(), stacking.end(), *over) > std::find(stacking.begin(), stacking.end(), *under);
    }));
    EXPECT_TRUE(companion_unfocused());
    Screenshot("companion-under-window-manager-2560x1440");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
