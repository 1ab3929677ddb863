// MusicHudEndToEndTests: the music visualizer on the real HUD under the test
// Xvfb, with the program's shell, pages, command table and services, and the
// capture reading a PulseAudio server of the test's own
// (Platform/Tests/PulseDaemon.hpp). Ctrl+Alt+V in the main window widens the
// HUD and moves its content down; a tone played into the server's null sink
// makes the sphere's canvas "playing", and it turns "idle" once the tone
// stops; without a server the main window's status bar shows the audio
// error. Screenshots of the HUD and the main window go to artifacts/.

#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Platform/Tests/PulseDaemon.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/ThreadNames.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace Desktop::Testing {
namespace {

using namespace std::chrono_literals;
using Platform::Shell::Size;

class MusicHudEndToEndTests : public ProgramShellFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(Daemon.Start()) << "the test's PulseAudio server did not start"; }

  static bool HudMapped(GtkShell& gtk) {
    auto facts = gtk.Facts("hud");
    return facts && facts->Mapped;
  }

  // Runs the program, opens the main window, waits for the HUD and hands
  // `body` the drivers of both pages.
  void RunWithHud(const std::function<void(GtkShell&, PageDriver& main, PageDriver& hud)>& body) {
    const int code = RunProgramShell("2560x1440x24", ProgramConfig(), [&](GtkShell& gtk) {
      ASSERT_TRUE(OpenMainWindow(gtk));
      ASSERT_TRUE(WaitUntil([&] { return HudMapped(gtk); })) << "the HUD was not revealed";
      PageDriver main(gtk, "main");
      PageDriver hud(gtk, "hud");
      body(gtk, main, hud);
    });
    EXPECT_EQ(code, 0);
  }

  // The HUD's size as its page lays it out, and how far its content sits
  // below its top: "width height offset".
  static std::string Layout(PageDriver& hud) {
    return hud.Page("const box = document.getElementById('Hud').getBoundingClientRect();"
                    "const content = document.getElementById('HudCanvas').getBoundingClientRect();"
                    "return [box.width, box.height, content.top - box.top].join(' ');");
  }

  // Reduced motion, as the HUD page's media query reports it.
  static void PreferReducedMotion(PageDriver& hud) {
    hud.Run("const real = window.matchMedia.bind(window);"
            "window.matchMedia = (query) => query.includes('reduced-motion')"
            "  ? { matches: true, media: query, addEventListener() {}, removeEventListener() {} } : real(query)");
  }

  static std::string CanvasState(PageDriver& hud) {
    return hud.Page("return document.querySelector('#HudTotal .MusicCanvas')?.dataset.state ?? 'none';");
  }

  // Records on the HUD page whether each "music-spectrum" payload said
  // "Playing", and, from the mark on, what the canvas showed at each
  // animation frame: `__musicSeen.silentAt` is the number of payloads after
  // the mark up to the first that was not playing, `stateAfterSilence` the
  // canvas state of the first frame after that payload arrived. (A frame
  // before it may already show "idle": the page rests on stale input too,
  // and under load the spectra can arrive further apart than it waits.)
  static void RecordSpectra(PageDriver& hud) {
    hud.Run(R"JS(
      const seen = { payloads: [], mark: -1, silentAt: -1 };
      window.__musicSeen = seen;
      window.__DRAVEL_HOST__.listen("music-spectrum", (event) => seen.payloads.push(event.payload?.Playing === true));
      const real = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => real((time) => {
        const count = seen.payloads.length;
        callback(time);
        if (seen.mark < 0 || seen.stateAfterSilence !== undefined) return;
        const first = seen.payloads.indexOf(false, seen.mark);
        const state = document.querySelector("#HudTotal .MusicCanvas")?.dataset.state;
        if (first >= 0 && count > first) {
          seen.silentAt = first - seen.mark;
          seen.stateAfterSilence = state;
        }
      });
    )JS");
  }

  // Ctrl+Alt+V in the main window, then waits until the HUD follows `on`.
  static void Switch(PageDriver& main, PageDriver& hud, bool on) {
    main.Keys("ctrl+alt+v");
    ASSERT_TRUE(hud.PageShows("return document.documentElement.classList.contains('MusicHud');", on ? "true" : "false"))
        << "the HUD did not follow the switch";
  }

  Platform::TestFolder::TestFolder Folder;
  Platform::Testing::PulseDaemon Daemon{Folder.Path()};
};

TEST_F(MusicHudEndToEndTests, TheVisualizerWidensTheHudAndMovesItsContentDown) {
  RunWithHud([&](GtkShell& gtk, PageDriver& main, PageDriver& hud) {
    EXPECT_EQ(Layout(hud), R"("502 361 0")");
    Switch(main, hud, true);
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{694, 421}; }))
        << gtk.OuterSize("hud")->Width << " x " << gtk.OuterSize("hud")->Height;
    EXPECT_EQ(Layout(hud), R"("694 421 60")");
    EXPECT_EQ(CanvasState(hud), R"("idle")");
    EXPECT_EQ(hud.Page("return document.querySelectorAll('.HudChaos img').length;"), "2");

    Configure([](auto& window) { window.HudPosition = "custom"; });
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{794, 421}; }))
        << gtk.OuterSize("hud")->Width << " x " << gtk.OuterSize("hud")->Height;
    EXPECT_TRUE(hud.PageShows("return document.documentElement.classList.contains('Custom');", "true"));
    EXPECT_EQ(Layout(hud), R"("794 421 60")");

    // Off again: the window and its page are back to the custom size and
    // nothing of the visualizer is left; on once more, the room is back.
    Switch(main, hud, false);
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{602, 361}; }))
        << gtk.OuterSize("hud")->Width << " x " << gtk.OuterSize("hud")->Height;
    EXPECT_TRUE(hud.PageShows("return [innerWidth, innerHeight].join(' ');", R"("602 361")"));
    EXPECT_EQ(Layout(hud), R"("602 361 0")");
    EXPECT_EQ(hud.Page("return document.querySelectorAll('.MusicLayer, .HudChaos').length;"), "0");
    EXPECT_TRUE(WaitUntil([] { return !Platform::Testing::ThreadNamedExists("Dravel music vi"); }));
    Switch(main, hud, true);
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{794, 421}; }))
        << gtk.OuterSize("hud")->Width << " x " << gtk.OuterSize("hud")->Height;
    EXPECT_EQ(Layout(hud), R"("794 421 60")");

    // Off with the HUD at its usual place: the window shrinks to the plain HUD.
    Configure([](auto& window) { window.HudPosition = "default"; });
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{694, 421}; }));
    Switch(main, hud, false);
    EXPECT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{502, 361}; }))
        << gtk.OuterSize("hud")->Width << " x " << gtk.OuterSize("hud")->Height;
    EXPECT_EQ(Layout(hud), R"("502 361 0")");
  });
}

TEST_F(MusicHudEndToEndTests, AToneMakesTheSpherePlayAndItRestsOnceTheToneStops) {
  RunWithHud([&](GtkShell& gtk, PageDriver& main, PageDriver& hud) {
    Switch(main, hud, true);
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{694, 421}; }));
    ASSERT_EQ(CanvasState(hud), R"("idle")");
    RecordSpectra(hud);
    {
      auto tone = Daemon.PlayTone("DravelNull", 0.5f);
      ASSERT_TRUE(tone.Started());
      ASSERT_TRUE(WaitUntil([&] { return CanvasState(hud) == R"("playing")"; })) << CanvasState(hud);
      // The bars have risen by now; the sphere is drawn in the room the HUD gained.
      std::this_thread::sleep_for(300ms);
      const auto shot = hud.Screenshot("hud-music-playing");
      EXPECT_GT(shot.Colours, 100u);
      hud.Run("window.__musicSeen.mark = window.__musicSeen.payloads.length");
    }  // The tone ends here.
    // The first frame after the first spectrum that is not playing shows the
    // sphere at rest. How many spectra still play after the tone is gone is
    // the audio server's latency (about five here, more under load), so it
    // is not bounded.
    ASSERT_TRUE(hud.PageShows("return window.__musicSeen.stateAfterSilence ?? null;", R"("idle")"))
        << hud.Page("return window.__musicSeen;");
    EXPECT_EQ(CanvasState(hud), R"("idle")");
    EXPECT_EQ(main.Page("return document.querySelector('.MusicSecretStatus')?.hidden ?? null;"), "true");

    // The program's close switches the capture off and joins its thread.
    ASSERT_TRUE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
    ASSERT_TRUE(gtk.RequestClose("main"));
    EXPECT_TRUE(WaitUntil([&] { return !gtk.PostToMain([] {}); }));
    EXPECT_FALSE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
  });
}

TEST_F(MusicHudEndToEndTests, WithReducedMotionTheSphereIsDrawnOnceAtRestWithoutSprites) {
  RunWithHud([&](GtkShell& gtk, PageDriver& main, PageDriver& hud) {
    PreferReducedMotion(hud);
    Switch(main, hud, true);
    ASSERT_TRUE(WaitUntil([&] { return *gtk.OuterSize("hud") == Size{694, 421}; }));
    ASSERT_TRUE(WaitUntil([&] { return CanvasState(hud) == R"("still")"; })) << CanvasState(hud);
    EXPECT_EQ(hud.Page("return document.querySelectorAll('.HudChaos img').length;"), "0");
    const auto shot = hud.Screenshot("hud-music-reduced-motion");
    EXPECT_GT(shot.Colours, 100u);
    // The one picture stays on screen after the HUD has widened around it:
    // the bars and rings, not the bare background behind the canvas.
    EXPECT_GT(hud.ColoursWithin("hud-music-reduced-motion", "#HudTotal .MusicCanvas"), 20u);
  });
}

// The same program with no PulseAudio server to reach: the server of the
// fixture is never started.
class MusicAudioErrorEndToEndTests : public MusicHudEndToEndTests {
 protected:
  void SetUp() override {}
};

TEST_F(MusicAudioErrorEndToEndTests, WithoutAnAudioServerTheMainWindowShowsTheAudioError) {
  RunWithHud([&](GtkShell&, PageDriver& main, PageDriver& hud) {
    Switch(main, hud, true);
    const std::string bar = "document.querySelector('.MusicSecretStatus')";
    ASSERT_TRUE(main.PageShows("return " + bar + "?.hidden ?? null;", "false"))
        << main.Page("return " + bar + "?.textContent ?? null;");
    const std::string text = main.Page("return " + bar + ".querySelector('.MusicSecretText').textContent;");
    EXPECT_TRUE(text.starts_with(R"("Windows audio unavailable; retrying: )")) << text;
    EXPECT_TRUE(text.ends_with(" (0x80004005)\"")) << text;
    EXPECT_EQ(main.Page("return " + bar + ".querySelector('button').textContent;"), R"("Turn off")");
    main.Screenshot("main-music-audio-error");
    EXPECT_GT(main.ColoursWithin("main-music-audio-error", ".MusicSecretStatus"), 2u);

    // Turning the visualizer off from the bar hides it and stops the capture.
    main.Click(".MusicSecretStatus button");
    EXPECT_TRUE(main.PageShows("return " + bar + ".hidden;", "true"));
    EXPECT_TRUE(hud.PageShows("return document.documentElement.classList.contains('MusicHud');", "false"));
    EXPECT_TRUE(WaitUntil([] { return !Platform::Testing::ThreadNamedExists("Dravel music vi"); }));
  });
}

}  // namespace
}  // namespace Desktop::Testing
