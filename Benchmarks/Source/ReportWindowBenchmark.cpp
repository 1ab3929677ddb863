// ReportWindowBenchmark: the program (real shell, pages, services and
// tracking worker on the test Xvfb) opens a saved session's report of 17 loot
// rows from the main page (window_action "report"), timed from the page's call
// to the report window's MapNotify. Beside it, in the same run, the baseline
// window of Benchmarks/MinimalWindow (one web view, one static page, shown
// once loaded) is timed from its start to its MapNotify. 7 rounds each; prints
// every round, the medians and their ratio; the target is at most 2. Not a
// ctest case: run build/bin/ReportWindowBenchmark.

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Tests/X11Windows.hpp"

extern char** environ;

namespace Desktop::Testing {
namespace {

using Clock = std::chrono::steady_clock;
using Platform::GtkShell::GtkShell;

constexpr int kRounds = 7;
constexpr const char* kReportTitle = "Venk's Session Report";
constexpr const char* kMinimalTitle = "Minimal WebKitGTK window";

// Waits for the MapNotify of a top-level window named `title` on its own X
// connection, which watches the root window from its construction on.
class MapWatch {
 public:
  MapWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    if (display_ != nullptr) XSync(display_, False);
  }
  ~MapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The time of the window's MapNotify; none after `limit`.
  std::optional<Clock::time_point> AwaitMap(std::string_view title, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    Platform::Testing::X11Connection names;
    while (Clock::now() < end) {
      while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type != MapNotify) continue;
        const auto at = Clock::now();
        if (names.NetName(event.xmap.window) == title) return at;
        char* name = nullptr;
        if (XFetchName(display_, event.xmap.window, &name) != 0 && name != nullptr) {
          const bool match = title == name;
          XFree(name);
          if (match) return at;
        }
      }
      // Woken by the next event or after a millisecond at the latest.
      struct timeval wait {0, 1000};
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display_), &fds);
      select(ConnectionNumber(display_) + 1, &fds, nullptr, nullptr, &wait);
    }
    return std::nullopt;
  }

 private:
  Display* display_;
};

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class ReportWindowBenchmark : public ProgramShellFixture {};

TEST_F(ReportWindowBenchmark, ReportWindowAgainstAMinimalWindow) {
  auto archive = Tracking::StorageSamples::ArchiveForRevision(1, 0, 1);
  auto record = Tracking::StorageSamples::SampleRecord("rows-17", 17);
  record.Report.SelectedBuffs.clear();
  record.Metadata.SilverPerHourGraph.clear();
  archive.History.push_back(std::move(record));
  ASSERT_TRUE(Tracking::SessionStore::SaveSessionArchive(
      {harness.Folder / "data", Tracking::StoreFiles::kSessionStoreLimits}, archive));
  const auto folder = Platform::ExecutablePath::ExecutableDirectory();
  ASSERT_TRUE(folder);
  const std::string minimal = (*folder / "MinimalWebKitWindow").string();

  std::vector<double> report_times;
  std::vector<double> minimal_times;
  const int code = RunProgramShell("2560x1440x24", ProgramConfig(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    for (int round = 0; round < kRounds; ++round) {
      if (gtk.HasWindow("report")) {
        ASSERT_TRUE(gtk.Destroy("report"));
        ASSERT_TRUE(Platform::Testing::WaitUntil([&] { return !gtk.HasWindow("report"); }));
      }
      MapWatch watch;
      const auto start = Clock::now();
      ASSERT_TRUE(gtk.EvaluateScript(
          "main", "window.__DRAVEL_HOST__.invoke('window_action', {action: 'report', id: 'rows-17'}); return true;"));
      const auto mapped = watch.AwaitMap(kReportTitle, std::chrono::seconds(20));
      ASSERT_TRUE(mapped) << "the report window was not mapped";
      report_times.push_back(Milliseconds(*mapped - start));

      MapWatch baseline;
      const auto launched = Clock::now();
      pid_t child = 0;
      char* argv[] = {const_cast<char*>(minimal.c_str()), nullptr};
      ASSERT_EQ(posix_spawn(&child, minimal.c_str(), nullptr, nullptr, argv, environ), 0);
      const auto shown = baseline.AwaitMap(kMinimalTitle, std::chrono::seconds(20));
      kill(child, SIGTERM);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(shown) << "the minimal window was not mapped";
      minimal_times.push_back(Milliseconds(*shown - launched));
    }
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(report_times.size(), static_cast<size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round)
    std::printf("round %d: report window %.1f ms, minimal window %.1f ms\n", round + 1, report_times[round],
                minimal_times[round]);
  const double report = Median(report_times);
  const double baseline = Median(minimal_times);
  std::printf("median: report window %.1f ms, minimal window %.1f ms, ratio %.2f (target at most 2)\n", report,
              baseline, report / baseline);
}

}  // namespace
}  // namespace Desktop::Testing
