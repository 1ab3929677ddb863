// MusicVisualizerTests: CreateMusicVisualizer and its sphere in the real page
// (WebKitGTK's WebGL 2 under Xvfb) on the scripted host, driven by the page's
// test clock: payload reading, smoothing, the canvas state, the fixed drawing
// buffer, the camera's zoom, and the failures without WebGL 2 and on a lost
// context.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace Desktop::Testing {
namespace {

// `bands` is pasted in as raw JSON, so a test can pass a malformed or short list as easily as a
// good one. The error is null in every payload built here.
std::string Payload(std::string_view bands, bool playing = true) {
  return std::string(R"({"Bands":)") + std::string(bands) + R"(,"Playing":)" + (playing ? "true" : "false") +
         R"(,"Error":null})";
}

// Gives 32 entries in total: the loop starts at 2 instead of 1 when `second` takes a place.
// `second` is raw JSON, so band 1 can hold something that is not a number.
std::string Bands(double first, double rest = 0.0, std::string_view second = "") {
  std::string text = "[" + std::to_string(first);
  if (!second.empty()) text += "," + std::string(second);
  for (int band = second.empty() ? 1 : 2; band < 32; ++band) text += "," + std::to_string(rest);
  return text + "]";
}

// The tests talk to the page through globals: Create sets `__music`, which Update and Level need,
// and InstallHud sets `__removeHud`. A test calls Create or InstallHud before the helpers that
// rely on them.
class MusicVisualizerTests : public MainWindowHarness {
 protected:
  // Makes the visualizer in a 300 x 200 host on the main page.
  std::string Create() {
    // The stylesheet settles before the import starts, and onerror resolves as well as onload, so
    // a failed load cannot leave the promise waiting. A failure during creation comes back as this
    // call's result; one reported through the callback is kept in `__musicFailure`.
    return Page(
        "const host = document.createElement('div'); host.id = 'MusicTestHost';"
        "host.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:200px';"
        "document.body.append(host);"
        "const link = document.createElement('link'); link.rel = 'stylesheet'; link.href = 'Styles/Music.css';"
        "const styled = new Promise((done) => { link.onload = done; link.onerror = done; });"
        "document.head.append(link);"
        "return styled.then(() => import('./Effects/MusicVisualizer.mjs')).then((m) =>"
        "  m.CreateMusicVisualizer(host, (e) => { window.__musicFailure = e.message; }).then("
        "    (made) => { window.__music = made; return 'made'; }, (e) => e.message),"
        "  (e) => 'import failed: ' + e);");
  }
  // The payload is JSON, which is also a valid script expression, so it goes into the call
  // unquoted.
  void Update(const std::string& payload) { Run("window.__music.Update(" + payload + ")"); }
  // One animation frame `ms` after the last.
  void Frame(int ms) { Run("window.__TEST_CLOCK__.advance(" + std::to_string(ms) + "); window.__TEST_CLOCK__.frame()"); }
  // Installs the HUD's part over a stand-in of the HUD's header and total.
  std::string InstallHud() {
    // InstallHudMusic returns its own undo function, kept so that a test can take the HUD's part
    // away again.
    return Page(
        "const canvas = document.createElement('div'); canvas.id = 'HudCanvas';"
        "canvas.style.cssText = 'position:fixed;left:0;top:100px;width:502px;height:361px';"
        "canvas.innerHTML = '<p id=\"HudTotal\" style=\"position:absolute;right:48px;top:44px\">0</p>';"
        "document.body.append(canvas);"
        "return import('./Effects/MusicVisualizer.mjs').then((m) => {"
        "  window.__removeHud = m.InstallHudMusic(document); return 'installed'; });");
  }
  // Joined in order: the root's class, the total's class, canvases inside the total, and sprite
  // images. "true true 1 2" is fully on and "false false 0 0" fully off.
  std::string HudShows() {
    return Page("return [document.documentElement.classList.contains('MusicHud'),"
                " document.getElementById('HudTotal').classList.contains('MusicEnabled'),"
                " document.querySelectorAll('#HudTotal .MusicCanvas').length,"
                " document.querySelectorAll('.HudChaos img').length].join(' ');");
  }
  // Reduced motion, as the page's media query reports it.
  void PreferReducedMotion() {
    // Must run before InstallHud, because only later calls of matchMedia see the replacement.
    // Other queries still go to the real function, which is bound because it needs window as its
    // receiver.
    Run("const real = window.matchMedia.bind(window);"
        "window.matchMedia = (query) => query.includes('reduced-motion')"
        "  ? { matches: true, media: query, addEventListener() {}, removeEventListener() {} } : real(query)");
  }
  double Level(int band) {
    return std::strtod(Page("return window.__music.Levels()[" + std::to_string(band) + "];").c_str(), nullptr);
  }
  // Page results are JSON, so the expected strings carry their own quotes.
  std::string State() { return Page("return document.querySelector('.MusicCanvas')?.dataset.state ?? 'none';"); }
};

TEST_F(MusicVisualizerTests, BandsRiseAndFallAtTheirRates) {
  // A failed ASSERT inside the lambda leaves only the lambda; the exit code is still checked after
  // it.
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    ASSERT_EQ(Create(), "\"made\"");
    EXPECT_EQ(State(), "\"idle\"");
    Update(Payload(Bands(1.0)));
    Frame(50);
    // A rise at 80 per second: 0.05 s gives 1 - exp(-4), about 0.982.
    EXPECT_NEAR(Level(0), 1.0 - std::exp(-4.0), 1e-9);
    EXPECT_EQ(State(), "\"playing\"");
    for (int i = 0; i < 20; ++i) Frame(10);  // 250 ms after the payload: the band is near 1.
    EXPECT_GT(Level(0), 0.9999);
    Frame(50);  // 300 ms: the input is stale.
    EXPECT_EQ(State(), "\"idle\"");
    // Read after the stale frame, so the fall below is measured from wherever that frame left the
    // band.
    const double start = Level(0);
    for (int i = 0; i < 5; ++i) Frame(50);
    // Five frames of 50 ms each multiply the level by exp(-1.6), a fall at 32 per second, and
    // together give exp(-8).
    EXPECT_NEAR(Level(0), start * std::exp(-8.0), 1e-9);
    // The drawing buffer stays 256 x 256 however large the element is.
    EXPECT_EQ(Page("const c = document.querySelector('.MusicCanvas'); return [c.width, c.height, c.clientWidth > 256];"),
              "[256,256,true]");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, OnlyPayloadsOf32BandsCountAndEachIsClamped) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    ASSERT_EQ(Create(), "\"made\"");
    // One band with its opening bracket and 30 more make 31, one short, so the whole payload is
    // ignored and the state stays idle.
    std::string short_bands = "[1";
    for (int band = 1; band < 31; ++band) short_bands += ",1";
    Update(Payload(short_bands + "]"));
    Frame(50);
    EXPECT_EQ(Level(0), 0.0);
    EXPECT_EQ(State(), "\"idle\"");
    // The 3.0 is clamped to 1 and so gives the same level as a full band after 50 ms; the string
    // in band 1 counts as 0 without spoiling the rest.
    Update(Payload(Bands(3.0, 0.0, "\"x\"")));
    Frame(50);
    EXPECT_NEAR(Level(0), 1.0 - std::exp(-4.0), 1e-9);
    EXPECT_EQ(Level(1), 0.0);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, WithoutWebGl2TheLayerIsGone) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    // Only WebGL 2 is refused, and this has to be in place before Create asks for a context.
    Run("const real = HTMLCanvasElement.prototype.getContext;"
        "HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {"
        "  return kind === 'webgl2' ? null : real.call(this, kind, ...rest); }");
    EXPECT_EQ(Create(), "\"The music visualizer needs WebGL 2.\"");
    EXPECT_EQ(Page("return document.querySelectorAll('.MusicLayer').length;"), "0");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, ALostContextRemovesTheSphere) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    ASSERT_EQ(Create(), "\"made\"");
    // Asking the same canvas for the same kind again returns the context the sphere already draws
    // with, so this loses the real one. The loss is announced by a later event, hence the wait
    // that follows.
    Run("document.querySelector('.MusicCanvas').getContext('webgl2').getExtension('WEBGL_lose_context').loseContext()");
    ASSERT_TRUE(PageShows("return document.querySelectorAll('.MusicLayer').length;", "0"));
    EXPECT_EQ(Page("return window.__musicFailure ?? null;"), "\"The music visualizer lost its WebGL context.\"");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, AnEventBeforeTheReadReplyWins) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    // Holding the reply fixes the order: the event says on first, then the older read answers off
    // and must not undo it.
    Hold("ReadMusicVisualizer");
    ASSERT_EQ(InstallHud(), "\"installed\"");
    ASSERT_TRUE(WaitUntil([&] { return Held("ReadMusicVisualizer") == 1; }));
    ASSERT_TRUE(Emit("music-visualizer", "true"));
    ASSERT_TRUE(PageShows("return document.documentElement.classList.contains('MusicHud');", "true"));
    ASSERT_TRUE(Release("ReadMusicVisualizer", true, "false"));
    Advance(50);
    EXPECT_EQ(HudShows(), "\"true true 1 2\"");
    // Spectra reach the sphere; off takes everything away again.
    ASSERT_TRUE(Emit("music-spectrum", Payload(Bands(1.0))));
    // Each poll steps the clock and draws a frame itself, so the spectrum is picked up whenever it
    // arrives.
    ASSERT_TRUE(WaitUntil([&] {
      Frame(16);
      return State() == "\"playing\"";
    }));
    ASSERT_TRUE(Emit("music-visualizer", "false"));
    ASSERT_TRUE(PageShows("return document.documentElement.classList.contains('MusicHud');", "false"));
    EXPECT_EQ(HudShows(), "\"false false 0 0\"");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, WithoutAnEventTheReadReplyApplies) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    // Set before InstallHud, whose start sends the read.
    Reply("ReadMusicVisualizer", "true");
    ASSERT_EQ(InstallHud(), "\"installed\"");
    ASSERT_TRUE(PageShows("return document.documentElement.classList.contains('MusicHud');", "true"));
    EXPECT_EQ(HudShows(), "\"true true 1 2\"");
    // The undo function leaves the same state as switching off by event.
    Run("window.__removeHud()");
    EXPECT_EQ(HudShows(), "\"false false 0 0\"");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicVisualizerTests, ReducedMotionDrawsOnceAtRestWithoutSprites) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    PreferReducedMotion();
    Reply("ReadMusicVisualizer", "true");
    ASSERT_EQ(InstallHud(), "\"installed\"");
    ASSERT_TRUE(PageShows("return document.documentElement.classList.contains('MusicHud');", "true"));
    // The canvas is still there, but no sprite images are added.
    EXPECT_EQ(HudShows(), "\"true true 1 0\"");
    EXPECT_EQ(Page("return document.querySelector('.MusicCanvas').dataset.state;"), "\"still\"");
    // Still: no frame is asked for, and spectra do not move the bands.
    ASSERT_TRUE(Emit("music-spectrum", Payload(Bands(1.0))));
    Advance(100);
    // With no frame pending after the spectrum, nothing is left that would redraw the sphere.
    EXPECT_EQ(Page("return window.__TEST_CLOCK__.pending().frames;"), "0");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
