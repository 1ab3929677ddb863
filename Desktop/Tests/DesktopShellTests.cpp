// DesktopShellTests: the program's real shell, pages, command table and shared
// services (the real tracking worker over a temporary data folder) under a
// private Xvfb: the main window is revealed at its fitted size, the page's
// application layer reads the tracker and follows its events, the caller is
// the view's window whatever the arguments say, and the page's content
// security policy holds.

#include "Desktop/Source/DesktopRun.hpp"

#include "Desktop/Tests/SetupHarness.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace Desktop::DesktopRun {
namespace {

namespace fs = std::filesystem;
using Platform::GtkShell::GtkShell;
using Platform::Testing::RunShellTest;
using Platform::Testing::WaitUntil;
namespace R = Tracking::Requests;

class DesktopShellTests : public ::testing::Test {
 protected:
  // The program's shell configuration, with a record of the window at reveal time.
  Platform::GtkShell::GtkShellConfig Config() {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    auto config = MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
    auto table = std::move(config.Commands);
    config.Commands = [this, table](Platform::Shell::CommandCall&& call) {
      if (call.Name == "RevealWindow" && shell != nullptr) {
        auto facts = shell->Facts("main");
        mapped_at_reveal = facts && facts->Mapped;
        reveals++;
      }
      return table(std::move(call));
    };
    return config;
  }

  // Sets the services up as the run does, opens the main window and waits for
  // the page to reveal it.
  bool OpenMainWindow(GtkShell& gtk) {
    shell = &gtk;
    harness.Services->SetShell(gtk);
    if (auto setup = harness.Run(); !setup) {
      ADD_FAILURE() << setup.error().Text;
      return false;
    }
    if (!gtk.CreateWindow(ApplicationContext::MainWindowSettings())) return false;
    return WaitUntil([&] {
      auto facts = gtk.Facts("main");
      return facts && facts->Mapped;
    });
  }

  std::string Page(GtkShell& gtk, std::string_view script) {
    auto result = gtk.EvaluateScript("main", script);
    return result ? *result : "error: " + result.error().Text;
  }

  // The page's call of `command`: "resolved <json>" or "rejected <json>".
  std::string Invoke(GtkShell& gtk, std::string_view command, std::string_view arguments) {
    return Page(gtk, "try { return 'resolved ' + JSON.stringify(await window.__DRAVEL_HOST__.invoke('" +
                         std::string(command) + "', " + std::string(arguments) +
                         ")); } catch (e) { return 'rejected ' + JSON.stringify(e); }");
  }

  Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> Send(R::CommandRequest request) {
    auto worker = harness.Services->Get<Tracking::Worker::TrackingWorker>();
    return harness.Services->Runtime().BlockOn(worker->SendTrackingCommand(std::move(request)));
  }

  void Screenshot(const std::string& name) {
    fs::create_directories("artifacts");
    const std::string command = "import -window root artifacts/" + name + ".png >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  SetupHarness::SetupHarness harness{SetupHarness::ShellKind::Attached};
  GtkShell* shell = nullptr;
  std::atomic<bool> mapped_at_reveal{true};
  std::atomic<int> reveals{0};
};

TEST_F(DesktopShellTests, MainWindowIsRevealedAtFullScaleOnA1440Screen) {
  const int code = RunShellTest("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_EQ(reveals.load(), 1);
    EXPECT_FALSE(mapped_at_reveal.load());
    auto facts = gtk.Facts("main");
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->Decorated);
    EXPECT_TRUE(facts->RgbaVisual);
    EXPECT_EQ(facts->BackgroundAlpha, 0.0);
    EXPECT_EQ(facts->Zoom, 1.0);
    EXPECT_EQ(*gtk.OuterSize("main"), (Platform::Shell::Size{609, 828}));
    EXPECT_EQ(*gtk.OuterPosition("main"), (Platform::Shell::Position{975, 306}));
    ASSERT_TRUE(WaitUntil([&] { return Page(gtk, "return document.fonts.status;") == "\"loaded\""; }));
    Screenshot("main-window-2560x1440");
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, MainWindowIsZoomedOnA1080Screen) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_EQ(*gtk.OuterSize("main"), (Platform::Shell::Size{457, 621}));
    EXPECT_EQ(gtk.Facts("main")->Zoom, 0.75);
    Screenshot("main-window-1920x1080");
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, PageReadsTheTrackerAndFollowsItsEvents) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    const auto revision = [&] { return Page(gtk, "return document.getElementById('ApplicationRoot').dataset.revision;"); };
    const auto first = Send(R::Read{});
    ASSERT_TRUE(first) << first.error().Message;
    ASSERT_TRUE(WaitUntil([&] { return revision() == "\"" + first->Revision + "\""; })) << revision();

    // A change made in the tracker is published to the main window.
    const auto counted = Send(R::SetMonsterCount{"12"});
    ASSERT_TRUE(counted) << counted.error().Message;
    ASSERT_NE(counted->Revision, first->Revision);
    ASSERT_TRUE(WaitUntil([&] { return revision() == "\"" + counted->Revision + "\""; })) << revision();
    ASSERT_TRUE(gtk.Emit("main", "tracking-error", R"({"Code":"Busy","Message":"The backend is busy."})"));
    ASSERT_TRUE(WaitUntil([&] {
      return Page(gtk, "return document.getElementById('SessionError').textContent;") == "\"The backend is busy.\"";
    }));
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, TheCallerIsTheViewsWindowWhateverTheArgumentsSay) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    // As "companion" the document check would refuse.
    EXPECT_EQ(Invoke(gtk, "PrepareWindow", "{documentUrl: location.href, window: 'companion'}"), "\"resolved null\"");
    const std::string read = Invoke(gtk, "tracking_command", "{request: {Action: 'Read'}, window: 'hud'}");
    EXPECT_EQ(read.rfind("\"resolved {", 0), 0u) << read;
    EXPECT_NE(read.find("SessionId"), std::string::npos) << read;
    const std::string rejected = R"("rejected {\"Code\":\"CommandRejected\",\"Message\":\"HUD access rejected.\"}")";
    EXPECT_EQ(Invoke(gtk, "read_hud", "{}"), rejected);
    EXPECT_EQ(Invoke(gtk, "read_hud", "{window: 'hud'}"), rejected);
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, InlineScriptOutsideThePolicyDoesNotRun) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    // The window is revealed only by the application the start-up script loads.
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_EQ(Page(gtk, "const s = document.createElement('script'); s.textContent = 'window.injected = 1;';"
                        " document.head.append(s); await new Promise((r) => setTimeout(r, 100));"
                        " return window.injected === 1;"),
              "false");
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
