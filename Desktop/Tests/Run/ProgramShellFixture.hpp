#pragma once
// ProgramShellFixture: the base of tests that run the program's shell, pages and
// shared services (the real tracking worker over a temporary data folder) under
// the test Xvfb: opening the main window as the run does, scripts in its page,
// tracker requests, and screenshots kept as artifacts. Test-only; the test body
// runs on the harness's test thread.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Platform/Source/GtkShell.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Desktop::Testing {

class ProgramShellFixture : public ::testing::Test {
 protected:
  // Runs `body` on the test Xvfb set to `screen` with the shell made from
  // `config`; the services stop at the end of the body, whichever way it ends,
  // while the shell still runs. Returns the shell's exit code.
  int RunProgramShell(const std::string& screen, Platform::GtkShell::GtkShellConfig config,
                      const std::function<void(Platform::GtkShell::GtkShell&)>& body) {
    return Platform::Testing::RunShellTest(screen, std::move(config), [&](Platform::GtkShell::GtkShell& gtk) {
      struct StopAtEnd {
        SetupHarness::SetupHarness& Harness;
        ~StopAtEnd() { Harness.Stop(); }
      } stop{harness};
      body(gtk);
    });
  }

  // Opens the main window and sets the services up, in the run's order (tasks
  // such as the UI-asset watcher run while the main window exists), and waits
  // until the window is mapped and its page shows the tracker's snapshot.
  bool OpenMainWindow(Platform::GtkShell::GtkShell& gtk) {
    harness.Services->SetShell(gtk);
    if (!gtk.CreateWindow(ApplicationContext::MainWindowSettings())) return false;
    if (auto setup = harness.Run(); !setup) {
      ADD_FAILURE() << setup.error().Text;
      return false;
    }
    if (!Platform::Testing::WaitUntil([&] {
          auto facts = gtk.Facts("main");
          return facts && facts->Mapped;
        }))
      return false;
    // Every snapshot the tracker builds is published to the page.
    const auto read = Send(Tracking::Requests::Read{});
    if (!read) {
      ADD_FAILURE() << read.error().Message;
      return false;
    }
    return Platform::Testing::WaitUntil([&] { return ShownRevision(gtk) == "\"" + read->Revision + "\""; });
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

  Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> Send(Tracking::Requests::CommandRequest request) {
    auto worker = harness.Services->Get<Tracking::Worker::TrackingWorker>();
    return harness.Services->Runtime().BlockOn(worker->SendTrackingCommand(std::move(request)));
  }

  // The whole screen into artifacts/<name>.png.
  static void Screenshot(const std::string& name) {
    std::filesystem::create_directories("artifacts");
    const std::string command = "import -window root artifacts/" + name + ".png >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  SetupHarness::SetupHarness harness{SetupHarness::ShellKind::Attached};
};

}  // namespace Desktop::Testing
