// MainPageBenchmark: the main page in the page harness (real GtkShell and
// WebKitGTK on the test Xvfb, the real page, no test clock) receives a
// "tracking-state" with 4,096 loot rows, then the same state with one
// quantity changed; each is timed in the page from the event's arrival to the
// next animation frame after the render. Beside it, in the same run and window
// size, a minimal page parses the same texts with JSON.parse, builds a plain
// table of the same rows (icon, name, quantity) and updates the changed cell.
// Prints the medians and their ratios; the target is at most 2 for both. Not
// a ctest case: run build/bin/MainPageBenchmark.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Desktop::Testing {
namespace {

constexpr int kRows = 4096;
constexpr int kRounds = 7;

// Milliseconds from the call of `deliver` to the next frame after it returns;
// the page's event delivery is synchronous up to its render. The page then
// settles (its icons fail and are marked) before the next delivery.
constexpr std::string_view kTimeMainPage = R"JS(
  const start = performance.now();
  window.__DRAVEL_HOST__.deliver("tracking-state", TEXT);
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const time = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, kSettle));
  return time;)JS";

// The same texts in a plain table: built whole, then its one changed cell.
constexpr std::string_view kTimeMinimalPage = R"JS(
  const start = performance.now();
  const snapshot = JSON.parse(TEXT);
  if (!window.table) {
    window.table = document.createElement("table");
    window.cells = new Map();
    for (const row of snapshot.Loot) {
      const line = document.createElement("tr");
      const icon = document.createElement("td");
      const image = document.createElement("img");
      image.src = "venk-icon://localhost/" + encodeURIComponent(row.IconKey);
      icon.append(image);
      const name = document.createElement("td");
      name.textContent = row.Name;
      const quantity = document.createElement("td");
      quantity.textContent = row.Quantity;
      line.append(icon, name, quantity);
      window.table.append(line);
      window.cells.set(row.ItemId, quantity);
    }
    document.body.append(window.table);
  } else {
    for (const row of snapshot.Loot) {
      const cell = window.cells.get(row.ItemId);
      if (cell.textContent !== row.Quantity) cell.textContent = row.Quantity;
    }
  }
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const time = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, kSettle));
  return time;)JS";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class MainPageBenchmark : public MainWindowHarness {
 protected:
  // A session of 4,096 rows; `changed` raises one row's quantity.
  static TrackingSnapshot Rows(int revision, bool changed) {
    auto snapshot = Sample(std::to_string(revision), TrackingPhase::Running);
    snapshot.Loot.clear();
    for (int i = 0; i < kRows; ++i) {
      auto row = Frontend::SnapshotSamples::SampleRow(static_cast<uint32_t>(i + 1));
      row.Trash = i % 7 == 0;
      row.Tier = static_cast<uint8_t>(i % 6);
      row.Name = "Item number " + std::to_string(i + 1);
      row.IconKey = std::string(63, 'a') + std::to_string(i % 10) + ".png";
      row.Quantity = std::to_string(1 + (i * 37) % 5000);
      row.MarketPrice = std::to_string(1000 + i);
      snapshot.Loot.push_back(row);
    }
    if (changed) snapshot.Loot[kRows / 2].Quantity = "99999";
    return snapshot;
  }

  // One timed delivery in window `label`, in milliseconds.
  double Time(std::string_view label, std::string_view script, const std::string& text) {
    PageDriver page(*shell_, std::string(label));
    std::string body = "const kSettle = 1500;" + std::string(script);
    body.replace(body.find("TEXT"), 4, Js(text));
    const std::string result = page.Page(body);
    return std::strtod(result.c_str(), nullptr);
  }
};

TEST_F(MainPageBenchmark, FourThousandRowsAgainstAPlainTable) {
  PageOptions options;
  options.TestClock = false;
  const int code = RunPage([&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMain(Sample("1")));
    auto baseline = ApplicationContext::MainWindowSettings();
    baseline.Label = "baseline";
    baseline.Url = "about:blank";
    baseline.Visible = true;
    ASSERT_TRUE(gtk.CreateWindow(baseline));
    ASSERT_TRUE(gtk.SetPosition("baseline", {800, 60}));
    ASSERT_TRUE(WaitUntil([&] { return PageDriver(gtk, "baseline").Page("return document.readyState;") == R"("complete")"; }));
    std::vector<double> page_full, page_change, plain_full, plain_change;
    int revision = 10;
    for (int round = 0; round < kRounds; ++round) {
      // Each round starts from a page without rows, so the full state builds every slot again.
      ASSERT_TRUE(Publish(Sample(std::to_string(++revision))));
      const std::string full = Json(Rows(++revision, false));
      const std::string change = Json(Rows(++revision, true));
      page_full.push_back(Time("main", kTimeMainPage, full));
      page_change.push_back(Time("main", kTimeMainPage, change));
      ASSERT_TRUE(Shown(std::to_string(revision)));
      PageDriver(gtk, "baseline").Run("document.body.replaceChildren(); window.table = null");
      plain_full.push_back(Time("baseline", kTimeMinimalPage, full));
      plain_change.push_back(Time("baseline", kTimeMinimalPage, change));
    }
    const double full_ratio = Median(page_full) / Median(plain_full);
    const double change_ratio = Median(page_change) / Median(plain_change);
    std::printf("4,096 rows: page %.1f ms, plain table %.1f ms, ratio %.2f (target 2)\n", Median(page_full),
                Median(plain_full), full_ratio);
    std::printf("one quantity changed: page %.1f ms, plain table %.1f ms, ratio %.2f (target 2)\n",
                Median(page_change), Median(plain_change), change_ratio);
  }, options);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
