// PageShellTests: the real page in the program's shell under a private Xvfb,
// driven with real pointer input (xdotool): the title bar's buttons and a press
// on the bar reach window_action from "main" (and the press moves the window),
// and a snapshot the host would not send is refused on the page with its reason.

#include "Desktop/Source/DesktopRun.hpp"

#include "Desktop/Tests/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Frontend/Tests/SnapshotSamples.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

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
      if (call.Name != "window_action") return table(std::move(call));
      {
        std::lock_guard lock(mutex);
        actions.push_back({call.Label, call.ArgumentsJson});
      }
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

  std::mutex mutex;
  std::vector<Action> actions;  // Guarded by mutex.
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

TEST_F(PageShellTests, ASnapshotTheHostWouldNotSendIsRefusedOnThePage) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    const std::string shown = ShownRevision(gtk);
    auto broken = Frontend::SnapshotSamples::SampleSnapshot("8");
    broken.Trend.Points.assign(61, Frontend::SnapshotSamples::Copy(broken.Trend.Points[0]));
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", Tracking::SnapshotJson::RecordJson(broken)));
    const auto error = [&] { return Page(gtk, "return document.getElementById('SessionError').textContent;"); };
    ASSERT_TRUE(WaitUntil([&] { return error() == R"("Invalid backend snapshot: HUD trend limits exceeded.")"; }))
        << error();
    EXPECT_EQ(ShownRevision(gtk), shown);
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", R"({"Revision":"9","Phase":"Idle"})"));
    ASSERT_TRUE(WaitUntil([&] {
      return error() == R"("Invalid backend snapshot: missing field `AutoSpotEnabled`")";
    })) << error();
    ASSERT_TRUE(gtk.Emit("main", "tracking-state", Frontend::SnapshotSamples::SnapshotJson("10")));
    EXPECT_TRUE(WaitUntil([&] {
      return ShownRevision(gtk) == "\"10\"";
    }));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
