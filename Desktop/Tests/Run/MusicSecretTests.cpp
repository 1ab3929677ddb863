// MusicSecretTests: the main window's Ctrl+Alt+V in the real page on the
// scripted host: the first press loads the visualizer and switches it on,
// quick presses reach the host in order, spectrum errors and a failed
// switch show in the status bar, and its picture with an audio error.

#include "Desktop/Tests/Run/MainWindowHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

constexpr std::string_view kOn = R"({"enabled":true})";
constexpr std::string_view kOff = R"({"enabled":false})";

std::string Spectrum(std::string_view error_json) {
  std::string bands;
  for (int band = 0; band < 32; ++band) bands += band == 0 ? "0" : ",0";
  return R"({"Bands":[)" + bands + R"(],"Playing":false,"Error":)" + std::string(error_json) + "}";
}

class MusicSecretTests : public MainWindowHarness {
 protected:
  std::vector<std::string> Switches() {
    std::vector<std::string> sent;
    for (const Call& call : Calls("SetMusicVisualizer")) sent.push_back(call.Arguments);
    return sent;
  }
  bool Sent(std::vector<std::string> expected) {
    return WaitUntil([&] { return Switches() == expected; });
  }
  std::string Bar() {
    return Page("const bar = document.querySelector('.MusicSecretStatus'); return bar ? (bar.hidden ? 'hidden' : "
                "bar.querySelector('.MusicSecretText').textContent + '|' + "
                "bar.querySelector('.MusicSecretButton').textContent) : 'none';");
  }
};

TEST_F(MusicSecretTests, TheFirstPressLoadsTheVisualizerAndSwitchesItOn) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    Reply("SetMusicVisualizer", "null");
    EXPECT_EQ(Bar(), "\"none\"");
    Keys("ctrl+alt+v");
    ASSERT_TRUE(Sent({std::string(kOn)}));
    EXPECT_EQ(Bar(), "\"hidden\"");
    // Once loaded, the next press switches it off, and two quick ones on and off in that order.
    Keys("ctrl+alt+v");
    ASSERT_TRUE(Sent({std::string(kOn), std::string(kOff)}));
    Keys("ctrl+alt+v ctrl+alt+v");
    ASSERT_TRUE(Sent({std::string(kOn), std::string(kOff), std::string(kOn), std::string(kOff)}));
    // Shift, or a press typed into a field, does nothing.
    Keys("ctrl+alt+shift+v");
    Click("#HistoryTab");
    ASSERT_TRUE(PageShows("return document.getElementById('HistoryPanel').hidden;", "false"));
    Click("#HistorySearch");
    ASSERT_TRUE(PageShows("return document.activeElement?.id ?? '';", "\"HistorySearch\""));
    Keys("ctrl+alt+v");
    Advance(100);
    EXPECT_EQ(Switches().size(), 4u);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicSecretTests, ASpectrumErrorShowsInTheStatusBarWhileOn) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    Reply("SetMusicVisualizer", "null");
    Keys("ctrl+alt+v");
    ASSERT_TRUE(Sent({std::string(kOn)}));
    ASSERT_TRUE(Emit("music-spectrum", Spectrum(R"x("Windows audio unavailable; retrying: Connection refused (0x80004005)")x")));
    ASSERT_TRUE(PageShows("return document.querySelector('.MusicSecretStatus').hidden;", "false"));
    EXPECT_EQ(Bar(), "\"Windows audio unavailable; retrying: Connection refused (0x80004005)|Turn off\"");
    Advance(50);
    const Shot shot = Screenshot("MainWindowMusicAudioError");
    EXPECT_GT(shot.Colours, 1u);
    // No error (null) hides the bar again.
    ASSERT_TRUE(Emit("music-spectrum", Spectrum("null")));
    ASSERT_TRUE(PageShows("return document.querySelector('.MusicSecretStatus').hidden;", "true"));
    // "Turn off" switches the visualizer off.
    ASSERT_TRUE(Emit("music-spectrum", Spectrum(R"x("Audio initialization failed: x (0x80004005)")x")));
    ASSERT_TRUE(PageShows("return document.querySelector('.MusicSecretStatus').hidden;", "false"));
    Click(".MusicSecretButton");
    ASSERT_TRUE(Sent({std::string(kOn), std::string(kOff)}));
    EXPECT_EQ(Bar(), "\"hidden\"");
    // Off, spectra no longer reach the bar.
    ASSERT_TRUE(Emit("music-spectrum", Spectrum(R"("late")")));
    Advance(100);
    EXPECT_EQ(Bar(), "\"hidden\"");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MusicSecretTests, AFailedSwitchShowsDismiss) {
  const int code = RunPage([&](GtkShell&) {
    ASSERT_TRUE(OpenMain(Sample()));
    Refuse("SetMusicVisualizer", "WindowEffect", "The music capture switch did not complete.");
    Keys("ctrl+alt+v");
    // The failed switch on is followed by an attempt to switch off.
    ASSERT_TRUE(Sent({std::string(kOn), std::string(kOff)}));
    ASSERT_TRUE(PageShows("return document.querySelector('.MusicSecretStatus').hidden;", "false"));
    EXPECT_EQ(Bar(), "\"The music capture switch did not complete.|Dismiss\"");
    // Dismiss only hides the bar: the visualizer is off.
    Click(".MusicSecretButton");
    EXPECT_EQ(Bar(), "\"hidden\"");
    Advance(100);
    EXPECT_EQ(Switches().size(), 2u);
    // The next press tries again.
    Reply("SetMusicVisualizer", "null");
    Keys("ctrl+alt+v");
    ASSERT_TRUE(Sent({std::string(kOn), std::string(kOff), std::string(kOn)}));
    EXPECT_EQ(Bar(), "\"hidden\"");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
