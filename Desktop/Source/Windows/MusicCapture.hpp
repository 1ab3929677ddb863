#pragma once
// MusicCapture: `MusicOwner`, the music visualizer's switch and its audio
// capture thread, which the owner stops and joins (at a switch-off and at its
// own end at the latest). `Enabled` records the wish; it is written under
// `Capture` and read without it. Thread: any.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

namespace Desktop::MusicCapture {

inline constexpr std::string_view kMusicAccessRejected = "Music visualizer access rejected.";

// The audio thread now running: its body ends when its stop token says so;
// dropping it asks for the stop and joins.
struct MusicThread {
  std::jthread Handle;
};

class MusicOwner {
 public:
  Platform::PoisonMutex::PoisonMutex<std::optional<MusicThread>> Capture;
  std::atomic<bool> Enabled = false;
};

// Switches music capture off: clears Enabled and stops and joins the audio
// thread when one runs. Switching on is not available yet ("WindowEffect").
// Blocking: run it on the blocking pool.
Logic::Expected<void> SetMusicCapture(MusicOwner& owner, bool enabled);

// The body of ReadMusicVisualizer: only "hud" and "main" may read.
Logic::Expected<bool> ReadMusicVisualizer(std::string_view window_label, const MusicOwner& owner);

}  // namespace Desktop::MusicCapture
