// DesktopShellTests: the program's real shell, pages and command table under a
// private Xvfb: the main window is revealed at its fitted size, the page's
// application layer reads the tracker and follows its events, and the page's
// content security policy holds.

#include "Desktop/Source/DesktopRun.hpp"

#include "Frontend/Source/Pages.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace Desktop::DesktopRun {
namespace {

namespace fs = std::filesystem;
using Platform::GtkShell::GtkShell;
using Platform::Testing::RunShellTest;
using Platform::Testing::WaitUntil;

constexpr std::string_view kSnapshot = R"({"Revision":"7","Phase":"Idle"})";

// One test's program: its services over temporary folders, and what the page asked.
class DesktopShellTests : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("dravel-shell-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    services = std::make_unique<DesktopServices>(root / "program", root / "data");
  }
  void TearDown() override {
    services.reset();
    fs::remove_all(root);
  }

  // The shell configuration of the program, with a stand-in tracker that answers
  // `tracking_command` with kSnapshot, and a record of the window at reveal time.
  Platform::GtkShell::GtkShellConfig Config() {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    auto config = MakeShellConfig(*services, context, [this](Platform::Shell::CommandCall&& call) {
      if (call.Name != "tracking_command") return false;
      tracker_label = call.Label;
      tracker_arguments = call.ArgumentsJson;
      call.Reply.Resolve(std::string(kSnapshot));
      return true;
    });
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

  // Creates the main window as the run does and waits for the page to reveal it.
  bool OpenMainWindow(GtkShell& gtk) {
    shell = &gtk;
    services->Shell = &gtk;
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

  void Screenshot(const std::string& name) {
    fs::create_directories("artifacts");
    const std::string command = "import -window root artifacts/" + name + ".png >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  fs::path root;
  std::unique_ptr<DesktopServices> services;
  GtkShell* shell = nullptr;
  std::atomic<bool> mapped_at_reveal{true};
  std::atomic<int> reveals{0};
  std::string tracker_label;      // Written on the main thread before the reply.
  std::string tracker_arguments;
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
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, MainWindowIsZoomedOnA1080Screen) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_EQ(*gtk.OuterSize("main"), (Platform::Shell::Size{457, 621}));
    EXPECT_EQ(gtk.Facts("main")->Zoom, 0.75);
    Screenshot("main-window-1920x1080");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, PageReadsTheTrackerAndFollowsItsEvents) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    const auto revision = [&] { return Page(gtk, "return document.getElementById('ApplicationRoot').dataset.revision;"); };
    ASSERT_TRUE(WaitUntil([&] { return revision() == "\"7\""; }));
    EXPECT_EQ(tracker_label, "main");
    EXPECT_EQ(tracker_arguments, R"({"request":{"Action":"Read"}})");

    ASSERT_TRUE(gtk.Emit("main", "tracking-state", R"({"Revision":"8"})"));
    ASSERT_TRUE(WaitUntil([&] { return revision() == "\"8\""; }));
    ASSERT_TRUE(gtk.Emit("main", "tracking-error", R"({"Code":"Busy","Message":"The backend is busy."})"));
    ASSERT_TRUE(WaitUntil([&] {
      return Page(gtk, "return document.getElementById('SessionError').textContent;") == "\"The backend is busy.\"";
    }));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, AWindowKeyInTheArgumentsChangesNothing) {
  const int code = RunShellTest("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    // As "companion" the document check would refuse; the caller is the view's window.
    EXPECT_EQ(Page(gtk, "return await window.__DRAVEL_HOST__.invoke('PrepareWindow',"
                        " {documentUrl: location.href, window: 'companion'});"),
              "null");
    EXPECT_EQ(Page(gtk, "return await window.__DRAVEL_HOST__.invoke('tracking_command',"
                        " {request: {Action: 'Read'}, window: 'hud'});"),
              kSnapshot);
    EXPECT_EQ(tracker_label, "main");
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
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
