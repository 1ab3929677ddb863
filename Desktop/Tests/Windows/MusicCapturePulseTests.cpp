// MusicCapturePulseTests: the switched-on capture against a real PulseAudio
// server of the test's own (Platform/Tests/PulseDaemon.hpp): no server,
// silence, a tone, a new default sink, a killed and restarted server. Each
// test waits on real time, within limits well above what it expects.

#include "Desktop/Source/Windows/MusicCapture.hpp"

#include "Desktop/Tests/Windows/SpectrumPayloads.hpp"
#include "Platform/Tests/PulseDaemon.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/ThreadNames.hpp"
#include "Platform/Source/Threads.hpp"

#include <gtest/gtest.h>

namespace Desktop::MusicCapture {
namespace {

using namespace std::chrono_literals;
using Testing::EventRecorder;
using Testing::Spectrum;

const std::string kRetrying(kRetryingPrefix);

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PulseCapture : public ::testing::Test {
 protected:
  void SwitchOn() { ASSERT_TRUE(SetMusicCapture(Owner, true)); }

  Platform::TestFolder::TestFolder Folder;
  Platform::Testing::PulseDaemon Daemon{Folder.Path()};
  EventRecorder Recorder;
  MusicOwner Owner{MusicRuntime{.Emit = Recorder.Sink()}};  // Last: its thread ends first.
};

TEST(MusicCaptureThread, IsNamedAndHasA2MiBStack) {
  std::string name;
  size_t stack = 0;
  {
    auto thread = MusicRuntime::StartAudioThread([&](std::stop_token) {
      name = Platform::Threads::CurrentThreadName();
      stack = Platform::Threads::CurrentThreadStackBytes();
    });
    ASSERT_TRUE(thread);
  }  // Joined here.
  EXPECT_EQ(name, "Dravel music vi");
  EXPECT_EQ(stack, 2u * 1024 * 1024);
}

TEST_F(PulseCapture, SwitchingOffLeavesNoAudioThread) {
  ASSERT_TRUE(Daemon.Start());
  SwitchOn();
  EXPECT_TRUE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return spectra.size() >= 3; }, 5s));
  ASSERT_TRUE(SetMusicCapture(Owner, false));
  EXPECT_FALSE(Platform::Testing::ThreadNamedExists("Dravel music vi"));
  // Nothing comes after the switch-off.
  const size_t sent = Recorder.Spectra().size();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Recorder.Spectra().size(), sent);
}

TEST_F(PulseCapture, WithoutAServerOneErrorIsReported) {
  SwitchOn();
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return !spectra.empty(); }, 3s));
  // Two more retries happen meanwhile; they meet the same failure.
  std::this_thread::sleep_for(2200ms);
  const std::vector<Spectrum> spectra = Recorder.Spectra();
  ASSERT_EQ(spectra.size(), 1u);
  EXPECT_TRUE(spectra[0].Silent());
  ASSERT_TRUE(spectra[0].Error);
  EXPECT_TRUE(spectra[0].Error->starts_with(kRetrying)) << *spectra[0].Error;
  EXPECT_TRUE(EndsWith(*spectra[0].Error, " (0x80004005)")) << *spectra[0].Error;
  EXPECT_LT(spectra[0].At, 3s);
}

TEST_F(PulseCapture, SilenceGivesZerosAbout30MillisecondsApart) {
  ASSERT_TRUE(Daemon.Start());
  SwitchOn();
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return spectra.size() >= 20; }, 5s));
  const std::vector<Spectrum> spectra = Recorder.Spectra();
  for (const Spectrum& spectrum : spectra) {
    EXPECT_TRUE(spectrum.Silent());
    EXPECT_FALSE(spectrum.Error) << *spectrum.Error;
  }
  const auto span = spectra.back().At - spectra.front().At;
  const auto interval = span / static_cast<int>(spectra.size() - 1);
  EXPECT_GE(interval, 30ms);
  EXPECT_LT(interval, 60ms);
}

TEST_F(PulseCapture, AToneIsLoudestInItsBand) {
  ASSERT_TRUE(Daemon.Start());
  SwitchOn();
  auto tone = Daemon.PlayTone("DravelNull", 0.05f);
  ASSERT_TRUE(tone.Started());
  ASSERT_TRUE(Recorder.WaitFor(
      [](const auto& spectra) {
        size_t playing = 0;
        for (const Spectrum& spectrum : spectra) playing += spectrum.Playing ? 1 : 0;
        return playing >= 10;
      },
      10s));
  for (const Spectrum& spectrum : Recorder.Spectra()) {
    EXPECT_FALSE(spectrum.Error);
    // The ring is full of the tone once ten payloads played it.
    if (spectrum.Playing && spectrum.Bands[17] > 0.5) {
      EXPECT_EQ(spectrum.Loudest(), 17u);
    }
  }
  const std::vector<Spectrum> spectra = Recorder.Spectra();
  EXPECT_EQ(spectra.back().Loudest(), 17u);
}

TEST_F(PulseCapture, ANewDefaultSinkMovesCaptureWithoutAnError) {
  ASSERT_TRUE(Daemon.Start());
  ASSERT_TRUE(Daemon.Pactl({"load-module", "module-null-sink", "sink_name=DravelSecond", "rate=48000"}));
  auto tone = Daemon.PlayTone("DravelSecond", 0.05f);
  SwitchOn();
  // The tone plays on the sink that is not the default: nothing is heard.
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return spectra.size() >= 20; }, 5s));
  for (const Spectrum& spectrum : Recorder.Spectra()) EXPECT_TRUE(spectrum.Silent());
  const auto moved = std::chrono::steady_clock::now();
  ASSERT_TRUE(Daemon.Pactl({"set-default-sink", "DravelSecond"}));
  ASSERT_TRUE(Recorder.WaitFor(
      [](const auto& spectra) { return !spectra.empty() && spectra.back().Playing; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - moved, 2500ms);  // One device check a second, then the ring fills.
  EXPECT_TRUE(Recorder.Errors().empty());
}

TEST_F(PulseCapture, AKilledServerIsReportedOnceAndARestartResumes) {
  ASSERT_TRUE(Daemon.Start());
  SwitchOn();
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return spectra.size() >= 5; }, 5s));
  Daemon.Kill();
  ASSERT_TRUE(Recorder.WaitFor([this](const auto&) { return !Recorder.Errors().empty(); }, 3s));
  std::this_thread::sleep_for(2200ms);  // Two retries meet the same failure.
  ASSERT_EQ(Recorder.Errors().size(), 1u);
  EXPECT_TRUE(Recorder.Errors()[0].starts_with(kRetrying)) << Recorder.Errors()[0];

  Recorder.Clear();
  ASSERT_TRUE(Daemon.Start());
  ASSERT_TRUE(Recorder.WaitFor([](const auto& spectra) { return spectra.size() >= 5; }, 5s));
  for (const Spectrum& spectrum : Recorder.Spectra()) EXPECT_FALSE(spectrum.Error) << *spectrum.Error;
}

}  // namespace
}  // namespace Desktop::MusicCapture
