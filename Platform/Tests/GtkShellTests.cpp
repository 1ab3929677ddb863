// GtkShellTests: the real shell under Xvfb: hidden creation, sizes, transparency,
// the command channel, events, schemes and the content security policy.

#include "Platform/Source/GtkShell.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace Platform::GtkShell {
namespace {

using Platform::Testing::RunShellTest;
using Platform::Testing::WaitUntil;

// Drives the GTK shell on a private X screen and checks it from both sides: window facts and sizes
// read from the shell, and scripts evaluated inside its pages. The window tests share one embedded
// page, one policy and one set of window settings; each creates its windows in the body given to
// RunShellTest and waits for PageLoaded before it relies on the page. Commands and custom schemes
// are answered from separate threads, which must be joined before that body ends. The exit code is
// checked after the run.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' venk-ui:; object-src 'none'";

// The hash of the first inline script below, as the build would record it.
constexpr std::string_view kHashes = "MEbNbBEwabD0Xj71k/HlOxrlUBfpKOX/S1bcZCTGHgM=\n";

// Under script-src 'self' an inline script needs its hash in the policy, so the first one runs and
// the second is blocked, while the module passes as a file of the page's own origin. The hash
// covers the exact text: changing even a space in the first script calls for a new kHashes.
constexpr std::string_view kIndex = R"(<!doctype html><html><head><meta charset="utf-8">
<script>document.title = "hashed";</script>
<script>window.unhashedRan = true;</script>
<script type="module" src="page.mjs"></script>
</head><body style="background: transparent">hello</body></html>)";

// This flag is what PageLoaded polls. A module script is deferred until the document is parsed, so
// once it is set, both inline scripts have had their turn.
constexpr std::string_view kModule = R"(window.moduleRan = true;)";

// The hash list is found by its page's name with .script-hashes added. kPolicy itself holds no
// hash, so the first inline script can run only if the shell takes the hash from here.
const std::array<EmbeddedFiles::EmbeddedFile, 3> kPages{{
    {"index.html", kIndex},
    {"index.html.script-hashes", kHashes},
    {"page.mjs", kModule},
}};

GtkShellConfig TestConfig() {
  GtkShellConfig config;
  config.Pages = kPages;
  config.ContentSecurityPolicy = std::string(kPolicy);
  // Only "main" may listen to events; the event test counts on a window labelled "other" being
  // refused.
  config.EventLabels = {"main"};
  return config;
}

sh::WindowSettings MainSettings() {
  // The window starts hidden so that a test decides when it appears. The resize test waits for
  // exactly 609 by 828 after Show, so a new size here has to be changed there too.
  return sh::WindowSettings{.Label = "main", .Url = "index.html", .Title = "Test", .Width = 609,
                            .Height = 828, .Resizable = false, .Visible = false,
                            .Decorations = false, .Shadow = false, .Transparent = true};
}

// The threads that answer for a test, as tasks of the run time would: joined
// at the end of its body, while the shell still runs.
class Answerers {
 public:
  void Start(std::function<void()> answer) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(answer));
  }
  void JoinAll() {
    // The threads are taken out under the lock but joined outside it, so a Start that comes
    // meanwhile is not held up. A thread added after the swap is joined when the vector itself is
    // destroyed.
    std::vector<std::jthread> started;
    {
      std::lock_guard lock(mutex_);
      started.swap(threads_);
    }
    started.clear();  // Each joins as it goes.
  }

 private:
  std::mutex mutex_;
  std::vector<std::jthread> threads_;  // Guarded by mutex_.
};

// Waits until the page of `label` has run its module script.
bool PageLoaded(GtkShell& shell, std::string_view label = "main") {
  return WaitUntil([&] {
    // A failed evaluation counts as "not yet", so polling goes on while the page is still loading.
    // Results arrive as JSON text: a boolean is compared with true, and a string elsewhere in
    // these tests carries its quotes.
    auto ran = shell.EvaluateScript(label, "return window.moduleRan === true;");
    return ran && *ran == "true";
  });
}

// The web processes inherit the options; one the environment already holds
// (a person's own tuning) stays as it is.
TEST(GtkShellTuning, WebProcessesGetTheScriptEngineOptionsUnlessAlreadySet) {
  struct Option {
    const char* Name;
    std::string_view Tuned;
  };
  struct Case {
    const char* Preset;
    std::optional<std::string_view> Expected;  // The tuned value when empty.
  };
  for (const Option& option : {Option{"JSC_useOMGJIT", "0"}, Option{"JSC_numberOfWasmCompilerThreads", "1"}}) {
    const char* before = std::getenv(option.Name);
    // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned.
    const std::string saved = before != nullptr ? before : "";
    // Unset takes the tuned value, "7" stays, and a variable set to the empty string stays empty
    // too, since it counts as set. That is why Expected is an optional: nullopt and "" mean
    // different things.
    for (const Case& c : {Case{nullptr, std::nullopt}, Case{"7", "7"}, Case{"", ""}}) {
      if (c.Preset != nullptr) setenv(option.Name, c.Preset, 1);
      else unsetenv(option.Name);
      TuneWebProcesses();
      const char* value = std::getenv(option.Name);
      ASSERT_NE(value, nullptr) << option.Name;
      EXPECT_EQ(std::string_view(value), c.Expected.value_or(option.Tuned)) << option.Name;
    }
    // The environment belongs to the whole test process, so the earlier state, including "not
    // set", is put back for the tests that follow.
    if (before != nullptr) setenv(option.Name, saved.c_str(), 1);
    else unsetenv(option.Name);
  }
}

TEST(GtkShellTests, WindowStaysUnmappedUntilShownThenHasItsSize) {
  const int code = RunShellTest("2560x1440x24", TestConfig(), [](GtkShell& shell) {
    // A failing ASSERT in here leaves only this lambda, not the test, so the exit code below is
    // still checked.
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    ASSERT_TRUE(PageLoaded(shell));
    auto hidden = shell.Facts("main");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->Mapped);
    EXPECT_FALSE(hidden->Decorated);
    EXPECT_TRUE(hidden->RgbaVisual);
    EXPECT_EQ(hidden->BackgroundAlpha, 0.0);

    // Size and zoom are set while the window is still hidden, so it must come up with them already
    // applied.
    ASSERT_TRUE(shell.SetSize("main", {457, 621}));
    ASSERT_TRUE(shell.SetZoom("main", 0.75));
    ASSERT_TRUE(shell.Show("main"));
    // The X server maps a window some time after Show returns, hence the wait.
    ASSERT_TRUE(WaitUntil([&] {
      auto facts = shell.Facts("main");
      return facts && facts->Mapped;
    }));
    // Read once, without waiting: a mapped window must already have its new size, not the 609 by
    // 828 it was created with. The zoom of 0.75 must not scale the outer size.
    auto size = shell.OuterSize("main");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (sh::Size{457, 621}));
    EXPECT_EQ(shell.Facts("main")->Zoom, 0.75);
  });
  EXPECT_EQ(code, 0);
}

// A window the user may not resize takes every size it is given, smaller
// ones as well as larger, and so does one the user may resize.
TEST(GtkShellTests, AShownWindowGrowsAndShrinksToTheSizeItIsGiven) {
  const int code = RunShellTest("2560x1440x24", TestConfig(), [](GtkShell& shell) {
    for (const bool resizable : {false, true}) {
      const std::string label = resizable ? "resizable" : "fixed";
      SCOPED_TRACE(label);
      sh::WindowSettings settings = MainSettings();
      // The first window is still open when the second is created, so each needs a label of its
      // own.
      settings.Label = label;
      settings.Resizable = resizable;
      ASSERT_TRUE(shell.CreateWindow(settings));
      ASSERT_TRUE(PageLoaded(shell, label));
      ASSERT_TRUE(shell.Show(label));
      ASSERT_TRUE(WaitUntil([&] { return *shell.OuterSize(label) == (sh::Size{609, 828}); }));
      // From 609 by 828 the sizes go up, down, up and down again in both directions, so a minimum
      // left over from an earlier size or from the page would show.
      for (const sh::Size size : {sh::Size{794, 921}, sh::Size{502, 361}, sh::Size{694, 421}, sh::Size{120, 90}}) {
        ASSERT_TRUE(shell.SetSize(label, size));
        EXPECT_TRUE(WaitUntil([&] { return *shell.OuterSize(label) == size; }))
            << size.Width << " x " << size.Height << " asked, " << shell.OuterSize(label)->Width << " x "
            << shell.OuterSize(label)->Height << " shown";
        const std::string inner = std::to_string(size.Width) + "," + std::to_string(size.Height);
        // The page learns its size separately from the window, so it is polled as well. For 794 by
        // 921 the script returns the JSON string "794,921", quotes included.
        EXPECT_TRUE(WaitUntil([&] {
          auto seen = shell.EvaluateScript(label, "return [innerWidth, innerHeight].join();");
          return seen && *seen == "\"" + inner + "\"";
        })) << "the page does not fill " << inner;
      }
    }
  });
  EXPECT_EQ(code, 0);
}

// What WebKit keeps for its user lands in the process's private home, under
// the temp folder, not in the home of whoever runs the tests.
TEST(GtkShellTests, WebKitKeepsItsUserFoldersInThePrivateHome) {
  const int code = RunShellTest("1024x768x24", TestConfig(), [](GtkShell& shell) {
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    ASSERT_TRUE(PageLoaded(shell));
  });
  EXPECT_EQ(code, 0);
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  // Read after the run and in this same process, so these are the folders that the shell's own
  // process was given.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::filesystem::path(home).parent_path(), temp);
  bool kept = false;
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "XDG_RUNTIME_DIR"}) {
    const char* folder = std::getenv(variable);
    ASSERT_NE(folder, nullptr) << variable;
    EXPECT_EQ(std::string_view(folder).substr(0, std::string_view(home).size()), home) << variable;
    std::error_code ignored;
    kept = kept || !std::filesystem::is_empty(folder, ignored);
  }
  EXPECT_TRUE(kept);  // WebKit did keep something, and only there.
}

TEST(GtkShellTests, MonitorsDescribeTheScreen) {
  const int code = RunShellTest("1920x1080x24", TestConfig(), [](GtkShell& shell) {
    auto primary = shell.PrimaryMonitor();
    ASSERT_TRUE(primary) << primary.error().Text;
    // Two layers: the expected says that the query worked, the optional inside it that there is a
    // primary monitor. Both are checked before the double dereference below.
    ASSERT_TRUE(primary->has_value());
    EXPECT_EQ((*primary)->FullSize, (sh::Size{1920, 1080}));
    EXPECT_EQ((*primary)->ScaleFactor, 1.0);
    auto all = shell.AvailableMonitors();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);
  });
  EXPECT_EQ(code, 0);
}

TEST(GtkShellTests, InlineScriptRunsOnlyWithItsHashInThePolicy) {
  const int code = RunShellTest("1024x768x24", TestConfig(), [](GtkShell& shell) {
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    ASSERT_TRUE(PageLoaded(shell));
    EXPECT_EQ(*shell.EvaluateScript("main", "return document.title;"), "\"hashed\"");
    // PageLoaded has already seen the module run, which comes after this script in the page, so
    // false means blocked and not merely late.
    EXPECT_EQ(*shell.EvaluateScript("main", "return window.unhashedRan === true;"), "false");
  });
  EXPECT_EQ(code, 0);
}

TEST(GtkShellTests, CommandsKnowTheirWindowFromTheView) {
  GtkShellConfig config = TestConfig();
  std::atomic<int> calls{0};
  Answerers answerers;
  config.Commands = [&calls, &answerers](sh::CommandCall&& call) {
    // Returning false tells the shell that the command is not known here, which the page sees as
    // UnknownCommand. The match is exact, so 'Echo' is declined.
    if (call.Name != "echo") return false;
    ++calls;
    const std::string reply = "{\"Label\":\"" + call.Label + "\",\"Arguments\":" + call.ArgumentsJson + "}";
    // A std::function needs a callable that can be copied, so the moved reply is held through a
    // shared pointer and the lambda copies only that.
    auto sent = std::make_shared<sh::CommandReply>(std::move(call.Reply));
    answerers.Start([reply, sent] { sent->Resolve(reply); });
    return true;
  };
  const int code = RunShellTest("1024x768x24", std::move(config), [&](GtkShell& shell) {
    // A destructor does the joining because a failing ASSERT returns early from the body; the
    // threads are then still joined while the shell runs.
    struct JoinAtEnd {
      Answerers& Threads;
      ~JoinAtEnd() { Threads.JoinAll(); }
    } join{answerers};
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    ASSERT_TRUE(PageLoaded(shell));
    // The page names 'hud' in its arguments, yet the handler must see "main": the label comes from
    // the view that made the call, and what the page claims is passed on as plain data.
    auto echoed = shell.EvaluateScript(
        "main", "return await window.__DRAVEL_HOST__.invoke('echo', {window: 'hud', X: 1});");
    ASSERT_TRUE(echoed) << echoed.error().Text;
    EXPECT_EQ(*echoed, R"({"Label":"main","Arguments":{"window":"hud","X":1}})");
    auto unknown = shell.EvaluateScript(
        "main", "try { await window.__DRAVEL_HOST__.invoke('Echo', {}); return 'resolved'; }"
                " catch (error) { return error.Code; }");
    EXPECT_EQ(*unknown, "\"UnknownCommand\"");
    // A name of this form gets CommandRejected rather than UnknownCommand, so a page can tell a
    // refused command from one that nobody handles.
    auto framework = shell.EvaluateScript(
        "main", "try { await window.__DRAVEL_HOST__.invoke('plugin:window|close', {}); return 'resolved'; }"
                " catch (error) { return error.Code; }");
    EXPECT_EQ(*framework, "\"CommandRejected\"");
  });
  EXPECT_EQ(code, 0);
  // The count rises only after the name check in the handler, so 1 stands for the single echo;
  // neither refused call adds to it.
  EXPECT_EQ(calls.load(), 1);
}

TEST(GtkShellTests, EventsReachOnlySubscribedPagesOfTheirLabel) {
  const int code = RunShellTest("1024x768x24", TestConfig(), [](GtkShell& shell) {
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    sh::WindowSettings other = MainSettings();
    other.Label = "other";
    ASSERT_TRUE(shell.CreateWindow(other));
    ASSERT_TRUE(PageLoaded(shell));
    ASSERT_TRUE(PageLoaded(shell, "other"));
    // The script awaits listen, so the subscription is in place before the first Emit; an earlier
    // event could be missed.
    ASSERT_TRUE(shell.EvaluateScript("main",
        "window.got = []; await window.__DRAVEL_HOST__.listen('ping', (e) => window.got.push(e.payload));"
        " return true;"));
    auto refused = shell.EvaluateScript("other",
        "try { await window.__DRAVEL_HOST__.listen('ping', () => {}); return 'listening'; }"
        " catch (error) { return error.Code; }");
    EXPECT_EQ(*refused, "\"CommandRejected\"");
    ASSERT_TRUE(shell.Emit("main", "ping", R"({"N":1})"));
    ASSERT_TRUE(shell.Emit("main", "pong", R"({"N":2})"));
    ASSERT_TRUE(shell.EmitAll("ping", R"({"N":3})"));
    // The list must be exactly 1 then 3: "ping" arrives both by label and through EmitAll. Had
    // "pong" been delivered, its 2 would stand between them and the wait could never succeed.
    ASSERT_TRUE(WaitUntil([&] {
      auto got = shell.EvaluateScript("main", "return window.got;");
      return got && *got == R"([{"N":1},{"N":3}])";
    }));
  });
  EXPECT_EQ(code, 0);
}

// The program's shell loads the pages of windows made while the first is
// still hidden once the first is shown, or gone; a window made visible loads
// at once, and the held window tells its address meanwhile.
TEST(GtkShellTests, PagesOfLaterHiddenWindowsWaitForTheFirstWindow) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "first window shown" : "first window destroyed");
    GtkShellConfig config = TestConfig();
    config.HoldPagesUntilFirstShown = true;
    const int code = RunShellTest("1024x768x24", std::move(config), [&](GtkShell& shell) {
      // Created first, so this is the window the others wait for. Its own page loads although it
      // is hidden, as PageLoaded below requires.
      ASSERT_TRUE(shell.CreateWindow(MainSettings()));
      sh::WindowSettings held = MainSettings();
      held.Label = "held";
      ASSERT_TRUE(shell.CreateWindow(held));
      sh::WindowSettings visible = MainSettings();
      visible.Label = "visible";
      visible.Visible = true;
      ASSERT_TRUE(shell.CreateWindow(visible));
      ASSERT_TRUE(PageLoaded(shell));
      ASSERT_TRUE(PageLoaded(shell, "visible"));
      // Checked only after the other two pages have loaded, so a page that was not held back would
      // have had time to load as well.
      auto blank = shell.EvaluateScript("held", "return location.href;");
      ASSERT_TRUE(blank) << blank.error().Text;
      EXPECT_EQ(*blank, "\"about:blank\"");
      // Url gives the address the window is going to load, while the page itself is still at
      // about:blank.
      EXPECT_EQ(*shell.Url("held"), "dravel://localhost/index.html");

      // Destroying the first window must release the held page too; otherwise it would wait for a
      // Show that can no longer come.
      if (shown) ASSERT_TRUE(shell.Show("main"));
      else ASSERT_TRUE(shell.Destroy("main"));
      EXPECT_TRUE(PageLoaded(shell, "held"));
      EXPECT_EQ(*shell.Url("held"), "dravel://localhost/index.html");
    });
    EXPECT_EQ(code, 0);
  }
}

TEST(GtkShellTests, CustomSchemesAnswerFromAnyThread) {
  GtkShellConfig config = TestConfig();
  Answerers answerers;
  config.Schemes["venk-ui"] = [&answerers](sh::SchemeRequest request, sh::SchemeResponder responder) {
    auto answer = std::make_shared<sh::SchemeResponder>(std::move(responder));
    answerers.Start([request = std::move(request), answer] {
      answer->Respond(sh::SchemeResponse{
          .Status = 200,
          .Headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
          .Body = "path=" + request.Path + " label=" + request.Label});
    });
  };
  const int code = RunShellTest("1024x768x24", std::move(config), [&](GtkShell& shell) {
    struct JoinAtEnd {
      Answerers& Threads;
      ~JoinAtEnd() { Threads.JoinAll(); }
    } join{answerers};
    ASSERT_TRUE(shell.CreateWindow(MainSettings()));
    ASSERT_TRUE(PageLoaded(shell));
    // convertFileSrc turns '4142' into a venk-ui address whose path is /4142. The label in the
    // answer is not in the script, so the shell has to supply it from the view.
    auto text = shell.EvaluateScript("main",
        "const r = await fetch(window.__DRAVEL_HOST__.convertFileSrc('4142', 'venk-ui'));"
        " return r.status + ' ' + await r.text();");
    ASSERT_TRUE(text) << text.error().Text;
    EXPECT_EQ(*text, "\"200 path=/4142 label=main\"");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Platform::GtkShell
