// HudPageBenchmark: the HUD page in the page harness (real GtkShell and
// WebKitGTK on the test Xvfb, the real page, no test clock) receives
// "hud-state" snapshots of 8 loot rows and 60 trend points through the
// shell's Emit; each is timed in the page from the event's arrival to the
// next animation frame after the render. Beside it, in the same run and a
// window of the same size, a minimal page receives the same payloads through
// the same Emit, sets the same texts and eight images and draws the same
// 60-point line with plain canvas calls. Prints the means and their ratio;
// the target is at most 2. Not a ctest case: run build/bin/HudPageBenchmark.

#include "Desktop/Tests/Run/OverlayHarness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace Desktop::Testing {
namespace {

constexpr int kRounds = 60;

// Marks the arrival of each event (the host object parses its payload first)
// and, from a listener behind the page's own, the next frame after the
// page's render. `window.__times` collects the milliseconds between them.
// Only the first parse of an event marks it: a page that parses the
// snapshot again later in its render is still timed from the arrival.
constexpr std::string_view kTimer = R"JS(
  window.__times = [];
  window.__arrival = null;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (window.__arrival === null && typeof text === "string" && text.length > 2000 && text.startsWith('{"Revision"'))
      window.__arrival = performance.now();
    return parse.call(this, text, reviver);
  };
  await window.__DRAVEL_HOST__.listen("hud-state", () => {
    const arrival = window.__arrival;
    window.__arrival = null;
    requestAnimationFrame(() => window.__times.push(performance.now() - arrival));
  });)JS";

// The minimal page: the same texts, eight images and the line, by hand.
constexpr std::string_view kMinimalPage = R"JS(
  document.body.style.margin = "0";
  document.body.innerHTML = '<p id="zone"></p><p id="time"></p><p id="silver"></p><p id="rate"></p><p id="trash"></p>'
    + '<div id="slots"></div><canvas id="graph" width="432" height="120"></canvas>';
  const slots = document.getElementById("slots");
  for (let at = 0; at < 8; at += 1) {
    const image = document.createElement("img");
    image.width = 44;
    image.height = 44;
    const quantity = document.createElement("span");
    slots.append(image, quantity);
  }
  await window.__DRAVEL_HOST__.listen("hud-state", (event) => {
    const hud = event.payload;
    document.getElementById("zone").textContent = hud.ZoneName;
    document.getElementById("time").textContent = "Time: " + hud.ElapsedMilliseconds;
    document.getElementById("silver").textContent = hud.KnownProfit;
    document.getElementById("rate").textContent = hud.ProfitPerHour;
    document.getElementById("trash").textContent = hud.Trend.TrashPerHour + "/hr";
    hud.Loot.forEach((row, at) => {
      slots.children[at * 2].src = "venk-icon://localhost/" + encodeURIComponent(row.IconKey);
      slots.children[at * 2 + 1].textContent = row.Quantity;
    });
    const canvas = document.getElementById("graph");
    const context = canvas.getContext("2d");
    context.clearRect(0, 0, 432, 120);
    const points = hud.Trend.Points;
    const values = points.map((p) => Number(p.SilverPerHour));
    const low = Math.min(...values);
    const high = Math.max(...values);
    const first = Number(points[0].ElapsedMilliseconds);
    const last = Number(points[points.length - 1].ElapsedMilliseconds);
    context.beginPath();
    points.forEach((p, at) => {
      const x = 6 + (Number(p.ElapsedMilliseconds) - first) / (last - first) * 420;
      const y = 112 - (Number(p.SilverPerHour) - low) / (high - low || 1) * 104;
      if (at === 0) context.moveTo(x, y); else context.lineTo(x, y);
    });
    context.strokeStyle = "#d2aa61";
    context.stroke();
  });)JS";

// The page's clock counts whole milliseconds: the mean of many rounds.
double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

std::vector<double> Times(PageDriver& page) {
  std::vector<double> times;
  std::string text = page.Page("return window.__times.join(' ');");
  if (text.size() >= 2) text = text.substr(1, text.size() - 2);
  for (size_t at = 0; at < text.size();) {
    char* end = nullptr;
    times.push_back(std::strtod(text.c_str() + at, &end));
    at = static_cast<size_t>(end - text.c_str()) + 1;
  }
  return times;
}

class HudPageBenchmark : public OverlayHarness {
 protected:
  // Round `round`'s snapshot: 8 rows and 60 points, all of them moved on.
  static HudSnapshot Round(int round) {
    auto hud = Hud(std::to_string(100 + round));
    hud.ZoneName = "Sunken Quarry " + std::to_string(round);
    hud.ElapsedMilliseconds = std::to_string(3600000 + round * 1000);
    hud.KnownProfit = std::to_string(35000000 + round * 777);
    hud.ProfitPerHour = std::to_string(18000000 + round * 1234);
    hud.Trend.TrashPerHour = std::to_string(1200 + round);
    hud.Trend.SessionTrashPerHour = "1180";
    hud.Loot.clear();
    for (uint32_t id = 1; id <= 8; ++id) {
      auto row = Row(id, std::to_string(9000000 / id + round), std::to_string(id * 13 + round));
      row.IconKey = std::string(63, 'a') + std::to_string(id) + ".png";
      row.Tier = static_cast<uint8_t>(id % 6);
      hud.Loot.push_back(row);
    }
    hud.Trend.Points.clear();
    for (int at = 0; at < 60; ++at)
      hud.Trend.Points.push_back({std::to_string((round + at + 1) * 15000), std::to_string(14000000 + ((at + round) * 7919) % 13 * 400000)});
    return hud;
  }
};

TEST_F(HudPageBenchmark, SixtyPointsAndEightRowsAgainstAPlainPage) {
  PageOptions options;
  options.TestClock = false;
  const int code = RunPage([&](GtkShell& gtk) {
    ASSERT_TRUE(OpenHud(Round(0)));
    auto baseline = HudWindow();
    baseline.Label = "companion";
    baseline.Url = "about:blank";
    baseline.Visible = true;
    ASSERT_TRUE(gtk.CreateWindow(baseline));
    ASSERT_TRUE(gtk.SetPosition("companion", {800, 60}));
    PageDriver hud(gtk, "hud");
    PageDriver plain(gtk, "companion");
    ASSERT_TRUE(WaitUntil([&] {
      return plain.Page("return document.readyState === 'complete' && typeof window.__DRAVEL_HOST__;") == R"("object")";
    }));
    plain.Run(std::string(kMinimalPage) + std::string(kTimer));
    hud.Run(kTimer);
    for (int round = 1; round <= kRounds; ++round) {
      const std::string payload = Json(Round(round));
      ASSERT_TRUE(gtk.Emit("hud", "hud-state", payload));
      ASSERT_TRUE(Shown(std::to_string(100 + round)));
      ASSERT_TRUE(gtk.Emit("companion", "hud-state", payload));
      ASSERT_TRUE(WaitUntil([&] { return Times(plain).size() == static_cast<size_t>(round); }));
      ASSERT_TRUE(WaitUntil([&] { return Times(hud).size() == static_cast<size_t>(round); }));
    }
    const double page = Mean(Times(hud));
    const double minimal = Mean(Times(plain));
    std::printf("hud-state with 8 rows and 60 points: page %.2f ms, plain page %.2f ms, ratio %.2f (target 2)\n", page,
                minimal, page / minimal);
  }, options);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
