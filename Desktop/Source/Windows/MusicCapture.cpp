// MusicCapture: the switch and the reading of the music visualizer.

#include "Desktop/Source/Windows/MusicCapture.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"

namespace Desktop::MusicCapture {

Logic::Expected<void> SetMusicCapture(MusicOwner& owner, bool enabled) {
  auto locked = owner.Capture.Lock();
  if (!locked) return Logic::Unexpected(Platform::PoisonMutex::WindowEffectErrorFromPoison(std::move(locked).error()));
  if (enabled) return Logic::Unexpected(Logic::WindowEffectError("Music capture is not available."));
  owner.Enabled.store(false);
  std::optional<MusicThread> running = std::exchange(locked->Value(), std::nullopt);
  if (running && running->Handle.joinable()) {
    running->Handle.request_stop();
    running->Handle.join();
  }
  return {};
}

Logic::Expected<bool> ReadMusicVisualizer(std::string_view window_label, const MusicOwner& owner) {
  if (window_label != "hud" && window_label != "main")
    return Logic::Fail(ErrorCodes::kCommandRejected, kMusicAccessRejected);
  return owner.Enabled.load();
}

}  // namespace Desktop::MusicCapture
