// CloseSignalsTests: SIGTERM, SIGINT and SIGHUP reach the handler on the
// thread that runs the GLib main loop, whichever thread they were sent to,
// and get their default behaviour back when the CloseSignals goes.

#include "Platform/Source/CloseSignals.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace Platform::CloseSignals {
namespace {

// Runs the default main context until `handled` holds; the signal is pending,
// so each wait ends with its dispatch.
void IterateUntil(const std::vector<int>& handled, size_t count) {
  while (handled.size() < count) g_main_context_iteration(nullptr, TRUE);
}

bool HasDefaultAction(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

TEST(CloseSignalsTests, EachSignalReachesTheHandlerOnTheLoopsThread) {
  std::vector<int> handled;
  std::vector<std::thread::id> threads;
  const CloseSignals signals([&](int signal) {
    handled.push_back(signal);
    threads.push_back(std::this_thread::get_id());
  });
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(kill(getpid(), signal), 0);
    IterateUntil(handled, handled.size() + 1);
    EXPECT_EQ(handled.back(), signal);
  }
  // Sent from another thread, it is still handled here.
  std::jthread([] { kill(getpid(), SIGTERM); }).join();
  IterateUntil(handled, 4);
  EXPECT_EQ(handled.back(), SIGTERM);
  for (const std::thread::id thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(CloseSignalsTests, TheDefaultActionsComeBackWhenItGoes) {
  {
    const CloseSignals signals([](int) {});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(HasDefaultAction(signal)) << signal;
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(HasDefaultAction(signal)) << signal;
}

}  // namespace
}  // namespace Platform::CloseSignals
