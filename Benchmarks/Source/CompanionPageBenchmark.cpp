// CompanionPageBenchmark: the companion's frame in the page harness (real
// GtkShell and WebKitGTK on the test Xvfb, the real page modules, no test
// clock): 32 stickers and 24 feedback effects for 600 frames, each frame's
// step and paint timed in the page. Beside it, in the same run and window
// size, a minimal page moves 33 elements per frame with the same number of
// transform writes, from positions computed beforehand. Prints the mean
// frame times and their ratio; the target is at most 2. Not a ctest case: run
// build/bin/CompanionPageBenchmark.

#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Tests/Run/PageHarness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace Desktop::Testing {
namespace {

constexpr int kFrames = 600;
constexpr int kDrops = 32;
constexpr int kEffects = 24;
// What the companion writes per frame: the character and its pose, each
// sticker and its rotation, each effect and its label.
constexpr int kTransformWrites = 2 + 2 * kDrops + 2 * kEffects;

// A second companion on a host of its own, every animation frame's callback
// timed; the page's own companion waits for its scene and draws nothing.
constexpr std::string_view kTimeCompanion = R"JS(
  const times = [];
  const real = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => real((time) => {
    const start = performance.now();
    callback(time);
    times.push(performance.now() - start);
  });
  const { InstallCompanion } = await import("./Effects/Companion.mjs");
  const scene = { Enabled: true, Generation: "1", EventId: "1", SessionId: "bench", Entries: [], Scale: 100 };
  const host = {
    invoke: async (command) => (command === "ReadCompanionScene" ? scene : null),
    listen: async () => () => {},
    iconUrl: () => "",
    uiAssetUrl: () => "",
  };
  const companion = InstallCompanion(document, host);
  await companion.Ready;
  const entries = [];
  for (let i = 1; i <= DROPS; i++) entries.push({ ItemId: i, IconKey: "", Quantity: String(i), Gross: String(i * 1000) });
  companion.Scene.Add(entries);
  const drops = companion.Scene.Drops.length;
  for (let i = 0; i < EFFECTS; i++) {
    companion.Scene.Feedback.push({ Id: 100000 + i, Kind: i % 2 ? "Merge" : "Collection", X: 50 + i * 40, Y: 400,
      Text: "+1,000", Currency: true, Remaining: 1e6, Duration: 1e6, Rare: false });
  }
  times.length = 0;
  while (times.length < FRAMES) await new Promise((resolve) => setTimeout(resolve, 50));
  const effects = companion.Scene.Feedback.length;
  companion.Dispose();
  return { times: times.slice(0, FRAMES), drops, effects };)JS";

// 33 plain elements, moved every frame from positions computed beforehand.
constexpr std::string_view kTimeMinimal = R"JS(
  const elements = [];
  for (let i = 0; i < DROPS + 1; i++) {
    const node = document.createElement("div");
    node.style.cssText = "position:absolute;left:0;top:0;width:48px;height:48px;border-radius:50%;background:#888";
    document.body.append(node);
    elements.push(node);
  }
  const positions = [];
  for (let frame = 0; frame < FRAMES; frame++) {
    const row = [];
    for (let w = 0; w < WRITES; w++) {
      row.push(`translate(${(w * 37 + frame * 3) % 1200}px, ${(w * 53 + frame * 5) % 660}px)`);
    }
    positions.push(row);
  }
  const times = [];
  await new Promise((done) => {
    const step = () => {
      const start = performance.now();
      const row = positions[times.length];
      for (let w = 0; w < WRITES; w++) elements[w % elements.length].style.transform = row[w];
      times.push(performance.now() - start);
      if (times.length < FRAMES) requestAnimationFrame(step);
      else done();
    };
    requestAnimationFrame(step);
  });
  return { times };)JS";

std::vector<double> Times(const std::string& json) {
  std::vector<double> times;
  const size_t open = json.find("\"times\":[");
  if (open == std::string::npos) return times;
  const char* at = json.c_str() + open + 9;
  while (*at != ']' && *at != '\0') {
    char* end = nullptr;
    times.push_back(std::strtod(at, &end));
    if (end == at) break;
    at = end;
    if (*at == ',') ++at;
  }
  return times;
}

// The page's clock ticks in whole milliseconds; over many frames whose start
// falls anywhere within a tick, the mean of the ticked times is the true mean.
double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

std::string Filled(std::string_view script) {
  std::string text(script);
  for (const auto& [name, value] : {std::pair{"DROPS", kDrops}, std::pair{"EFFECTS", kEffects},
                                    std::pair{"FRAMES", kFrames}, std::pair{"WRITES", kTransformWrites}}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
      text.replace(at, std::string_view(name).size(), std::to_string(value));
  }
  return text;
}

class CompanionPageBenchmark : public PageHarness {};

TEST_F(CompanionPageBenchmark, ThirtyTwoStickersAndTwentyFourEffectsAgainstPlainElements) {
  PageOptions options;
  options.TestClock = false;
  const int code = RunPage(
      [&](GtkShell& gtk) {
        Hold("ReadCompanionScene");
        auto settings = CompanionWindow::CompanionWindowSettings(1);
        settings.Visible = true;
        ASSERT_TRUE(gtk.CreateWindow(settings));
        ASSERT_TRUE(gtk.SetSize("companion", {1280, 720}));
        ASSERT_TRUE(gtk.SetPosition("companion", {0, 0}));
        auto baseline = settings;
        baseline.Label = "baseline";
        baseline.Url = "about:blank";
        ASSERT_TRUE(gtk.CreateWindow(baseline));
        ASSERT_TRUE(gtk.SetSize("baseline", {1280, 720}));
        ASSERT_TRUE(gtk.SetPosition("baseline", {1280, 0}));
        PageDriver companion(gtk, "companion");
        PageDriver plain(gtk, "baseline");
        ASSERT_TRUE(WaitUntil([&] { return CallCount("ReadCompanionScene") > 0; }));
        ASSERT_TRUE(WaitUntil([&] { return plain.Page("return document.readyState;") == R"("complete")"; }));
        const std::string timed = companion.Page(Filled(kTimeCompanion));
        const std::string baseline_timed = plain.Page(Filled(kTimeMinimal));
        const auto page_times = Times(timed);
        const auto plain_times = Times(baseline_timed);
        ASSERT_EQ(page_times.size(), static_cast<size_t>(kFrames)) << timed.substr(0, 300);
        ASSERT_EQ(plain_times.size(), static_cast<size_t>(kFrames)) << baseline_timed.substr(0, 300);
        EXPECT_NE(timed.find("\"drops\":32"), std::string::npos) << timed.substr(timed.size() - 60);
        const double page = Mean(page_times);
        const double minimal = Mean(plain_times);
        std::printf("companion frame (32 stickers, 24 effects): %.3f ms; plain elements (%d writes): %.3f ms; "
                    "ratio %.2f (target 2)\n",
                    page, kTransformWrites, minimal, minimal > 0 ? page / minimal : 0.0);
        Release("ReadCompanionScene", false, R"({"Code":"WindowEffect","Message":"Benchmark over."})");
      },
      options);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
