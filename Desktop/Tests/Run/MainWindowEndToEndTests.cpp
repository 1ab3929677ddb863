// MainWindowEndToEndTests: the main window's views on the real program under
// the test Xvfb: the real tracking worker and the stand-in capture worker, the
// real command table, keybinder's global shortcut and real input. Play starts
// a hunt whose loot shows in loot order, a saved session's card asks for its
// report, settings survive a restart, a captured shortcut starts tracking, and
// the notices, fonts and commands still to come read as the program has them.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>

namespace Desktop::Testing {
namespace {

using Logic::TrackingPhases::TrackingPhase;
using Tracking::PageRecords::LootRow;

class MainWindowEndToEndTests : public ProgramShellFixture {
 protected:
  // The program's shell configuration; every command's name and arguments are recorded.
  Platform::GtkShell::GtkShellConfig Config() {
    return ProgramConfig([this](const Platform::Shell::CommandCall& call) {
      std::lock_guard lock(mutex);
      calls.emplace_back(call.Name, call.ArgumentsJson);
    });
  }

  std::vector<std::string> Arguments(std::string_view command) {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& [name, arguments] : calls)
      if (name == command) found.push_back(arguments);
    return found;
  }

  // Opens the main window as the program does; `driver` then reaches its page.
  bool Open(GtkShell& gtk) {
    driver = PageDriver(gtk, "main");
    return OpenMainWindow(gtk);
  }

  // The stand-in worker's pickups after a Start: items of the built-in world
  // in three quantities, trash among them.
  void WriteHunt() {
    Platform::TestFolder::TestFolder cache;
    ASSERT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache.Path()));
    const auto catalogue = Tracking::Catalogue::LoadReferenceCatalogue(cache.Path(), "NA");
    std::vector<uint32_t> trash;
    std::vector<uint32_t> others;
    for (const auto& [id, row] : catalogue.MarketRows)
      (Tracking::Catalogue::IsTrashItem(catalogue, id) ? trash : others).push_back(id);
    ASSERT_FALSE(others.size() < 2);
    if (trash.empty()) trash.push_back(others.back());
    std::ofstream file(harness.Folder / "scenario.jsonl");
    const auto pickup = [&](uint32_t id, int quantity) {
      file << R"({"Action":"Pickup","Entries":[{"ItemId":)" << id << R"(,"Quantity":")" << quantity
           << R"("}],"DelayMilliseconds":50})" << "\n";
    };
    pickup(others[0], 2);
    pickup(trash[0], 5);
    pickup(others[1], 40);
    pickup(others[0], 1);
    items = {others[0], trash[0], others[1]};
  }

  // The rows in loot order: trash, higher tier, higher quantity, lower id.
  static std::vector<uint32_t> LootOrder(std::vector<LootRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const LootRow& a, const LootRow& b) {
      if (a.Trash != b.Trash) return a.Trash;
      if (a.Tier.value_or(0) != b.Tier.value_or(0)) return a.Tier.value_or(0) > b.Tier.value_or(0);
      if (a.Quantity.size() != b.Quantity.size()) return a.Quantity.size() > b.Quantity.size();
      if (a.Quantity != b.Quantity) return a.Quantity > b.Quantity;
      return a.ItemId < b.ItemId;
    });
    std::vector<uint32_t> ids;
    for (const LootRow& row : rows) ids.push_back(row.ItemId);
    return ids;
  }

  static std::string IdsJson(const std::vector<uint32_t>& ids) {
    std::string json = "[";
    for (size_t i = 0; i < ids.size(); ++i) json += (i ? ",\"" : "\"") + std::to_string(ids[i]) + "\"";
    return json + "]";
  }

  std::string SlotIds() {
    return driver.Page("return Array.from(document.querySelectorAll('#LootList .LootSlot'), (s) => s.dataset.itemId);");
  }

  // Runs `body` on the main thread and waits for it.
  static void OnMain(GtkShell& gtk, const std::function<void()>& body) {
    std::promise<void> done;
    ASSERT_TRUE(gtk.PostToMain([&] {
      body();
      done.set_value();
    }));
    done.get_future().wait();
  }

  PageDriver driver;
  std::vector<uint32_t> items;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // Guarded by mutex.
};

TEST_F(MainWindowEndToEndTests, PlayStartsTheHuntAndTheSavedSessionsCardAsksForItsReport) {
  WriteHunt();
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    driver.Click("#PlayButton");
    // Every pickup is in: the first item twice.
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Loot.size() == items.size() &&
             std::any_of(read->Loot.begin(), read->Loot.end(),
                         [&](const LootRow& row) { return row.ItemId == items[0] && row.Quantity == "3"; });
    }, std::chrono::seconds(30)));
    const auto hunted = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(hunted);
    EXPECT_EQ(hunted->Phase, TrackingPhase::Running);
    EXPECT_TRUE(WaitUntil([&] { return SlotIds() == IdsJson(LootOrder(hunted->Loot)); })) << SlotIds();
    EXPECT_EQ(driver.Property("PlayButton", "dataset.state"), R"("running")");

    driver.Click("#PlayButton");
    ASSERT_TRUE(driver.PageShows("return document.getElementById('SaveButton').disabled;", "false"));
    driver.Click("#SaveButton");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && !read->History.empty();
    }));
    const std::string saved = Send(Tracking::Requests::Read{})->History.front().Id;
    driver.Click("#HistoryTab");
    ASSERT_TRUE(driver.PageShows("return document.querySelectorAll('.HistoryCard').length > 0;", "true"));
    driver.Click(".HistoryCard[data-id='" + saved + "'] .HistoryDetails");
    ASSERT_TRUE(WaitUntil([&] { return !Arguments("window_action").empty(); }));
    EXPECT_EQ(Arguments("window_action").back(), R"({"action":"report","id":")" + saved + R"("})");
    // The host opens the saved session's report in its own window.
    EXPECT_TRUE(WaitUntil([&] {
      auto url = gtk.Url("report");
      return url && url->find("role=report&id=") != std::string::npos;
    }));
    EXPECT_TRUE(driver.TextIs("SessionError", ""));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MainWindowEndToEndTests, EveryLootIconOfTheHuntLoadsThroughTheIconScheme) {
  WriteHunt();
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    driver.Click("#PlayButton");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Loot.size() == items.size();
    }, std::chrono::seconds(30)));
    const auto hunted = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(hunted);
    // One image per loot row's icon, added by the test beside the page's own.
    for (const LootRow& row : hunted->Loot) {
      ASSERT_TRUE(row.IconKey) << row.ItemId;
      // Out of the layout and of the pointer's way, so the page's own views stay as they were.
      driver.Run("const image = new Image(); image.className = 'IconProbe';"
                 "image.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';"
                 "image.src = 'venk-icon://localhost/' + " + Js(*row.IconKey) + "; document.body.appendChild(image);");
    }
    EXPECT_TRUE(driver.PageShows(
        "const probes = [...document.querySelectorAll('.IconProbe')];"
        "return probes.length > 0 && probes.every(image => image.complete && image.naturalWidth === 64);",
        "true"));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MainWindowEndToEndTests, ASettingsChangeSurvivesARestart) {
  const auto choose = [](PageDriver& page, std::string_view id, std::string_view value) {
    page.Run("const c = document.getElementById(" + Js(id) + "); c.value = " + Js(value) +
             "; c.dispatchEvent(new Event('change', {bubbles: true}))");
  };
  const int first = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    driver.Click("#SettingsTab");
    driver.Click("#MarketSettingsTab");
    choose(driver, "MarketRegion", "EU");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Config.Region == "EU";
    }));
  });
  ASSERT_EQ(first, 0);
  // The program again over the same data folder.
  SetupHarness::SetupHarness again{SetupHarness::ShellKind::Attached};
  again.Options.Environment = SetupHarness::Environment({{"VENKTRACKER_DATA_DIRECTORY", (harness.Folder / "data").string()}});
  const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  const int second = RunProgramShell(again, "1920x1080x24",
                                     DesktopRun::MakeShellConfig(again.Services, again.Inputs.Latch, context),
                                     [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(again, gtk));
    PageDriver page(gtk, "main");
    EXPECT_TRUE(page.PageShows("return document.getElementById('MarketRegion').value;", R"("EU")"));
    const auto read = Send(again, Tracking::Requests::Read{});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Config.Region, "EU");
  });
  EXPECT_EQ(second, 0);
}

TEST_F(MainWindowEndToEndTests, ACapturedShortcutRegistersWithKeybinderAndStartsTrackingWhileNumLockIsRefused) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    // The program's own shortcut service and handler, made on the main thread as the run makes them.
    std::optional<Platform::GlobalShortcuts::KeybinderShortcuts> keybinder;
    OnMain(gtk, [&] {
      keybinder.emplace(DesktopRun::ShortcutHandler(harness.Services));
      harness.Services->SetShortcuts(*keybinder);
    });
    // The fake service takes over again before keybinder's goes, on the main thread too.
    struct GiveBack {
      std::function<void()> Body;
      ~GiveBack() { Body(); }
    } give_back{[&] {
      OnMain(gtk, [&] {
        harness.Services->SetShortcuts(harness.Shortcuts);
        keybinder.reset();
      });
    }};
    ASSERT_TRUE(Open(gtk));
    driver.Click("#SettingsTab");
    driver.Click("#GeneralSettingsTab");
    driver.Click("#ShortcutBinding");
    ASSERT_TRUE(driver.TextIs("ShortcutBinding", "Press a key…"));
    driver.Keys("ctrl+shift+F5");
    ASSERT_TRUE(driver.TextIs("ShortcutBinding", "Ctrl+Shift+F5"));
    bool registered = false;
    OnMain(gtk, [&] { registered = keybinder->IsRegistered({.Ctrl = true, .Shift = true, .Key = "F5"}); });
    EXPECT_TRUE(registered);

    // The shortcut pressed anywhere starts tracking.
    PageDriver::Xdotool("key ctrl+shift+F5");
    EXPECT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Phase == TrackingPhase::Running;
    }));
    EXPECT_TRUE(driver.PageShows("return document.getElementById('PlayButton').dataset.state;", R"("running")"));

    // NumLock is refused before it is saved; the old shortcut stays registered.
    driver.Click("#ShortcutBinding");
    ASSERT_TRUE(driver.TextIs("ShortcutBinding", "Press a key…"));
    driver.Keys("Num_Lock");
    EXPECT_TRUE(driver.TextIs("SettingsFeedback",
                              "Couldn't recognize \"NumLock\" as a valid key for hotkey, if you feel like it should be, "
                              "please report this to https://dravel.example/issues"));
    driver.Keys("Num_Lock");
    EXPECT_EQ(driver.Text("ShortcutBinding"), R"("Ctrl+Shift+F5")");
    const auto read = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Config.Window.Shortcut, "Ctrl+Shift+F5");
    OnMain(gtk, [&] { registered = keybinder->IsRegistered({.Ctrl = true, .Shift = true, .Key = "F5"}); });
    EXPECT_TRUE(registered);
  });
  EXPECT_EQ(code, 0);
}

// The program's notices text, as "--print-notices" writes it.
std::string PrintedNotices() {
  std::string text;
  if (FILE* pipe = popen("./Dravel --print-notices", "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, read);
    EXPECT_EQ(pclose(pipe), 0);
  }
  return text;
}

TEST_F(MainWindowEndToEndTests, NoticesFontsAndTheSettingsCommandsReadAsTheProgramHasThem) {
  const std::string notices = PrintedNotices();
  ASSERT_GT(notices.size(), 1000u);
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    driver.Click("#SettingsTab");
    driver.Click("#OpenLegalNotices");
    ASSERT_TRUE(driver.PageShows("return document.getElementById('LegalNoticesText').textContent.length > 1000;", "true"));
    const auto shown = Tracking::Json::ParseStrictJson(
        driver.Page("return document.getElementById('LegalNoticesText').textContent;"));
    ASSERT_TRUE(shown && shown->AsString());
    EXPECT_EQ(shown->AsString()->size(), notices.size());
    EXPECT_TRUE(*shown->AsString() == notices);
    driver.Click("#CloseLegalNotices");

    // Every built-in face loads and then checks.
    EXPECT_EQ(driver.Page(
                  "const faces = []; for (const w of [300, 400, 500, 700, 900]) for (const s of ['normal', 'italic'])"
                  " faces.push(s + ' ' + w + ' 16px Beaufort'); faces.push('400 16px YOON', '700 16px YOON');"
                  " await Promise.all(faces.map((f) => document.fonts.load(f)));"
                  " return [faces.every((f) => document.fonts.check(f)),"
                  " Array.from(document.fonts).filter((f) => f.status === 'loaded').length];"),
              "[true,12]");

    // The market status is the program's own: the first read starts a
    // refresh, which cannot reach the default hosts. That failure pauses
    // requests to the resource host, so the signature check that follows
    // is refused by the cooldown, and its refusal reads as the text.
    driver.Click("#MarketSettingsTab");
    EXPECT_TRUE(driver.PageShows(
        "return document.getElementById('MarketStatus')?.textContent.includes('Could not reach metadata source.') ?? null;",
        "true"))
        << driver.Text("MarketStatus");
    driver.Click("#NetworkSettingsTab");
    driver.Click("#FetchLatestSignature");
    EXPECT_TRUE(driver.TextIs("SignatureUpdateStatus", "Resource server cooldown is active; cached files retained."))
        << driver.Text("SignatureUpdateStatus");
    driver.Click("#RunDiagnostics");
    EXPECT_TRUE(driver.PageShows("return document.querySelectorAll('#DiagnosticResults li').length;", "10"));
    EXPECT_NE(driver.Text("NpcapStatus"), R"("Npcap: Checking…")");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
