// PageShellTests: the real page in the program's shell on the test Xvfb,
// driven with real pointer input (xdotool): the title bar's buttons and a press
// on the bar reach window_action from "main" (and the press moves the window),
// a snapshot the host would not send is refused on the page with its reason, the
// role's stylesheets are linked once each, and
// the user's interface fonts are listed, loaded, chosen and dropped.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Frontend/Tests/SnapshotSamples.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace Desktop::DesktopRun {
namespace {

using Platform::GtkShell::GtkShell;
using Platform::Shell::Position;
using Platform::Testing::WaitUntil;

struct Action {
  std::string Label;
  std::string Arguments;
};

class PageShellTests : public Testing::ProgramShellFixture {
 protected:
  // The program's shell configuration; window_action calls are recorded, "close"
  // is answered here (the close sequence is not under test) and the others run
  // as the program runs them.
  Platform::GtkShell::GtkShellConfig Config() {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    auto config = MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
    auto table = std::move(config.Commands);
    config.Commands = [this, table](Platform::Shell::CommandCall&& call) {
      {
        std::lock_guard lock(mutex);
        commands.push_back(call.Name);
        if (call.Name == "window_action") actions.push_back({call.Label, call.ArgumentsJson});
      }
      if (call.Name != "window_action") return table(std::move(call));
      if (call.ArgumentsJson.find("\"close\"") != std::string::npos) {
        call.Reply.Resolve("null");
        return true;
      }
      return table(std::move(call));
    };
    return config;
  }

  // Moves the pointer onto the element `id` and waits until the page sees it
  // there (the window takes pointer events once X has mapped it and WebKit drawn it).
  static Position PointAt(GtkShell& gtk, std::string_view id) {
    const Position centre = Centre(gtk, id);
    EXPECT_TRUE(WaitUntil([&] {
      Pointer("mousemove " + At({centre.X + 1, centre.Y}) + " mousemove " + At(centre));
      return Page(gtk, "return document.getElementById('" + std::string(id) + "').matches(':hover');") == "true";
    }));
    return centre;
  }

  // The screen point at the centre of the page element `id`.
  static Position Centre(GtkShell& gtk, std::string_view id) {
    const std::string text = Page(gtk, "const r = document.getElementById('" + std::string(id) +
                                           "').getBoundingClientRect();"
                                           " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
    int x = 0;
    int y = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "[%d,%d]", &x, &y), 2) << text;
    const Position window = *gtk.OuterPosition("main");
    const double zoom = gtk.Facts("main")->Zoom;
    return {window.X + static_cast<int>(std::lround(x * zoom)), window.Y + static_cast<int>(std::lround(y * zoom))};
  }

  static void Pointer(const std::string& steps) {
    const std::string command = "xdotool " + steps;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static std::string At(Position point) { return std::to_string(point.X) + " " + std::to_string(point.Y); }

  std::vector<Action> Actions() {
    std::lock_guard lock(mutex);
    return actions;
  }

  bool Called(std::string_view command) {
    std::lock_guard lock(mutex);
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }

  std::mutex mutex;
  std::vector<Action> actions;         // Guarded by mutex.
  std::vector<std::string> commands;   // Every command's name; guarded by mutex.
};

TEST_F(PageShellTests, TitleBarButtonsAndAPressOnTheBarReachWindowAction) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));

    PointAt(gtk, "MinimizeWindow");
    Pointer("click 1");
    ASSERT_TRUE(WaitUntil([&] { return Actions().size() == 1; }));
    PointAt(gtk, "CloseWindow");
    Pointer("click 1");
    ASSERT_TRUE(WaitUntil([&] { return Actions().size() == 2; }));
    // Presses on the buttons are theirs alone: no drag came of them.
    EXPECT_EQ(Actions()[0].Arguments, R"({"action":"minimize","id":null})");
    EXPECT_EQ(Actions()[1].Arguments, R"({"action":"close","id":null})");

    const Position before = *gtk.OuterPosition("main");
    const Position heading = PointAt(gtk, "Titlebar");
    Pointer("mousedown 1");
    ASSERT_TRUE(WaitUntil([&] { return Actions().size() == 3; }));
    EXPECT_EQ(Actions()[2].Arguments, R"({"action":"drag","id":null})");
    // The drag begins once window_action has reached the shell; the pointer then
    // carries the window with it.
    const Position target{heading.X + 150, heading.Y + 80};
    EXPECT_TRUE(WaitUntil([&] {
      Pointer("mousemove " + At({target.X + 1, target.Y}) + " mousemove " + At(target));
      return *gtk.OuterPosition("main") != before;
    }, std::chrono::seconds(10)));
    Pointer("mouseup 1");
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("main") == Position{before.X + 150, before.Y + 80}; }))
        << gtk.OuterPosition("main")->X << "," << gtk.OuterPosition("main")->Y;
    for (const Action& action : Actions()) EXPECT_EQ(action.Label, "main");
    Screenshot("main-dragged");
  });
  EXPECT_EQ(code, 0);
}

// The role's stylesheets are each linked once, after the root stylesheet and in
// the role's order, and all of them have loaded by the time the window shows.
TEST_F(PageShellTests, TheRolesStylesheetsAreLinkedOnceInOrderAndLoaded) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_EQ(Page(gtk, "return Array.from(document.querySelectorAll('link[rel=stylesheet]'),"
                        " (link) => link.getAttribute('href').replace(/-[0-9a-f]{16}[.]css$/, '.css')"
                        " + (link.sheet ? '' : ' (not loaded)')).join(' ');"),
              "\"Styles/Root.css Styles/Fonts.css Styles/Tokens.css Styles/Controls.css Styles/Session.css"
              " Styles/ItemTooltip.css Styles/LootEdit.css Styles/History.css Styles/Settings.css Styles/Buffs.css\"");
  });
  EXPECT_EQ(code, 0);
}

// The tracker publishes its own snapshots meanwhile (the HUD's page reads it
// too), far below these revisions, and one may come after any of the emitted
// ones: the page records every revision it shows, so the test asks what was
// shown, not what is shown at the moment it looks.
TEST_F(PageShellTests, ASnapshotTheHostWouldNotSendIsRefusedOnThePage) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_EQ(Page(gtk, "const root = document.getElementById('ApplicationRoot');"
                        " window.shownRevisions = [];"
                        " new MutationObserver(() => window.shownRevisions.push(root.dataset.revision))"
                        ".observe(root, {attributes: true, attributeFilter: ['data-revision']});"
                        " return true;"),
              "true");
    const auto shown = [&](std::string_view revision) {
      return Page(gtk, "return window.shownRevisions.includes('" + std::string(revision) + "');") == "true";
    };
    auto broken = Frontend::SnapshotSamples::SampleSnapshot("1000000008");
    broken.Trend.Points.assign(61, Frontend::SnapshotSamples::Copy(broken.Trend.Points[0]));
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", Tracking::SnapshotJson::RecordJson(broken)));
    const auto error = [&] { return Page(gtk, "return document.getElementById('SessionError').textContent;"); };
    ASSERT_TRUE(WaitUntil([&] { return error() == R"("Invalid backend snapshot: HUD trend limits exceeded.")"; }))
        << error();
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", R"({"Revision":"1000000009","Phase":"Idle"})"));
    ASSERT_TRUE(WaitUntil([&] {
      return error() == R"("Invalid backend snapshot: missing field `AutoSpotEnabled`")";
    })) << error();
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", Frontend::SnapshotSamples::SnapshotJson("1000000010")));
    EXPECT_TRUE(WaitUntil([&] { return shown("1000000010"); })) << Page(gtk, "return window.shownRevisions;");
    // The refused ones were never shown.
    EXPECT_FALSE(shown("1000000008"));
    EXPECT_FALSE(shown("1000000009"));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(PageShellTests, UserFontsAreListedLoadedChosenAndDroppedWhenTheirFileGoes) {
  const std::filesystem::path font = harness.Folder / "data" / "Assets" / "Fonts" / "Custom.ttf";
  std::filesystem::create_directories(font.parent_path());
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", font);
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    // The settings view's font controls.
    ASSERT_TRUE(OpenMainWindow(gtk));
    const auto options = [&] {
      return Page(gtk, "const l = document.getElementById('UiFont');"
                       " return Array.from(l.options, (o) => o.value + '=' + o.text).join('|') + ' @' + l.value;");
    };
    const auto font_state = [&] {
      return Page(gtk, "const r = document.documentElement; return r.classList.contains('UiFontActive') + ' ' +"
                       " r.style.getPropertyValue('--UiFontFamily');");
    };
    const auto status = [&] { return Page(gtk, "return document.getElementById('UiFontStatus').textContent;"); };
    ASSERT_TRUE(Send(Tracking::Requests::Read{}));  // A render fills the list.
    ASSERT_TRUE(WaitUntil([&] { return options().starts_with("\"=Beaufort|Custom.ttf="); })) << options();
    EXPECT_TRUE(options().ends_with(" @\"")) << options();
    EXPECT_EQ(font_state(), "\"false \"");

    // Choosing the font loads it, then the settings carry it and the page uses it.
    ASSERT_EQ(Page(gtk, "const l = document.getElementById('UiFont'); l.value = 'Custom.ttf';"
                        " l.dispatchEvent(new Event('change', {bubbles: true})); return true;"),
              "true");
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(Tracking::Requests::Read{});
      return read && read->Config.Window.UiFont == "Custom.ttf";
    }));
    ASSERT_TRUE(WaitUntil([&] { return font_state().starts_with(R"("true \"DravelUi)"); })) << font_state();
    EXPECT_EQ(Page(gtk, "return document.fonts.check('16px ' + document.documentElement.style"
                        ".getPropertyValue('--UiFontFamily'));"),
              "true");

    // A file that is not a font is refused before the host hears of it.
    ASSERT_EQ(Page(gtk, "const t = new DataTransfer(); t.items.add(new File(['text'], 'notes.txt'));"
                        " const c = document.getElementById('UiFontFile'); c.files = t.files;"
                        " c.dispatchEvent(new Event('change', {bubbles: true})); return true;"),
              "true");
    EXPECT_TRUE(WaitUntil([&] { return status() == R"("Choose a TTF, OTF, WOFF, or WOFF2 font, 16 MiB or smaller.")"; }))
        << status();
    EXPECT_FALSE(Called("ImportUiFont"));

    // The file goes: the watcher tells the page, which falls back to the built-in font.
    std::error_code removed;
    std::filesystem::remove(font, removed);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(WaitUntil([&] { return font_state() == "\"false \""; })) << font_state();
    EXPECT_EQ(status(), R"("Font Custom.ttf is unavailable. Import it or choose another font.")");
    EXPECT_TRUE(options().find("|Custom.ttf=Custom.ttf (unavailable) @Custom.ttf") != std::string::npos) << options();
    Screenshot("main-font-dropped");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
