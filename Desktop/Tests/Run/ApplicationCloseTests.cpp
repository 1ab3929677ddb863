// ApplicationCloseTests: the program's close on the test Xvfb: the real
// shell, the shared services set up as the run does, the real tracking
// worker; the main window's close request ends the event loop with 0 after
// the window position and the session were saved.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Source/Windows/WindowPositions.hpp"
#include "Desktop/Tests/Run/SetupHarness.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Tests/ShellHarness.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace Desktop {
namespace {

namespace fs = std::filesystem;
using Platform::GtkShell::GtkShell;
using Platform::Testing::RunShellTest;
using Platform::Testing::WaitUntil;

TEST(ApplicationClose, TheMainWindowsCloseSavesAndEndsTheLoopWithZero) {
  SetupHarness::SetupHarness harness{SetupHarness::ShellKind::Attached};
  const fs::path data = harness.Folder / "data";
  const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
  auto config = DesktopRun::MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
  const int code = RunShellTest("1920x1080x24", std::move(config), [&](GtkShell& gtk) {
    harness.Services->SetShell(gtk);
    ASSERT_TRUE(harness.Run());
    ASSERT_TRUE(gtk.CreateWindow(ApplicationContext::MainWindowSettings()));
    ASSERT_TRUE(WaitUntil([&] {
      auto facts = gtk.Facts("main");
      return facts && facts->Mapped;
    }));
    const auto shown_at = gtk.OuterPosition("main");
    ASSERT_TRUE(shown_at);
    ASSERT_TRUE(gtk.RequestClose("main"));
    // The close task asks the loop to end; then nothing reaches the main thread.
    EXPECT_TRUE(WaitUntil([&] { return !gtk.PostToMain([] {}); }));
    const auto saved = WindowPositions::LoadWindowPositions(data);
    EXPECT_TRUE(saved.Errors.empty());
    EXPECT_EQ(saved.Placements.Find("main")->State.Lock()->Value().Position, *shown_at);
    EXPECT_TRUE(fs::is_regular_file(data / "sessions.qxdata"));
    harness.Stop();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop
