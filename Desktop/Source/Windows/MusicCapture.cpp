// MusicCapture: the switch, the reading, and the audio thread's capture loop.

#include "Desktop/Source/Windows/MusicCapture.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/JsonQuote.hpp"

#include <charconv>
#include <utility>

namespace Desktop::MusicCapture {

namespace {

using Logic::MixFormat::AudioError;
using Logic::MixFormat::AudioResult;
using Platform::AudioLoopback::AudioSystem;
using Platform::AudioLoopback::LoopbackStream;
using Platform::AudioLoopback::Packet;
using namespace std::chrono_literals;

constexpr std::string_view kHudWindow = "hud";
constexpr std::string_view kMainWindow = "main";
// The loop tests this once per 10 ms turn, so a spectrum goes out on the first turn at or past 30
// ms, not on an exact beat.
constexpr auto kSpectrumInterval = 30ms;
constexpr auto kDeviceCheckInterval = 1s;
// More than this since the last packet, and nothing is playing.
constexpr auto kPacketSilence = std::chrono::nanoseconds(99'999'999);
constexpr auto kTurn = 10ms;
constexpr auto kRetryStep = 20ms;
// 50 steps of 20 ms make the one-second pause before a retry. It is cut up so that a stop request
// waits for one step at most, not for the whole second.
constexpr int kRetrySteps = 50;
constexpr float kPlayingLevel = 0.01f;

SpectrumPayload ErrorPayload(std::string text) { return SpectrumPayload{.Error = std::move(text)}; }

// How a capture run ended: without an error (a stop, a new default device,
// a lost server), or with the audio system's failure.
using RunEnd = AudioResult<void>;

// A lost connection counts as a clean end: RunMusicCapture then starts the next run at once, with
// no error payload and no pause. Other errors are passed on and reported.
RunEnd EndedUnlessLost(AudioError error) {
  if (error.ConnectionLost) return {};
  return Logic::Unexpected(std::move(error));
}

void PushPacket(MusicSpectrum::SpectrumRing& ring, const Logic::MixFormat::ReadableFormat& format,
                uint16_t block_align, const Packet& packet) {
  // After a gap the old samples no longer join up with the new ones, so the ring is emptied before
  // the packet's first frame goes in.
  if ((packet.Flags & Platform::AudioLoopback::kPacketDiscontinuity) != 0) MusicSpectrum::ClearSpectrumRing(ring);
  // A packet without data is taken as silence, so no address is computed from a null pointer. Its
  // frames are still pushed as zeros, which moves older sound out of the ring.
  const bool silent = (packet.Flags & Platform::AudioLoopback::kPacketSilent) != 0 || packet.Data == nullptr;
  for (uint32_t frame = 0; frame < packet.Frames; ++frame) {
    // The offset is computed as size_t because frame times block_align would otherwise be a 32-bit
    // product.
    const float sample = silent ? 0.0f : Logic::MixFormat::MixFrame(format, packet.Data + size_t{frame} * block_align);
    MusicSpectrum::PushSpectrumSample(ring, sample);
  }
}

// The spectrum of this turn: zeros once no packet came for 100 ms.
SpectrumPayload TurnSpectrum(const MusicSpectrum::SpectrumRing& ring, uint32_t frame_rate, bool packets_stopped) {
  SpectrumPayload payload;
  // The ring keeps its last samples when packets stop coming. Analysing it again would freeze the
  // bands at the last sound, so the payload stays at zeros with Playing false.
  if (packets_stopped) return payload;
  payload.Bands = MusicSpectrum::AnalyzeSpectrum(ring, frame_rate);
  for (float band : payload.Bands)
    if (band > kPlayingLevel) payload.Playing = true;
  return payload;
}

// One capture run on the default device, until it ends.
RunEnd CaptureRun(const std::stop_token& stop, AudioSystem& system, const MusicRuntime& runtime) {
  auto opened = system.OpenDefaultLoopback(stop);
  if (!opened) return Logic::Unexpected(std::move(opened).error());
  const std::unique_ptr<LoopbackStream> stream = std::move(*opened);
  // The format is checked once and holds for the whole run. A new default device may have another
  // format, which is why a device change ends the run instead of swapping the stream.
  const auto format = Logic::MixFormat::CheckMixFormat(stream->Format());
  if (!format) return Logic::Unexpected(format.error());
  const uint16_t block_align = stream->Format().BlockAlign;
  MusicSpectrum::SpectrumRing ring;
  const Platform::Runtime::Clock& clock = *runtime.Clock;
  auto last_spectrum = clock.Now();
  auto last_check = last_spectrum;
  auto last_packet = last_spectrum - 1s;  // Zeros until the first packet.
  for (;;) {
    if (stop.stop_requested()) return {};
    // Takes every packet that is waiting before the spectrum is made. The stop is tested for each
    // packet too, so a steady supply of them cannot hold up the join in SetMusicCapture.
    while (!stop.stop_requested()) {
      auto packet = stream->NextPacket();
      if (!packet) return EndedUnlessLost(std::move(packet).error());
      if (!*packet) break;
      PushPacket(ring, *format, block_align, **packet);
      // Released only after PushPacket has reduced the frames to samples, because packet.Data
      // points at the stream's own memory.
      stream->ReleasePacket();
      last_packet = clock.Now();
    }
    const auto now = clock.Now();
    if (now - last_spectrum >= kSpectrumInterval) {
      EmitMusicSpectrum(runtime.Emit, TurnSpectrum(ring, format->FrameRate, now - last_packet > kPacketSilence));
      last_spectrum = now;
    }
    if (now - last_check >= kDeviceCheckInterval) {
      auto device = system.ReadDefaultDeviceId();
      if (!device) return EndedUnlessLost(std::move(device).error());
      if (*device != stream->DeviceId()) return {};  // Capture follows the new default at once.
      // The clock is read again, so the time the device query took does not count towards the next
      // second.
      last_check = clock.Now();
    }
    runtime.Sleep(kTurn);
  }
}

}  // namespace

std::string SpectrumPayloadJson(const SpectrumPayload& payload) {
  std::string json = R"({"Bands":[)";
  for (size_t band = 0; band < payload.Bands.size(); ++band) {
    if (band > 0) json += ',';
    // The shortest form of a float takes far fewer than 32 characters, so the conversion cannot
    // run out of room and its error code needs no test.
    char number[32];
    // The shortest text that reads back as the single-precision value.
    const auto written = std::to_chars(number, number + sizeof number, payload.Bands[band]);
    json.append(number, written.ptr);
  }
  json += R"(],"Playing":)";
  json += payload.Playing ? "true" : "false";
  json += R"(,"Error":)";
  json += payload.Error ? Logic::JsonQuote::QuoteJsonString(*payload.Error) : std::string("null");
  json += '}';
  return json;
}

void EmitMusicSpectrum(const EventSink& emit, const SpectrumPayload& payload) {
  std::string json = SpectrumPayloadJson(payload);
  emit(kHudWindow, kSpectrumEvent, json);
  emit(kMainWindow, kSpectrumEvent, std::move(json));
}

void EmitMusicSpectrumError(const EventSink& emit, std::string_view message) {
  std::string json = SpectrumPayloadJson(ErrorPayload(std::string(message)));
  emit(kMainWindow, kSpectrumEvent, json);
  emit(kHudWindow, kSpectrumEvent, std::move(json));
}

void RunMusicCapture(std::stop_token stop, const MusicRuntime& runtime) {
  // Opened once and shared by all runs of this thread. If it fails, the thread ends after one
  // error payload and does not retry; Enabled keeps its value, and the next switch joins the
  // finished thread.
  auto system = runtime.OpenAudio();
  if (!system) {
    const std::string text = std::string(kInitializationPrefix) + Logic::MixFormat::AudioErrorText(system.error());
    EmitMusicSpectrum(runtime.Emit, ErrorPayload(text));
    return;
  }
  // The error text sent last. The same failure repeated each second is sent once; a different text
  // is sent at once.
  std::optional<std::string> reported;
  while (!stop.stop_requested()) {
    auto ended = CaptureRun(stop, **system, runtime);
    if (ended) {
      reported.reset();  // A failure after a clean end is news again.
      continue;
    }
    // A run that failed while the thread was being stopped is not reported.
    if (stop.stop_requested()) return;
    std::string text = std::string(kRetryingPrefix) + Logic::MixFormat::AudioErrorText(ended.error());
    if (!reported || *reported != text) {
      EmitMusicSpectrum(runtime.Emit, ErrorPayload(text));
      reported = std::move(text);
    }
    for (int step = 0; step < kRetrySteps; ++step) {
      if (stop.stop_requested()) return;
      runtime.Sleep(kRetryStep);
    }
  }
}

std::optional<MusicThread> MusicRuntime::StartAudioThread(std::function<void(std::stop_token)> body) {
  auto started = Platform::Threads::OwnedThread::Start(kAudioThreadName, kAudioThreadStackBytes, std::move(body),
                                                       ErrorCodes::kMusicCapture);
  if (!started) return std::nullopt;
  return MusicThread{std::move(*started)};
}

Logic::Expected<void> SetMusicCapture(MusicOwner& owner, bool enabled) {
  // Held through the stop, the join and the start, so two switches run one after the other and two
  // capture threads never overlap. The join cannot deadlock, as the audio thread does not take
  // this lock.
  auto locked = owner.Capture.Lock();
  if (!locked) return Logic::Fail(ErrorCodes::kMusicCapture, kMusicCaptureUnavailable);
  // Taken out before the join, so Capture is already empty if the start below fails.
  std::optional<MusicThread> running = std::exchange(locked->Value(), std::nullopt);
  if (running) {
    running->Handle.RequestStop();
    running->Handle.Join();
  }
  owner.Enabled.store(enabled);
  if (!enabled) {
    owner.Runtime.Emit(kHudWindow, kVisualizerEvent, "false");
    return {};
  }
  // The thread gets its own copy of the runtime, whose shared pointer keeps the clock alive, and
  // holds no reference to the owner.
  auto started = owner.Runtime.StartThread([runtime = owner.Runtime](std::stop_token stop) {
    RunMusicCapture(stop, runtime);
  });
  if (!started) return Logic::Fail(ErrorCodes::kMusicCapture, kCouldNotStart);
  locked->Value() = std::move(*started);
  owner.Runtime.Emit(kHudWindow, kVisualizerEvent, "true");
  return {};
}

Logic::Expected<void> CheckMusicSwitchCaller(std::string_view window_label) {
  if (window_label != kMainWindow) return Logic::Fail(ErrorCodes::kCommandRejected, kMusicAccessRejected);
  return {};
}

Logic::Expected<bool> ReadMusicVisualizer(std::string_view window_label, const MusicOwner& owner) {
  if (window_label != kHudWindow && window_label != kMainWindow)
    return Logic::Fail(ErrorCodes::kCommandRejected, kMusicAccessRejected);
  return owner.Enabled.load();
}

void ReapplyHudForMusic(const EventSink& emit, bool enabled,
                        const std::optional<Tracking::Config::WindowPreferences>& applied,
                        const std::function<void(const Tracking::Config::WindowPreferences&)>& present_hud) {
  emit(kHudWindow, kVisualizerEvent, enabled ? "true" : "false");
  // Skipped when no preferences have been applied yet or when the caller passed an empty function.
  if (applied && present_hud) present_hud(*applied);
}

}  // namespace Desktop::MusicCapture
