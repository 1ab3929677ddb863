// MusicCaptureTests: the switch and its events, and the capture loop on the
// scripted loopback with a fake clock: formats, packets, the payloads' timing
// and the reporting of failures. The loop runs on the test's own thread; the
// fake sleep moves the clock and asks for the stop at the script's end.

#include "Desktop/Source/Windows/MusicCapture.hpp"

#include "Desktop/Tests/Windows/SpectrumPayloads.hpp"
#include "Platform/Source/FakeAudioLoopback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace Desktop::MusicCapture {
namespace {

using namespace std::chrono_literals;
using Logic::MixFormat::AudioError;
using Logic::MixFormat::WaveFormat;
using Platform::FakeAudioLoopback::FakeAudioLoopback;
using Platform::FakeAudioLoopback::FloatPacket;
using Platform::FakeAudioLoopback::ScriptedPacket;
using Platform::FakeAudioLoopback::ScriptedRun;
using Platform::FakeAudioLoopback::SilentPacket;
using Testing::Decode;
using Testing::Emitted;
using Testing::Spectrum;

// BlockAlign is the size of one frame in bytes, four for each 32-bit float channel: 8 for stereo,
// 32 for eight channels. It must follow the channel count, or a test would change two properties
// of the format at once.
WaveFormat FloatFormat(uint16_t channels, uint32_t rate = 48000) {
  return WaveFormat{.FormatTag = Logic::MixFormat::kFormatIeeeFloat, .Channels = channels, .SamplesPerSecond = rate,
                    .BitsPerSample = 32, .BlockAlign = static_cast<uint16_t>(4 * channels)};
}

// A 1 kHz tone at 48,000 frames per second, the same on every channel.
std::vector<float> Tone(uint32_t frames, uint16_t channels, float amplitude = 0.3f) {
  // Samples are interleaved, so the channel loop is the inner one: 1,024 stereo frames give 2,048
  // floats, with both channels of a frame next to each other.
  std::vector<float> samples;
  for (uint32_t frame = 0; frame < frames; ++frame)
    for (uint16_t channel = 0; channel < channels; ++channel)
      samples.push_back(amplitude * std::sin(6.2831855f * 1000.0f * static_cast<float>(frame) / 48000.0f));
  return samples;
}

// Each batch is what one turn of the loop finds. The empty ones delay the tone, and its single
// packet of 1,024 frames is just enough to fill the spectrum ring, so one packet decides the whole
// analysis.
ScriptedRun ToneRun(size_t quiet_turns = 0) {
  ScriptedRun run{.Format = FloatFormat(2)};
  for (size_t turn = 0; turn < quiet_turns; ++turn) run.Batches.push_back({});
  run.Batches.push_back({FloatPacket(Tone(1024, 2), 2)});
  return run;
}

// Joins the loop to scripted audio and to a clock that moves only when the loop sleeps, so the
// times in the tests are exact. The callbacks made by Runtime() hold `this`: the harness must stay
// in place and outlive the runtime it hands out.
class CaptureHarness {
 public:
  FakeAudioLoopback Audio;
  std::shared_ptr<Platform::Runtime::FakeClock> Clock = std::make_shared<Platform::Runtime::FakeClock>();
  // Fake time after the start of Run() at which the stop is requested. Tests put it between two
  // expected events, such as 40 ms to admit the payload of 30 ms but not the one of 60 ms.
  std::chrono::milliseconds End = 1s;
  std::vector<Emitted> Events;
  // When set, opening the audio system itself fails. Failures of a single stream are scripted in
  // Audio.Opens instead, and the loop treats the two differently: it retries the second kind only.
  std::optional<AudioError> InitializationFailure;

  MusicRuntime Runtime() {
    MusicRuntime runtime;
    runtime.Emit = [this](std::string_view label, std::string_view event, std::string payload) {
      // The stamp is the fake time of the call, which lets tests compare payload times for
      // equality.
      Events.push_back({std::string(label), std::string(event), std::move(payload), Elapsed()});
    };
    runtime.OpenAudio = [this]() -> Logic::MixFormat::AudioResult<std::unique_ptr<Platform::AudioLoopback::AudioSystem>> {
      if (InitializationFailure) return Logic::Unexpected(*InitializationFailure);
      return Audio.MakeSystem();
    };
    runtime.Clock = Clock;
    // The stop is requested only here, so a loop that turned without sleeping would hang the test.
    // The clock advances before the comparison, so a sleep that lands exactly on End already asks
    // for the stop.
    runtime.Sleep = [this](std::chrono::milliseconds time) {
      Clock->Advance(time);
      if (Elapsed() >= End) stop_.request_stop();
    };
    return runtime;
  }

  // Returns when the loop does, so the events can be read afterwards without a lock. A requested
  // stop cannot be taken back: a harness that has reached End is spent, and each scenario needs
  // its own.
  void Run() {
    start_ = Clock->Now();
    RunMusicCapture(stop_.get_token(), Runtime());
  }

  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock->Now() - start_);
  }

  // The spectra sent to `label`, in order.
  std::vector<Spectrum> Spectra(std::string_view label = "hud") const {
    std::vector<Spectrum> spectra;
    // Both label and event must match, since the same spectrum goes to two windows. Decode also
    // fails the running test if a payload is not valid JSON or lacks its 32 bands.
    for (const Emitted& emitted : Events)
      if (emitted.Label == label && emitted.Event == kSpectrumEvent) spectra.push_back(Decode(emitted));
    return spectra;
  }

  // Reads the HUD's copies only, so a failure sent to both windows counts once.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const Spectrum& spectrum : Spectra())
      if (spectrum.Error) errors.push_back(*spectrum.Error);
    return errors;
  }

 private:
  std::stop_source stop_;
  // Members are initialized in the order of their declaration, so Clock has to stay above this
  // one. Run() sets the value anew.
  Platform::Runtime::SteadyTime start_ = Clock->Now();
};

const std::string kRetrying(kRetryingPrefix);

// ---- The switch ----

struct SwitchHarness {
  std::vector<Emitted> Events;
  bool RefuseThreads = false;
  // Counts the requests that were not refused, so a restart shows as a second one.
  size_t Started = 0;

  MusicRuntime Runtime() {
    MusicRuntime runtime;
    runtime.Emit = [this](std::string_view label, std::string_view event, std::string payload) {
      Events.push_back({std::string(label), std::string(event), std::move(payload)});
    };
    // The capture body passed in is ignored. A real thread that merely idles takes its place, so
    // the switch handles a true thread while no audio is touched.
    runtime.StartThread = [this](std::function<void(std::stop_token)>) -> std::optional<MusicThread> {
      if (RefuseThreads) return std::nullopt;
      ++Started;
      // The idle thread leaves only through its stop token, so a switch that waited for it without
      // asking for the stop would hang here.
      auto running = Platform::Threads::OwnedThread::Start("test music", 256 * 1024, [](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
      }, "MusicCapture");
      if (!running) return std::nullopt;
      return MusicThread{std::move(*running)};
    };
    return runtime;
  }

  // Also checks that everything the switch sent went to the HUD, whatever the event; only the
  // visualizer payloads are returned.
  std::vector<std::string> Visualizer() const {
    std::vector<std::string> sent;
    for (const Emitted& emitted : Events) {
      EXPECT_EQ(emitted.Label, "hud");
      if (emitted.Event == kVisualizerEvent) sent.push_back(emitted.Payload);
    }
    return sent;
  }
};

TEST(MusicCaptureTests, SwitchingTellsTheHudTwiceAndPresentsItAgain) {
  SwitchHarness harness;
  MusicOwner owner(harness.Runtime());
  const Tracking::Config::WindowPreferences applied{.HudEnabled = true};
  std::vector<Tracking::Config::WindowPreferences> presented;
  auto present = [&presented](const Tracking::Config::WindowPreferences& preferences) {
    presented.push_back(preferences);
  };

  // The first "true" comes from SetMusicCapture and the second from ReapplyHudForMusic, which also
  // presents the applied preferences once.
  ASSERT_TRUE(SetMusicCapture(owner, true));
  ReapplyHudForMusic(owner.Runtime.Emit, true, applied, present);
  EXPECT_EQ(harness.Visualizer(), (std::vector<std::string>{"true", "true"}));
  EXPECT_TRUE(owner.Enabled.load());
  EXPECT_TRUE(owner.Capture.Lock()->Value().has_value());
  EXPECT_EQ(presented.size(), 1u);

  // Switching on again restarts the thread.
  ASSERT_TRUE(SetMusicCapture(owner, true));
  EXPECT_EQ(harness.Started, 2u);

  // Without this the two "true" payloads from above would still stand in front of the "false"
  // ones.
  harness.Events.clear();
  ASSERT_TRUE(SetMusicCapture(owner, false));
  ReapplyHudForMusic(owner.Runtime.Emit, false, std::nullopt, present);
  EXPECT_EQ(harness.Visualizer(), (std::vector<std::string>{"false", "false"}));
  EXPECT_FALSE(owner.Enabled.load());
  EXPECT_FALSE(owner.Capture.Lock()->Value().has_value());
  EXPECT_EQ(presented.size(), 1u);  // Nothing applied yet: no presentation.
}

TEST(MusicCaptureTests, AThreadThatCannotStartLeavesTheWish) {
  SwitchHarness harness;
  harness.RefuseThreads = true;
  MusicOwner owner(harness.Runtime());
  const auto switched = SetMusicCapture(owner, true);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), (Logic::CommandError{"MusicCapture", "Could not start music capture."}));
  // The wish and the thread are separate state: the switch reads as on although the owner holds no
  // thread and the caller got an error.
  EXPECT_EQ(ReadMusicVisualizer("main", owner), true);
  EXPECT_FALSE(owner.Capture.Lock()->Value().has_value());
  // A failed switch sends nothing by itself; the error reaches the windows through
  // EmitMusicSpectrumError.
  EXPECT_TRUE(harness.Events.empty());

  // The next switch tries again.
  harness.RefuseThreads = false;
  ASSERT_TRUE(SetMusicCapture(owner, true));
  // One, not two: the refused request returned before it was counted.
  EXPECT_EQ(harness.Started, 1u);
}

TEST(MusicCaptureTests, APoisonedLockChangesNothing) {
  SwitchHarness harness;
  MusicOwner owner(harness.Runtime());
  try {
    // The guard has to be alive when the exception is thrown, because unwinding through it is what
    // poisons the lock.
    auto locked = owner.Capture.Lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const auto switched = SetMusicCapture(owner, true);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), (Logic::CommandError{"MusicCapture", "Music capture unavailable."}));
  // Here the wish is not kept, unlike after a refused thread: with the lock unusable, the switch
  // stays as it was.
  EXPECT_FALSE(owner.Enabled.load());
  EXPECT_TRUE(harness.Events.empty());
}

TEST(MusicCaptureTests, SwitchingOffWithoutAThreadStoresAndTells) {
  SwitchHarness harness;
  MusicOwner owner(harness.Runtime());
  ASSERT_TRUE(SetMusicCapture(owner, false));
  EXPECT_FALSE(owner.Enabled.load());
  // One "false" only, as the second one comes from ReapplyHudForMusic, which is not called here.
  EXPECT_EQ(harness.Visualizer(), (std::vector<std::string>{"false"}));
}

TEST(MusicCaptureTests, SwitchErrorsGoToMainThenHud) {
  std::vector<Emitted> events;
  EventSink emit = [&events](std::string_view label, std::string_view event, std::string payload) {
    events.push_back({std::string(label), std::string(event), std::move(payload)});
  };
  EmitMusicSpectrumError(emit, "Could not start music capture.");
  ASSERT_EQ(events.size(), 2u);
  // The order is the reverse of the capture loop's, which sends to the HUD first.
  EXPECT_EQ(events[0].Label, "main");
  EXPECT_EQ(events[1].Label, "hud");
  // The payload keeps its full shape in an error: 16 + 16 zero bands, not playing, and the message
  // without a retrying prefix.
  EXPECT_EQ(events[0].Payload, std::string(R"({"Bands":[)") + "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                               "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0" + R"(],"Playing":false,"Error":"Could not start music capture."})");
}

TEST(MusicCaptureTests, NoOtherWindowMayRead) {
  MusicOwner owner;
  // Switched on, so that a refusal cannot be mistaken for the default value. Reading needs no
  // runtime, hence the plain owner.
  owner.Enabled = true;
  for (const char* label : {"report", "companion", ""}) {
    const auto refused = ReadMusicVisualizer(label, owner);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Logic::CommandError{"CommandRejected", "Music visualizer access rejected."}));
  }
}

// ---- The capture loop ----

TEST(MusicCaptureTests, TheFirstPayloadComesAfter30MillisecondsAndIsSilentUntilAPacket) {
  CaptureHarness harness;
  harness.End = 400ms;
  // Eight empty turns put the tone after the payload of 60 ms and before the one of 90 ms.
  harness.Audio.Opens.push_back(ToneRun(/*quiet_turns=*/8));
  harness.Run();
  const auto spectra = harness.Spectra();
  // Guards the indexes below and gives the check of the 30 ms spacing enough payloads to mean
  // something.
  ASSERT_GE(spectra.size(), 10u);
  EXPECT_EQ(spectra[0].At, 30ms);
  EXPECT_TRUE(spectra[0].Silent());
  EXPECT_TRUE(spectra[1].Silent());  // 60 ms: the tone comes in the ninth turn.
  EXPECT_TRUE(spectra[2].Playing);   // 90 ms.
  for (size_t i = 1; i < spectra.size(); ++i) EXPECT_EQ(spectra[i].At - spectra[i - 1].At, 30ms);
  // Every payload goes to the HUD, then to the main window.
  EXPECT_EQ(harness.Spectra("main").size(), spectra.size());
  EXPECT_EQ(harness.Events[0].Label, "hud");
  EXPECT_EQ(harness.Events[1].Label, "main");
}

TEST(MusicCaptureTests, After100MillisecondsWithoutPacketsEveryPayloadIsSilent) {
  CaptureHarness harness;
  harness.End = 500ms;
  harness.Audio.Opens.push_back(ToneRun());  // The tone is the packet of the first turn (t = 0).
  harness.Run();
  for (const Spectrum& spectrum : harness.Spectra()) {
    // The packet arrives at 0 ms, so the payloads of 30, 60 and 90 ms lie within the limit of 100
    // ms and the one of 120 ms is the first beyond it.
    if (spectrum.At <= 90ms) {
      EXPECT_TRUE(spectrum.Playing) << spectrum.At.count();
      EXPECT_EQ(std::max_element(spectrum.Bands.begin(), spectrum.Bands.end()) - spectrum.Bands.begin(), 17);
    } else {
      EXPECT_TRUE(spectrum.Silent()) << spectrum.At.count();
    }
  }
  // Payloads every 30 ms up to 480 ms make 16. The lower bound keeps the loop above from passing
  // on an empty list.
  EXPECT_GE(harness.Spectra().size(), 15u);
}

TEST(MusicCaptureTests, SilentPacketsPushZerosAndStillCountAsPackets) {
  CaptureHarness keep_alive;
  keep_alive.End = 400ms;
  ScriptedRun run = ToneRun();
  // One silent frame a turn: the tone stays in the ring and the packets keep coming.
  for (int turn = 0; turn < 60; ++turn) run.Batches.push_back({SilentPacket(1)});
  keep_alive.Audio.Opens.push_back(std::move(run));
  keep_alive.Run();
  // At most 60 zeros enter the ring, which leaves at least 964 of the 1,024 tone samples. Were
  // silent packets not counted as packets, the payloads after 100 ms would fall silent.
  for (const Spectrum& spectrum : keep_alive.Spectra()) EXPECT_TRUE(spectrum.Playing) << spectrum.At.count();

  CaptureHarness wipe;
  wipe.End = 100ms;
  ScriptedRun wiped = ToneRun();
  ScriptedPacket hole = SilentPacket(1024);
  // With the silent flag removed, the null pointer alone has to mark the packet as silence.
  hole.Flags = 0;
  hole.Null = true;  // A null data pointer is silence too.
  wiped.Batches.push_back({std::move(hole)});
  wipe.Audio.Opens.push_back(std::move(wiped));
  wipe.Run();
  const auto spectra = wipe.Spectra();
  ASSERT_FALSE(spectra.empty());
  EXPECT_TRUE(spectra[0].Silent());  // 30 ms: the ring holds 1,024 zeros.
  // The packet without data is released like the other one.
  EXPECT_EQ(wipe.Audio.Record.Released, 2u);
}

TEST(MusicCaptureTests, ADiscontinuityClearsTheRingBeforeItsFrames) {
  CaptureHarness harness;
  harness.End = 100ms;
  ScriptedRun run = ToneRun();
  // One frame is too little to push the tone out: without the clearing, 1,023 of its samples would
  // remain and the bands would light up.
  run.Batches.push_back({FloatPacket(Tone(1, 2), 2, Platform::AudioLoopback::kPacketDiscontinuity)});
  harness.Audio.Opens.push_back(std::move(run));
  harness.Run();
  const auto spectra = harness.Spectra();
  ASSERT_FALSE(spectra.empty());
  // A single sample at the window's far edge is far below -95 dB.
  EXPECT_TRUE(std::all_of(spectra[0].Bands.begin(), spectra[0].Bands.end(), [](double band) { return band == 0.0; }));
  // A recent packet is not enough for Playing; the bands must show a signal too.
  EXPECT_FALSE(spectra[0].Playing);
}

TEST(MusicCaptureTests, EveryChannelCountsTowardTheFrame) {
  struct Case {
    WaveFormat Format;
    ScriptedPacket Packet;
    bool Playing;
  };
  // Eight float channels: the tone on four and its negation on four cancel out.
  std::vector<float> cancelling;
  // Even channels carry the sample and odd ones its negation, so a frame adds up to 0. Reading
  // only the first channel would show the full tone.
  for (float sample : Tone(1024, 1))
    for (int channel = 0; channel < 8; ++channel) cancelling.push_back(channel % 2 == 0 ? sample : -sample);
  // An extensible format with a 21-byte extension is 16-bit integer PCM.
  std::vector<std::byte> integers;
  for (float sample : Tone(1024, 1)) {
    // The tone's peak of 0.3 becomes 9830, or 0x2666, stored low byte first as 0x66, 0x26 and
    // repeated for the second channel.
    const auto value = static_cast<int16_t>(sample * 32767.0f);
    for (int channel = 0; channel < 2; ++channel) {
      integers.push_back(static_cast<std::byte>(value & 0xFF));
      integers.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
    }
  }
  // Sub names floats, but the extension is one byte short of the 22 that an extensible format
  // needs, so Sub must not be believed. Reading these 16-bit samples as floats would fail the
  // case.
  const WaveFormat extensible{.FormatTag = Logic::MixFormat::kFormatExtensible, .Channels = 2,
                              .SamplesPerSecond = 48000, .BitsPerSample = 16, .BlockAlign = 4, .ExtraSize = 21,
                              .Sub = Logic::MixFormat::SubFormat::IeeeFloat};
  const Case cases[] = {
      {FloatFormat(8), FloatPacket(Tone(1024, 8), 8), true},
      {FloatFormat(8), FloatPacket(cancelling, 8), false},
      {extensible, ScriptedPacket{.Data = integers, .Frames = 1024}, true},
  };
  for (const Case& c : cases) {
    CaptureHarness harness;
    harness.End = 40ms;
    harness.Audio.Opens.push_back(ScriptedRun{.Format = c.Format, .Batches = {{c.Packet}}});
    harness.Run();
    const auto spectra = harness.Spectra();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].Playing, c.Playing) << c.Format.Channels;
    EXPECT_FALSE(spectra[0].Error);
  }
}

TEST(MusicCaptureTests, UnreadableFormatsAreReportedOnceAndRetried) {
  WaveFormat three_byte_float = FloatFormat(2);
  three_byte_float.BitsPerSample = 24;
  // Three bytes for each of two channels: the frame size agrees with the sample size, so the
  // format is refused for its 24-bit floats alone.
  three_byte_float.BlockAlign = 6;
  for (const WaveFormat& format : {FloatFormat(40), three_byte_float}) {
    CaptureHarness harness;
    harness.End = 2500ms;
    for (int open = 0; open < 3; ++open) harness.Audio.Opens.push_back(ScriptedRun{.Format = format});
    harness.Run();
    EXPECT_EQ(harness.Errors(),
              (std::vector<std::string>{kRetrying + "Unsupported Windows audio mix format. (0x80004005)"}));
    // Retries come a second apart, and the end at 2.5 seconds falls before a fourth. The same
    // message each time yields a single error.
    EXPECT_EQ(harness.Audio.Record.Opens, 3u);  // At 0, 1 and 2 seconds.
    // A stream opened only to find its format unreadable is let go before the next attempt.
    EXPECT_EQ(harness.Audio.Record.StreamsAlive, 0u);
    for (const Spectrum& spectrum : harness.Spectra()) EXPECT_TRUE(spectrum.Silent());
  }
}

TEST(MusicCaptureTests, EachDistinctFailureIsReportedOnceAndAgainAfterACleanEnd) {
  CaptureHarness harness;
  harness.End = 5500ms;
  const AudioError refused{Logic::MixFormat::kFailCode, "Connection refused"};
  const AudioError missing{Logic::MixFormat::kFailCode, "No such entity"};
  harness.Audio.Opens = {Logic::Unexpected(refused), Logic::Unexpected(refused), Logic::Unexpected(missing)};
  // A run that ends cleanly when the default device changes after a second.
  harness.Audio.Opens.push_back(ScriptedRun{.DeviceId = "fake-sink", .Format = FloatFormat(2)});
  // The run was opened on "fake-sink", so this answer at its first check ends it. That clean end
  // forgets the last reported failure, which is why "No such entity" is reported again at 4
  // seconds; its repeat at 5 seconds is not.
  harness.Audio.DeviceReads = {std::string("other-sink")};
  harness.Audio.Opens.push_back(Logic::Unexpected(missing));
  harness.Audio.Opens.push_back(Logic::Unexpected(missing));
  harness.Run();
  EXPECT_EQ(harness.Errors(), (std::vector<std::string>{kRetrying + "Connection refused (0x80004005)",
                                                        kRetrying + "No such entity (0x80004005)",
                                                        kRetrying + "No such entity (0x80004005)"}));
  EXPECT_EQ(harness.Audio.Record.Opens, 6u);  // At 0, 1, 2, 3 (the run), 4 (at once) and 5 seconds.
}

TEST(MusicCaptureTests, ANewDefaultDeviceRestartsCaptureWithoutAnError) {
  CaptureHarness harness;
  harness.End = 2500ms;
  harness.Audio.DefaultDevice = "first-sink";
  harness.Audio.Opens.push_back(ScriptedRun{.DeviceId = "first-sink", .Format = FloatFormat(2)});
  // The first answer matches the running device and changes nothing; the second ends the run at 2
  // seconds, and the end at 2.5 seconds leaves no time for a third check.
  harness.Audio.DeviceReads = {std::string("first-sink"), std::string("second-sink")};
  harness.Audio.Opens.push_back(ScriptedRun{.DeviceId = "second-sink", .Format = FloatFormat(2)});
  harness.Run();
  EXPECT_EQ(harness.Audio.Record.Opens, 2u);
  EXPECT_TRUE(harness.Errors().empty());
  // The check runs once a second: the new device shows at the second check.
  EXPECT_EQ(harness.Audio.Record.DeviceReads, 2u);
}

TEST(MusicCaptureTests, ALostServerEndsTheRunWithoutAnError) {
  CaptureHarness harness;
  harness.End = 200ms;
  ScriptedRun run = ToneRun();
  // ConnectionLost makes this failure a quiet end, so its own message must not appear among the
  // errors.
  run.Ending = AudioError{Logic::MixFormat::kFailCode, "Connection terminated", /*ConnectionLost=*/true};
  harness.Audio.Opens.push_back(std::move(run));
  harness.Audio.Opens.push_back(Logic::Unexpected(AudioError{Logic::MixFormat::kFailCode, "Connection refused"}));
  harness.Run();
  // The refusal can show up within 200 ms only because the loop opens again without the one-second
  // wait that follows a failed attempt.
  EXPECT_EQ(harness.Errors(), (std::vector<std::string>{kRetrying + "Connection refused (0x80004005)"}));
}

TEST(MusicCaptureTests, AFailedInitializationEndsTheThread) {
  CaptureHarness harness;
  harness.InitializationFailure = AudioError{Logic::MixFormat::kFailCode, "Out of memory"};
  harness.Run();
  const auto spectra = harness.Spectra();
  ASSERT_EQ(spectra.size(), 1u);
  // This failure has its own prefix, since no retry follows it.
  EXPECT_EQ(spectra[0].Error, std::string(kInitializationPrefix) + "Out of memory (0x80004005)");
  EXPECT_TRUE(spectra[0].Silent());
  EXPECT_EQ(harness.Spectra("main").size(), 1u);
  // The clock never moved: the loop returned by itself without a sleep, and no stop was requested.
  EXPECT_EQ(harness.Elapsed(), 0ms);
}

}  // namespace
}  // namespace Desktop::MusicCapture
