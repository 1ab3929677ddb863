#pragma once
// ProgramShellFixture: the base of tests that run the program's shell, pages and
// shared services (the real tracking worker over a temporary data folder) under
// the test Xvfb: opening the main window as the run does, scripts in its page,
// tracker requests, the pages' answered calls, and screenshots kept as
// artifacts. Test-only; the test body runs on the harness's test thread.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Source/HostScript.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Desktop::Testing {

class ProgramShellFixture : public ::testing::Test {
 protected:
  // Runs `body` on the test Xvfb set to `screen` with the shell made from
  // `config`; the services stop at the end of the body, whichever way it ends,
  // while the shell still runs. Returns the shell's exit code.
  int RunProgramShell(const std::string& screen, Platform::GtkShell::GtkShellConfig config,
                      const std::function<void(Platform::GtkShell::GtkShell&)>& body) {
    return RunProgramShell(harness, screen, std::move(config), body);
  }
  // The same with the services of `services` (a second run over the same data,
  // say); the answers recorded start anew.
  int RunProgramShell(SetupHarness::SetupHarness& services, const std::string& screen,
                      Platform::GtkShell::GtkShellConfig config,
                      const std::function<void(Platform::GtkShell::GtkShell&)>& body) {
    answers_ = std::make_shared<Answers>();
    config.Commands = HeldUntilSetup(RecordingAnswers(std::move(config.Commands)));
    return Platform::Testing::RunShellTest(screen, std::move(config), [&](Platform::GtkShell::GtkShell& gtk) {
      struct StopAtEnd {
        SetupHarness::SetupHarness& Harness;
        ~StopAtEnd() { Harness.Stop(); }
      } stop{services};
      body(gtk);
    });
  }

  // The program's shell configuration over the fixture's services; `observe`,
  // when given, sees every page call first (on the shell's main thread).
  Platform::GtkShell::GtkShellConfig ProgramConfig(std::function<void(const Platform::Shell::CommandCall&)> observe = {}) {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    auto config = DesktopRun::MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
    if (!observe) return config;
    config.Commands = [observe, table = std::move(config.Commands)](Platform::Shell::CommandCall&& call) {
      observe(call);
      return table(std::move(call));
    };
    return config;
  }

  // Opens the main window and sets the services up, in the run's order (tasks
  // such as the UI-asset watcher run while the main window exists), and waits
  // until the window is mapped, the page's first reads are answered and the
  // page shows the tracker's snapshot.
  bool OpenMainWindow(Platform::GtkShell::GtkShell& gtk) { return OpenMainWindow(harness, gtk); }
  bool OpenMainWindow(SetupHarness::SetupHarness& services, Platform::GtkShell::GtkShell& gtk) {
    services.Services->SetShell(gtk);
    if (!gtk.CreateWindow(ApplicationContext::MainWindowSettings())) return false;
    const auto setup = services.Run();
    ServeHeldCommands(gtk);
    if (!setup) {
      ADD_FAILURE() << setup.error().Text;
      return false;
    }
    if (!Platform::Testing::WaitUntil([&] {
          auto facts = gtk.Facts("main");
          return facts && facts->Mapped;
        })) {
      ADD_FAILURE() << "the main window was not mapped";
      return false;
    }
    // The main page holds these reads back until it is presented, and the
    // capture network's makes the tracker build a snapshot: until both are
    // answered the page's own requests still change what it shows.
    if (!Platform::Testing::WaitUntil([&] {
          return Answered("main", "read_catalogue") && Answered("main", "ReadCaptureNetwork");
        })) {
      ADD_FAILURE() << "the main page's first reads were not answered";
      return false;
    }
    // Every snapshot the tracker builds is published to the page.
    const auto read = Send(services, Tracking::Requests::Read{});
    if (!read) {
      ADD_FAILURE() << read.error().Message;
      return false;
    }
    if (!Platform::Testing::WaitUntil([&] { return ShowsRevisionOrNewer(gtk, read->Revision); })) {
      ADD_FAILURE() << "the page shows " << ShownRevision(gtk) << ", not revision " << read->Revision << " or newer";
      return false;
    }
    return true;
  }

  // The JSON text of the script's result in the main window, or "error: " and why.
  static std::string Page(Platform::GtkShell::GtkShell& gtk, std::string_view script) {
    auto result = gtk.EvaluateScript("main", script);
    return result ? *result : "error: " + result.error().Text;
  }

  // The revision of the snapshot the page shows, as a JSON string.
  static std::string ShownRevision(Platform::GtkShell::GtkShell& gtk) {
    return Page(gtk, "return document.getElementById('ApplicationRoot')?.dataset.revision ?? '';");
  }

  // Whether the page shows the snapshot of `revision` or a later one: any
  // request, the page's or a service's, builds and publishes a newer snapshot.
  static bool ShowsRevisionOrNewer(Platform::GtkShell::GtkShell& gtk, std::string_view revision) {
    using Logic::DecimalText::ParseDecimalU64;
    const std::string shown = ShownRevision(gtk);
    if (shown.size() < 2 || shown.front() != '"' || shown.back() != '"') return false;
    const auto shown_number = ParseDecimalU64(std::string_view(shown).substr(1, shown.size() - 2));
    const auto wanted = ParseDecimalU64(revision);
    return shown_number && wanted && *shown_number >= *wanted;
  }

  Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> Send(Tracking::Requests::CommandRequest request) {
    return Send(harness, std::move(request));
  }
  static Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> Send(SetupHarness::SetupHarness& services,
                                                                          Tracking::Requests::CommandRequest request) {
    auto worker = services.Services->Get<Tracking::Worker::TrackingWorker>();
    return services.Services->Runtime().BlockOn(worker->SendTrackingCommand(std::move(request)));
  }

  // Saves the tracker's window preferences changed by `change`.
  void Configure(const std::function<void(Tracking::Config::WindowPreferences&)>& change) {
    auto read = Send(Tracking::Requests::Read{});
    ASSERT_TRUE(read) << read.error().Message;
    Tracking::Config::TrackingConfig config = read->Config;
    change(config.Window);
    auto saved = Send(Tracking::Requests::Configure{config});
    ASSERT_TRUE(saved) << saved.error().Message;
  }

  // The whole screen into artifacts/<name>.png.
  static void Screenshot(const std::string& name) {
    std::filesystem::create_directories("artifacts");
    const std::string command = "import -window root artifacts/" + name + ".png >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // A page's call and what it was answered.
  struct AnsweredCall {
    std::string Label;
    std::string Name;
    std::string Arguments;
    bool Resolved = false;
    std::string Reply;
  };
  // The pages' calls of `name` answered so far, in the order of their answers.
  std::vector<AnsweredCall> Answered(std::string_view name) const { return answers_->Of(name); }
  bool Answered(std::string_view label, std::string_view name) const {
    const auto calls = Answered(name);
    return std::any_of(calls.begin(), calls.end(), [&](const AnsweredCall& call) { return call.Label == label; });
  }

  SetupHarness::SetupHarness harness{SetupHarness::ShellKind::Attached};

 private:
  // The pages' answered calls, in the order they were answered; shared with the
  // replies, which may run on a task of the services after the test.
  class Answers {
   public:
    void Add(AnsweredCall call) {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    std::vector<AnsweredCall> Of(std::string_view name) const {
      std::lock_guard lock(mutex_);
      std::vector<AnsweredCall> calls;
      for (const AnsweredCall& call : calls_)
        if (call.Name == name) calls.push_back(call);
      return calls;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<AnsweredCall> calls_;  // Guarded by mutex_.
  };

  // `table` with every answer to a page recorded as it is given.
  Platform::Shell::CommandHandler RecordingAnswers(Platform::Shell::CommandHandler table) {
    return [answers = answers_, table = std::move(table)](Platform::Shell::CommandCall&& call) {
      auto original = std::make_shared<Platform::Shell::CommandReply>(std::move(call.Reply));
      call.Reply = Platform::Shell::CommandReply(
          [answers, original, label = call.Label, name = call.Name, arguments = call.ArgumentsJson](
              bool ok, std::string json) {
            answers->Add({label, name, arguments, ok, json});
            if (ok) original->Resolve(std::move(json));
            else original->Reject(std::move(json));
          });
      return table(std::move(call));
    };
  }

  // The program serves no page command before its setup has returned: the
  // setup runs before the shell's loop. Here the loop runs from the start,
  // so the calls a page makes meanwhile wait, in order, until OpenMainWindow
  // has run the setup.
  struct HeldCommands {
    Platform::Shell::CommandHandler Table;
    bool Serving = false;                             // Main thread only.
    std::vector<Platform::Shell::CommandCall> Held;   // Main thread only.
  };
  Platform::Shell::CommandHandler HeldUntilSetup(Platform::Shell::CommandHandler table) {
    held_ = std::make_shared<HeldCommands>();
    held_->Table = std::move(table);
    return [held = held_](Platform::Shell::CommandCall&& call) {
      if (held->Serving) return held->Table(std::move(call));
      held->Held.push_back(std::move(call));
      return true;
    };
  }
  void ServeHeldCommands(Platform::GtkShell::GtkShell& gtk) {
    std::promise<void> served;
    const auto posted = gtk.PostToMain([held = held_, &served] {
      held->Serving = true;
      for (Platform::Shell::CommandCall& call : held->Held) {
        // As the shell answers a call no table takes.
        if (!held->Table(std::move(call)))
          call.Reply.Reject(R"({"Code":"UnknownCommand","Message":)" +
                            Platform::HostScript::JsonStringLiteral("Command " + call.Name + " not found.") + "}");
      }
      held->Held.clear();
      served.set_value();
    });
    if (posted) served.get_future().wait();
  }

  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
  std::shared_ptr<HeldCommands> held_ = std::make_shared<HeldCommands>();
};

}  // namespace Desktop::Testing
