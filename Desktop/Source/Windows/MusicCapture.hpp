#pragma once
// MusicCapture: `MusicOwner`, the music visualizer's switch, and the audio
// thread it runs: loopback capture of the default output, reduced to 32 band
// levels and sent to the HUD and main windows as "music-spectrum" about every
// 30 ms. `Enabled` records the wish; it is written under `Capture` and read
// without it. The owner stops and joins the thread at a switch-off and at its
// own end at the latest. Thread: any; the capture loop runs on the audio
// thread alone and never takes the owner's lock.

#include "Desktop/Source/Windows/MusicSpectrum.hpp"
#include "Logic/Source/Expected.hpp"
#include "Logic/Source/MixFormat.hpp"
#include "Platform/Source/AudioLoopback.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Threads.hpp"
#include "Tracking/Source/Pages/Config.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace Desktop::MusicCapture {

inline constexpr std::string_view kMusicAccessRejected = "Music visualizer access rejected.";
inline constexpr std::string_view kMusicCaptureUnavailable = "Music capture unavailable.";
inline constexpr std::string_view kCouldNotStart = "Could not start music capture.";
inline constexpr std::string_view kRetryingPrefix = "Windows audio unavailable; retrying: ";
inline constexpr std::string_view kInitializationPrefix = "Audio initialization failed: ";
inline constexpr std::string_view kSpectrumEvent = "music-spectrum";
inline constexpr std::string_view kVisualizerEvent = "music-visualizer";
inline constexpr std::string_view kAudioThreadName = "Dravel music visualizer";
inline constexpr size_t kAudioThreadStackBytes = 2 * 1024 * 1024;

// The payload of "music-spectrum". An error payload has 32 zeros and Playing false.
struct SpectrumPayload {
  MusicSpectrum::SpectrumBands Bands{};
  bool Playing = false;
  std::optional<std::string> Error;  // Written as null when none.
};
std::string SpectrumPayloadJson(const SpectrumPayload& payload);

// Sends an event to one window without waiting for it (posted to the main
// thread in order when called elsewhere); a failure is dropped.
using EventSink = std::function<void(std::string_view label, std::string_view event, std::string payload_json)>;

// The audio thread now running: its body ends when its stop token says so;
// dropping it asks for the stop and joins.
struct MusicThread {
  Platform::Threads::OwnedThread Handle;
};

// What the switch and the audio thread are given: the event sink, the audio
// system, time, and the way a thread is started (a test may refuse it).
struct MusicRuntime {
  EventSink Emit = [](std::string_view, std::string_view, std::string) {};
  std::function<Logic::MixFormat::AudioResult<std::unique_ptr<Platform::AudioLoopback::AudioSystem>>()> OpenAudio =
      Platform::AudioLoopback::OpenAudioSystem;
  std::shared_ptr<const Platform::Runtime::Clock> Clock = std::make_shared<Platform::Runtime::SystemClock>();
  std::function<void(std::chrono::milliseconds)> Sleep = [](std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
  };
  std::function<std::optional<MusicThread>(std::function<void(std::stop_token)>)> StartThread = StartAudioThread;

  // A named thread with a 2 MiB stack; none when it cannot be made.
  static std::optional<MusicThread> StartAudioThread(std::function<void(std::stop_token)> body);
};

class MusicOwner {
 public:
  MusicOwner() = default;
  explicit MusicOwner(MusicRuntime runtime) : Runtime(std::move(runtime)) {}

  const MusicRuntime Runtime;
  std::atomic<bool> Enabled = false;
  Platform::PoisonMutex::PoisonMutex<std::optional<MusicThread>> Capture;  // Last: joins first.
};

// Stops and joins the running thread, stores `enabled`, and when enabling
// starts a new audio thread; tells the HUD with "music-visualizer". Errors
// ("MusicCapture"): a poisoned lock changes nothing; a thread that cannot be
// started leaves Enabled set and nothing running. Blocking: run it on the
// blocking pool.
Logic::Expected<void> SetMusicCapture(MusicOwner& owner, bool enabled);

// The window rule of SetMusicVisualizer: only "main" may switch.
Logic::Expected<void> CheckMusicSwitchCaller(std::string_view window_label);

// The body of ReadMusicVisualizer: only "hud" and "main" may read; it never
// waits for the lock.
Logic::Expected<bool> ReadMusicVisualizer(std::string_view window_label, const MusicOwner& owner);

// The audio thread's body: opens the audio system, then captures runs one
// after another until `stop`; failures become one error payload per distinct
// text and a retry after a second.
void RunMusicCapture(std::stop_token stop, const MusicRuntime& runtime);

// "music-spectrum" to "hud", then "main".
void EmitMusicSpectrum(const EventSink& emit, const SpectrumPayload& payload);
// An error payload with `message` to "main", then "hud".
void EmitMusicSpectrumError(const EventSink& emit, std::string_view message);

// On the main thread, after a switch: "music-visualizer" to the HUD, then the
// HUD presented again with the preferences applied last (when there are
// some), since its size follows the visualizer.
void ReapplyHudForMusic(const EventSink& emit, bool enabled,
                        const std::optional<Tracking::Config::WindowPreferences>& applied,
                        const std::function<void(const Tracking::Config::WindowPreferences&)>& present_hud);

}  // namespace Desktop::MusicCapture
