// DesktopShellTests: the program's real shell, pages, command table and shared
// services (the real tracking worker over a temporary data folder) under a
// the test Xvfb: the main window is revealed at its fitted size, the page's
// application layer reads the tracker and follows its events, the caller is
// the view's window whatever the arguments say, and the page's content
// security policy holds.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace Desktop::DesktopRun {
namespace {

using Platform::GtkShell::GtkShell;
using Platform::Testing::WaitUntil;
namespace R = Tracking::Requests;

class DesktopShellTests : public Testing::ProgramShellFixture {
 protected:
  // The program's shell configuration, with a record of the main window at its reveal.
  Platform::GtkShell::GtkShellConfig Config() {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    auto config = MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
    auto table = std::move(config.Commands);
    config.Commands = [this, table](Platform::Shell::CommandCall&& call) {
      if (call.Name == "RevealWindow" && call.Label == "main" && shell != nullptr) {
        auto facts = shell->Facts("main");
        mapped_at_reveal = facts && facts->Mapped;
        reveals++;
      }
      return table(std::move(call));
    };
    return config;
  }

  bool Open(GtkShell& gtk) {
    shell = &gtk;
    return OpenMainWindow(gtk);
  }

  // The page's call of `command`: "resolved <json>" or "rejected <json>".
  std::string Invoke(GtkShell& gtk, std::string_view command, std::string_view arguments) {
    return Page(gtk, "try { return 'resolved ' + JSON.stringify(await window.__DRAVEL_HOST__.invoke('" +
                         std::string(command) + "', " + std::string(arguments) +
                         ")); } catch (e) { return 'rejected ' + JSON.stringify(e); }");
  }

  GtkShell* shell = nullptr;
  std::atomic<bool> mapped_at_reveal{true};
  std::atomic<int> reveals{0};
};

TEST_F(DesktopShellTests, MainWindowIsRevealedAtFullScaleOnA1440Screen) {
  const int code = RunProgramShell("2560x1440x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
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
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    EXPECT_EQ(*gtk.OuterSize("main"), (Platform::Shell::Size{457, 621}));
    EXPECT_EQ(gtk.Facts("main")->Zoom, 0.75);
    Screenshot("main-window-1920x1080");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, PageReadsTheTrackerAndFollowsItsEvents) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    // The page's application layer asked the tracker for its state and got the snapshot.
    const auto calls = Answered("tracking_command");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].Label, "main");
    EXPECT_EQ(calls[0].Arguments, R"({"request":{"Action":"Read"}})");
    EXPECT_TRUE(calls[0].Resolved) << calls[0].Reply;
    EXPECT_NE(calls[0].Reply.find(R"("SessionId":")"), std::string::npos) << calls[0].Reply;
    const auto revision = [&] { return ShownRevision(gtk); };
    const auto first = Send(R::Read{});
    ASSERT_TRUE(first) << first.error().Message;

    // A change made in the tracker is published to the main window.
    const auto counted = Send(R::SetMonsterCount{"12"});
    ASSERT_TRUE(counted) << counted.error().Message;
    ASSERT_NE(counted->Revision, first->Revision);
    ASSERT_TRUE(WaitUntil([&] {
      return ShowsRevisionOrNewer(gtk, counted->Revision) &&
             Page(gtk, "return document.getElementById('MonsterCountLabel').textContent;") ==
                 "\"Monsters Defeated: 12\"";
    })) << revision();
    ASSERT_TRUE(gtk.Emit("main", "tracking-error", R"({"Code":"Busy","Message":"The backend is busy."})"));
    ASSERT_TRUE(WaitUntil([&] {
      return Page(gtk, "return document.getElementById('SessionError').textContent;") == "\"The backend is busy.\"";
    }));
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, TheCallerIsTheViewsWindowWhateverTheArgumentsSay) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    // As "companion" the document check would refuse.
    EXPECT_EQ(Invoke(gtk, "PrepareWindow", "{documentUrl: location.href, window: 'companion'}"), "\"resolved null\"");
    const std::string read = Invoke(gtk, "tracking_command", "{request: {Action: 'Read'}, window: 'hud'}");
    EXPECT_EQ(read.rfind("\"resolved {", 0), 0u) << read;
    EXPECT_NE(read.find("SessionId"), std::string::npos) << read;
    const std::string rejected = R"("rejected {\"Code\":\"CommandRejected\",\"Message\":\"HUD access rejected.\"}")";
    EXPECT_EQ(Invoke(gtk, "read_hud", "{}"), rejected);
    EXPECT_EQ(Invoke(gtk, "read_hud", "{window: 'hud'}"), rejected);
  });
  EXPECT_EQ(code, 0);
}

// The version the loaded WebKitGTK library reports of itself, asked of the
// library this process runs, not of any header.
std::string LoadedWebKitVersion() {
  using VersionPart = unsigned (*)();
  std::string text;
  for (const char* part : {"webkit_get_major_version", "webkit_get_minor_version", "webkit_get_micro_version"}) {
    const auto read = reinterpret_cast<VersionPart>(::dlsym(RTLD_DEFAULT, part));
    if (read == nullptr) return "(no " + std::string(part) + ")";
    text += (text.empty() ? "" : ".") + std::to_string(read());
  }
  return text;
}

TEST_F(DesktopShellTests, DiagnosticsFromThePageNameTheWebKitOfTheWindows) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(Open(gtk));
    const std::string shown =
        Page(gtk, "const r = await window.__DRAVEL_HOST__.invoke('RunDiagnostics', {});"
                  " return [r.ApplicationVersion, r.WebViewVersion, r.Checks.length, r.Checks[0]];");
    const std::string version = LoadedWebKitVersion();
    EXPECT_EQ(shown, R"(["0.3.10",")" + version + R"(",10,{"Name":"WebView2","Passed":true,"Detail":")" + version +
                         R"("}])");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DesktopShellTests, InlineScriptOutsideThePolicyDoesNotRun) {
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    // The window is revealed only by the application the start-up script loads.
    ASSERT_TRUE(Open(gtk));
    EXPECT_EQ(Page(gtk, "const s = document.createElement('script'); s.textContent = 'window.injected = 1;';"
                        " document.head.append(s); await new Promise((r) => setTimeout(r, 100));"
                        " return window.injected === 1;"),
              "false");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
