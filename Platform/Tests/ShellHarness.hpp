#pragma once
// ShellHarness: runs a real GtkShell under a private Xvfb for one test. The test
// body runs on a second thread (window operations hop to the main thread, which
// runs the event loop); a watchdog ends a stuck run after `limit`. Test-only.

#include "Platform/Source/GtkShell.hpp"
#include "Platform/Tests/XvfbServer.hpp"

#include <gtest/gtest.h>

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

// Starts Xvfb with `screen`, builds the shell from `config`, runs `body` on a test
// thread and the event loop on this one. Returns the loop's exit code (0 when the
// body finished; a stuck run ends the process with 3).
inline int RunShellTest(const std::string& screen, GtkShell::GtkShellConfig config,
                        const std::function<void(GtkShell::GtkShell&)>& body,
                        std::chrono::seconds limit = std::chrono::seconds(90)) {
  XvfbServer server(screen);
  EXPECT_TRUE(server.Running()) << "Xvfb did not start";
  if (!server.Running()) return 4;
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
    body(shell);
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
  return code;
}

}  // namespace Platform::Testing
