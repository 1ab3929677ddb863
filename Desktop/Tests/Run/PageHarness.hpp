#pragma once
// PageHarness: the embedded page in a real GtkShell (GTK 3, WebKitGTK 4.1) on
// the test program's Xvfb, with everything the host would do scripted by the
// test: a command table of replies, refusals and replies held until released;
// events sent with GtkShell::Emit; item icons served or refused; a test clock
// in the page from document start (PageTestClock.hpp); DOM reads through
// EvaluateScript, keys, pointer and screenshots through PageDriver.
// The view tests of every window reuse it. Test-only: the test body runs on the
// shell harness's test thread, the command table on the main thread.

#include "Desktop/Source/Run/ApplicationContext.hpp"
#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/PageTestClock.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::Testing {

// How a page test runs: the screen, and whether the page has the test clock.
struct PageOptions {
  std::string Screen = "2560x1440x24";
  bool TestClock = true;
  std::vector<std::string> LeaveOut;  // Embedded page files the shell does not serve.
  std::vector<std::string> Scripts;   // More scripts at document start, after the clock.
};

class PageHarness : public ::testing::Test, protected PageDriver {
 protected:
  using PageDriver::Run;  // Not the test's own Run.

  struct Call {
    std::string Label;
    std::string Name;
    std::string Arguments;
  };
  // Runs `body` with the shell serving the embedded pages and this harness's
  // command table; returns the shell's exit code.
  int RunPage(const std::function<void(GtkShell&)>& body, PageOptions options = PageOptions()) {
    // The page's dates and numbers are checked in this zone and locale; its
    // web process, started with the first window, inherits them.
    setenv("TZ", "UTC", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    Platform::GtkShell::GtkShellConfig config;
    config.PageScheme = std::string(ApplicationContext::kPageScheme);
    const auto all_pages = Frontend::Pages::PageFiles();
    pages_.assign(all_pages.begin(), all_pages.end());
    std::erase_if(pages_, [&](const Platform::EmbeddedFiles::EmbeddedFile& file) {
      return std::find(options.LeaveOut.begin(), options.LeaveOut.end(), file.Name) != options.LeaveOut.end();
    });
    config.Pages = pages_;
    config.ContentSecurityPolicy = std::string(ApplicationContext::kContentSecurityPolicy);
    config.EventLabels = {"main", "hud", "spots", "report", "companion"};
    if (options.TestClock) config.StartScripts.emplace_back(kPageTestClock);
    for (const std::string& script : options.Scripts) config.StartScripts.push_back(script);
    clock_ = options.TestClock;
    config.Commands = [this](Platform::Shell::CommandCall&& call) { return Answer(std::move(call)); };
    config.Schemes["venk-icon"] = [this](Platform::Shell::SchemeRequest request,
                                         Platform::Shell::SchemeResponder responder) {
      ServeIcon(std::move(request), std::move(responder));
    };
    config.Schemes["venk-ui"] = [this](Platform::Shell::SchemeRequest request,
                                       Platform::Shell::SchemeResponder responder) {
      ServeUiAsset(std::move(request), std::move(responder));
    };
    return Platform::Testing::RunShellTest(options.Screen, std::move(config), [&](GtkShell& gtk) {
      shell_ = &gtk;
      body(gtk);
      // Held replies are answered before the loop stops, so no page waits.
      std::lock_guard lock(mutex_);
      held_.clear();
      held_assets_.clear();
    });
  }

  // Creates the window (the main window by default), moves it to `at`, and
  // waits until its page has revealed it and X has mapped it.
  bool Open(Platform::Shell::WindowSettings settings = ApplicationContext::MainWindowSettings(),
            Platform::Shell::Position at = {100, 60}) {
    label_ = settings.Label;
    if (!shell_->CreateWindow(settings) || !shell_->SetPosition(label_, at)) return false;
    const bool revealed = WaitUntil([&] {
      if (clock_) (void)Page("window.__TEST_CLOCK__?.advance(60); window.__TEST_CLOCK__?.frame(); return true;");
      return CallCount("RevealWindow") > 0;
    });
    if (!revealed || !WaitUntil([&] {
          auto facts = shell_->Facts(label_);
          return facts && facts->Mapped;
        }))
      return false;
    // The page sends some first reads only once two frames have followed the reveal.
    if (clock_) {
      for (int frame = 0; frame < 4; ++frame) Advance(60);
    }
    return true;
  }

  // ---- The scripted host ----

  void Reply(const std::string& command, std::string json) { Script(command, {Mode::Resolve, std::move(json)}); }
  void Refuse(const std::string& command, std::string_view code, std::string_view message) {
    Script(command, {Mode::Reject, R"({"Code":)" + Js(code) + R"(,"Message":)" + Js(message) + "}"});
  }
  // Later calls of `command` wait until Release answers them, oldest first.
  void Hold(const std::string& command) { Script(command, {Mode::Hold, ""}); }
  // The shell's own refusal of a command it does not know.
  void Unscript(const std::string& command) {
    std::lock_guard lock(mutex_);
    scripts_.erase(command);
  }
  // Answers the oldest held call of `command`; false when none waits.
  bool Release(std::string_view command, bool ok, std::string json) {
    std::optional<Platform::Shell::CommandReply> reply;
    {
      std::lock_guard lock(mutex_);
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->first != command) continue;
        reply = std::move(it->second);
        held_.erase(it);
        break;
      }
    }
    if (!reply) return false;
    if (ok) reply->Resolve(std::move(json));
    else reply->Reject(std::move(json));
    return true;
  }
  size_t Held(std::string_view command) {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& entry : held_) count += entry.first == command ? 1 : 0;
    return count;
  }

  // The icon bytes for `key` (a PNG, say); keys without bytes answer 404.
  void ServeIconBytes(const std::string& key, std::string bytes) {
    std::lock_guard lock(mutex_);
    icons_[key] = std::move(bytes);
  }
  // A user UI asset ("venk-ui") by its key; keys without bytes answer 404,
  // and while HoldUiAssets is set requests get no answer at all.
  void ServeUiAssetBytes(const std::string& key, std::string bytes, std::string type) {
    std::lock_guard lock(mutex_);
    ui_assets_[key] = {std::move(bytes), std::move(type)};
  }
  void HoldUiAssets(bool hold) {
    std::lock_guard lock(mutex_);
    hold_assets_ = hold;
  }
  std::vector<std::string> UiAssetRequests() {
    std::lock_guard lock(mutex_);
    return asset_requests_;
  }

  // Every icon request's URI, in order.
  std::vector<std::string> IconRequests() {
    std::lock_guard lock(mutex_);
    return icon_requests_;
  }

  std::vector<Call> Calls(std::string_view command = "") {
    std::lock_guard lock(mutex_);
    std::vector<Call> calls;
    for (const Call& call : calls_) {
      if (command.empty() || call.Name == command) calls.push_back(call);
    }
    return calls;
  }
  size_t CallCount(std::string_view command) { return Calls(command).size(); }
  // The arguments of the latest call of `command`, "" when there is none.
  std::string LastArguments(std::string_view command) {
    const auto calls = Calls(command);
    return calls.empty() ? "" : calls.back().Arguments;
  }
  // The tracker requests the page sent, as the JSON of each {request}.
  std::vector<std::string> TrackerRequests() {
    std::vector<std::string> requests;
    for (const Call& call : Calls("tracking_command")) {
      const std::string& text = call.Arguments;
      const size_t at = text.find(':');
      requests.push_back(at == std::string::npos ? text : text.substr(at + 1, text.size() - at - 2));
    }
    return requests;
  }

  bool Emit(std::string_view event, std::string payload_json) {
    return static_cast<bool>(shell_->Emit(label_, event, std::move(payload_json)));
  }


 private:
  enum class Mode { Resolve, Reject, Hold };
  struct Scripted {
    Mode How = Mode::Resolve;
    std::string Json;
  };

  void Script(const std::string& command, Scripted scripted) {
    std::lock_guard lock(mutex_);
    scripts_[command] = std::move(scripted);
  }

  // The command table: the window handshake as the host answers it, then the script.
  bool Answer(Platform::Shell::CommandCall&& call) {
    std::optional<Scripted> scripted;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({call.Label, call.Name, call.ArgumentsJson});
      if (auto it = scripts_.find(call.Name); it != scripts_.end()) scripted = it->second;
    }
    if (call.Name == "RevealWindow") (void)shell_->Show(call.Label);
    if (call.Name == "PrepareWindow" || call.Name == "RevealWindow") {
      call.Reply.Resolve("null");
      return true;
    }
    if (!scripted) return false;
    if (scripted->How == Mode::Hold) {
      std::lock_guard lock(mutex_);
      held_.emplace_back(call.Name, std::move(call.Reply));
    } else if (scripted->How == Mode::Resolve) {
      call.Reply.Resolve(scripted->Json);
    } else {
      call.Reply.Reject(scripted->Json);
    }
    return true;
  }

  void ServeIcon(Platform::Shell::SchemeRequest request, Platform::Shell::SchemeResponder responder) {
    std::string key = request.Path;
    while (!key.empty() && key.front() == '/') key.erase(0, 1);
    std::optional<std::string> bytes;
    {
      std::lock_guard lock(mutex_);
      icon_requests_.push_back(request.Uri);
      if (auto it = icons_.find(key); it != icons_.end()) bytes = it->second;
    }
    if (!bytes) {
      responder.Respond({.Status = 404, .Headers = {{"Content-Type", "application/octet-stream"}}});
      return;
    }
    responder.Respond({.Status = 200, .Headers = {{"Content-Type", "image/png"}}, .Body = std::move(*bytes)});
  }

  void ServeUiAsset(Platform::Shell::SchemeRequest request, Platform::Shell::SchemeResponder responder) {
    std::string key = request.Path;
    while (!key.empty() && key.front() == '/') key.erase(0, 1);
    std::optional<std::pair<std::string, std::string>> asset;
    {
      std::lock_guard lock(mutex_);
      asset_requests_.push_back(key);
      if (hold_assets_) {
        held_assets_.push_back(std::move(responder));
        return;
      }
      if (auto it = ui_assets_.find(key); it != ui_assets_.end()) asset = it->second;
    }
    if (!asset) {
      responder.Respond({.Status = 404, .Headers = {{"Content-Type", "application/octet-stream"}}});
      return;
    }
    responder.Respond({.Status = 200, .Headers = {{"Content-Type", asset->second}}, .Body = std::move(asset->first)});
  }

  std::vector<Platform::EmbeddedFiles::EmbeddedFile> pages_;  // What the shell serves.
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> ui_assets_;      // Guarded by mutex_.
  std::vector<std::string> asset_requests_;                                   // Guarded by mutex_.
  std::vector<Platform::Shell::SchemeResponder> held_assets_;                 // Guarded by mutex_.
  bool hold_assets_ = false;                                                  // Guarded by mutex_.
  std::map<std::string, Scripted> scripts_;                                   // Guarded by mutex_.
  std::deque<std::pair<std::string, Platform::Shell::CommandReply>> held_;  // Guarded by mutex_.
  std::vector<Call> calls_;                                                   // Guarded by mutex_.
  std::map<std::string, std::string> icons_;                                  // Guarded by mutex_.
  std::vector<std::string> icon_requests_;                                    // Guarded by mutex_.
  bool clock_ = true;
};

}  // namespace Desktop::Testing
