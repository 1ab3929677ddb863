// HudShellTests: the real HUD under the test Xvfb with the program's shell,
// pages, command table and services (the real tracking worker): its default
// size and place, click-through by its input shape, the custom placement that
// takes the pointer and is dragged with real pointer input (xdotool) to a
// place the tracker keeps, and the switch that hides it without losing its
// handshake. Screenshots go to artifacts/.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "Platform/Tests/WindowManagerSession.hpp"
#include "Platform/Tests/X11Windows.hpp"

namespace Desktop::DesktopRun {
namespace {

using Platform::GtkShell::GtkShell;
using Platform::Shell::Position;
using Platform::Shell::Size;
using Platform::Testing::WaitUntil;
namespace R = Tracking::Requests;

constexpr const char* kHudTitle = "Dravel \u2014 HUD";
constexpr const char* kMainTitle = "Venk's Sarnwell Tracker";

class HudShellTests : public Testing::ProgramShellFixture {
 protected:
  Platform::GtkShell::GtkShellConfig Config() { return ProgramConfig(); }

  static std::string Script(GtkShell& gtk, std::string_view label, std::string_view script) {
    auto result = gtk.EvaluateScript(label, script);
    return result ? *result : "error: " + result.error().Text;
  }

  static void Pointer(const std::string& steps) {
    const std::string command = "xdotool " + steps;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static bool HudMapped(GtkShell& gtk) {
    auto facts = gtk.Facts("hud");
    return facts && facts->Mapped;
  }

  // Counts the presses a page sees, from now on.
  static void CountPresses(GtkShell& gtk, std::string_view label) {
    Script(gtk, label, "window.__presses = 0; document.addEventListener('mousedown', () => window.__presses++, true);"
                       " return true;");
  }
  static std::string Presses(GtkShell& gtk, std::string_view label) {
    return Script(gtk, label, "return window.__presses;");
  }

  size_t HudReveals() {
    size_t count = 0;
    for (const auto& call : Answered("RevealWindow")) count += call.Label == "hud" ? 1 : 0;
    return count;
  }
};

TEST_F(HudShellTests, TheDefaultHudSitsLeftOfTheMiddleAndLetsClicksThrough) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); })) << "the HUD was not revealed";
    EXPECT_EQ(*gtk.OuterSize("hud"), (Size{502, 361}));
    EXPECT_EQ(*gtk.OuterPosition("hud"), (Position{-4, 489}));
    auto facts = gtk.Facts("hud");
    EXPECT_FALSE(facts->Decorated);
    EXPECT_TRUE(facts->RgbaVisual);
    EXPECT_FALSE(facts->AcceptFocus);
    EXPECT_TRUE(facts->KeepAbove);
    {
      Platform::Testing::X11Connection x11;
      const auto window = x11.FindByNetName(kHudTitle);
      ASSERT_TRUE(window);
      EXPECT_TRUE(x11.HasEmptyInputShape(*window));
    }
    // A press on the HUD reaches the main window under it.
    ASSERT_TRUE(gtk.SetPosition("main", {0, 500}));
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("main") == Position{0, 500}; }));
    CountPresses(gtk, "main");
    CountPresses(gtk, "hud");
    Pointer("mousemove 300 820 click 1");
    EXPECT_TRUE(WaitUntil([&] { return Presses(gtk, "main") == "1"; })) << Presses(gtk, "main");
    EXPECT_EQ(Presses(gtk, "hud"), "0");
    Screenshot("hud-default-2560x1440");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(HudShellTests, TheCustomHudTakesThePointerAndStaysWhereItIsDragged) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); }));
    Configure([](auto& window) {
      window.HudPosition = "custom";
      window.HudDragging = true;
    });
    ASSERT_TRUE(WaitUntil([&] {
      return *gtk.OuterPosition("hud") == Position{32, 489} && *gtk.OuterSize("hud") == Size{602, 361};
    }));
    {
      Platform::Testing::X11Connection x11;
      const auto window = x11.FindByNetName(kHudTitle);
      ASSERT_TRUE(window);
      EXPECT_FALSE(x11.HasEmptyInputShape(*window));
    }
    Screenshot("hud-custom-2560x1440");

    // Pressed, moved by (300, 200) and released: the tracker keeps the new place.
    CountPresses(gtk, "hud");
    Pointer("mousemove 200 600 sleep 0.2 mousedown 1 sleep 0.2 mousemove 300 700 sleep 0.1 mousemove 500 800"
            " sleep 0.2 mouseup 1");
    EXPECT_EQ(Presses(gtk, "hud"), "1");
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("hud") == Position{332, 689}; }))
        << gtk.OuterPosition("hud")->X << "," << gtk.OuterPosition("hud")->Y;
    ASSERT_TRUE(WaitUntil([&] {
      auto read = Send(R::Read{});
      return read && read->Config.Window.HudX == 332 && read->Config.Window.HudY == 689;
    }));
    const auto read = Send(R::Read{});
    EXPECT_EQ(read->Config.Window.HudMonitor, "screen");
    // Presented again for the stored place, it stays there.
    EXPECT_EQ(*gtk.OuterPosition("hud"), (Position{332, 689}));
  });
  ASSERT_EQ(code, 0);
  // The program again over the same data folder: the HUD opens where it was left.
  SetupHarness::SetupHarness again{SetupHarness::ShellKind::Attached};
  again.Options.Environment =
      SetupHarness::Environment({{"VENKTRACKER_DATA_DIRECTORY", (harness.Folder / "data").string()}});
  const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  const int second = RunProgramShell(again, "2560x1440x24",
                                     MakeShellConfig(again.Services, again.Inputs.Latch, context),
                                     [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(again, gtk));
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); }));
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("hud") == Position{332, 689}; }))
        << gtk.OuterPosition("hud")->X << "," << gtk.OuterPosition("hud")->Y;
  });
  EXPECT_EQ(second, 0);
}

TEST_F(HudShellTests, SwitchedOffTheHudStaysHiddenThroughItsHandshakeAndShowsWhenSwitchedOn) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); }));
    Configure([](auto& window) { window.HudEnabled = false; });
    ASSERT_TRUE(WaitUntil([&] { return !HudMapped(gtk); }));
    // Its page presents itself again while the HUD is off.
    const size_t reveals = HudReveals();
    Script(gtk, "hud", "location.reload(); return true;");
    ASSERT_TRUE(WaitUntil([&] { return HudReveals() == reveals + 1; }));
    EXPECT_FALSE(HudMapped(gtk));
    // Switched on, it is shown without another handshake.
    const size_t shortcuts = harness.Shortcuts.Registered.size();
    Configure([](auto& window) { window.HudEnabled = true; });
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); }));
    EXPECT_EQ(HudReveals(), reveals + 1);
    // Only the opacity changed: presented again (back in its place), no shortcut registered.
    ASSERT_TRUE(gtk.SetPosition("hud", {700, 100}));
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("hud") == Position{700, 100}; }));
    Configure([](auto& window) { window.HudOpacity = 40; });
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("hud") == Position{-4, 489}; }));
    EXPECT_EQ(harness.Shortcuts.Registered.size(), shortcuts);
  });
  EXPECT_EQ(code, 0);
}

// Stacking, the taskbar and focus mean something only to a window manager.
TEST_F(HudShellTests, UnderAWindowManagerTheHudStaysAboveOffTheTaskbarAndNeverTakesTheFocus) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    Platform::Testing::WindowManagerSession window_manager;
    ASSERT_TRUE(window_manager.AwaitRunning());
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); }));
    Platform::Testing::X11Connection x11;
    const auto states = [&] {
      const auto hud = x11.FindClient(kHudTitle);
      return hud ? x11.NetWmState(*hud) : std::vector<std::string>{};
    };
    const auto has = [](const std::vector<std::string>& names, std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(WaitUntil([&] {
      const auto names = states();
      return has(names, "_NET_WM_STATE_ABOVE") && has(names, "_NET_WM_STATE_SKIP_TASKBAR");
    }));
    const auto main_focused = [&] { return Script(gtk, "main", "return document.hasFocus();") == "true"; };
    EXPECT_TRUE(WaitUntil(main_focused));
    EXPECT_EQ(Script(gtk, "hud", "return document.hasFocus();"), "false");

    // A press on the custom, draggable HUD reaches it and leaves the focus where it was.
    Configure([](auto& window) {
      window.HudPosition = "custom";
      window.HudDragging = true;
      window.AlwaysOnTop = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterPosition("hud") == Position{32, 489}; }));
    // A click and a press held until its drag has begun alike.
    CountPresses(gtk, "hud");
    Pointer("mousemove 200 600 click 1");
    EXPECT_TRUE(WaitUntil([&] { return Presses(gtk, "hud") == "1"; }));
    EXPECT_TRUE(WaitUntil(main_focused));
    Pointer("mousemove 200 600 mousedown 1 sleep 0.5 mouseup 1");
    EXPECT_TRUE(WaitUntil([&] { return Presses(gtk, "hud") == "2"; }));
    EXPECT_TRUE(WaitUntil(main_focused));
    EXPECT_EQ(Script(gtk, "hud", "return document.hasFocus();"), "false");

    // The main window, always on top as well, raised over the HUD goes back under it.
    const auto hud_over_main = [&] {
      const auto stacking = x11.ClientStacking();
      const auto hud = x11.FindClient(kHudTitle);
      const auto main = x11.FindClient(kMainTitle);
      if (!hud || !main) return false;
      return std::find(stacking.begin(), stacking.end(), *hud) > std::find(stacking.begin(), stacking.end(), *main);
    };
    ASSERT_TRUE(gtk.Focus("main"));
    EXPECT_TRUE(WaitUntil(hud_over_main));
    Screenshot("hud-under-window-manager-2560x1440");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
