#pragma once
// ShellHarness: runs a real GtkShell on the test program's Xvfb for one test,
// with the screen the test asks for. The test body runs on a second thread
// (window operations hop to the main thread, which runs the event loop); a
// watchdog ends a stuck run after `limit`. Test-only.

#include "Platform/Source/GtkShell.hpp"
#include "Platform/Tests/TestDisplay.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform::Testing {

// Polls `condition` (run on the test thread) every 20 ms until it holds or
// `limit` passes; returns whether it held. For waiting on page loads only.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Whether the shell's primary monitor has the size of `screen` ("1920x1080x24").
// GTK learns of a new screen size from the server's events on its loop.
inline bool ShellSeesScreen(GtkShell::GtkShell& shell, const std::string& screen) {
  auto primary = shell.PrimaryMonitor();
  if (!primary || !primary->has_value()) return false;
  const Shell::Size size = (*primary)->FullSize;
  return screen.starts_with(std::to_string(size.Width) + "x" + std::to_string(size.Height) + "x");
}

// Sets the test program's Xvfb to `screen`, builds the shell from `config`, runs
// `body` on a test thread (once the shell sees that screen) and the event loop on
// this one. Returns the loop's exit code (0 when the body finished; a stuck run
// ends the process with 3).
inline int RunShellTest(const std::string& screen, GtkShell::GtkShellConfig config,
                        const std::function<void(GtkShell::GtkShell&)>& body,
                        std::chrono::seconds limit = std::chrono::seconds(90)) {
  if (const auto failure = UseTestScreen(screen)) {
    ADD_FAILURE() << *failure;
    return 4;
  }
  auto created = GtkShell::GtkShell::Create(std::move(config));
  EXPECT_TRUE(created.has_value());
  if (!created) return 4;
  GtkShell::GtkShell& shell = **created;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_signal.wait_for(lock, limit, [&] { return done; })) {
      // A stuck page can hold the test thread forever: end the process.
      std::fprintf(stderr, "the shell test ran past its limit\n");
      std::_Exit(3);
    }
  });
  std::thread runner([&] {
    if (WaitUntil([&] { return ShellSeesScreen(shell, screen); })) body(shell);
    else ADD_FAILURE() << "the shell does not see the screen " << screen;
    shell.RequestExit(0);
  });
  const int code = shell.Run();
  runner.join();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_signal.notify_all();
  watchdog.join();
  created->reset();
  // The server is the test program's: the windows' end reaches it now, before
  // the next test (or a program it starts) looks at the screen.
  gdk_display_sync(gdk_display_get_default());
  return code;
}

}  // namespace Platform::Testing
