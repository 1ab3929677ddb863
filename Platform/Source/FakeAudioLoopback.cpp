// FakeAudioLoopback: the scripted system and its streams.

#include "Platform/Source/FakeAudioLoopback.hpp"

#include <cstring>
#include <utility>

namespace Platform::FakeAudioLoopback {

namespace {

using AudioLoopback::LoopbackStream;
using AudioLoopback::Packet;

// Plays back a script as if it were an audio system. MakeSystem gives a FakeSystem that holds a
// reference to the script; each open moves one run out of it into a FakeStream, which then hands
// out that run's packets. Both classes write their counts into the script's Record, so the script
// must outlive the streams as well as the system.
class FakeStream final : public LoopbackStream {
 public:
  FakeStream(FakeAudioLoopback& script, ScriptedRun run) : script_(script), run_(std::move(run)) {
    ++script_.Record.StreamsAlive;
  }
  ~FakeStream() override { --script_.Record.StreamsAlive; }

  const WaveFormat& Format() const override { return run_.Format; }
  const std::string& DeviceId() const override { return run_.DeviceId; }

  AudioResult<std::optional<Packet>> NextPacket() override {
    if (run_.Batches.empty()) {
      // The ending is copied, not used up, so further polls fail the same way. One batch of two
      // packets gives packet, packet, empty poll, then the ending.
      if (run_.Ending) return Logic::Unexpected(*run_.Ending);
      return std::optional<Packet>();
    }
    std::vector<ScriptedPacket>& batch = run_.Batches.front();
    if (next_ == batch.size()) {  // This drain is over; the next one gets the next batch.
      // Dropping the batch frees its packets' bytes, so data pointers handed out during a drain
      // end with its empty poll.
      run_.Batches.pop_front();
      next_ = 0;
      return std::optional<Packet>();
    }
    const ScriptedPacket& scripted = batch[next_++];
    // A packet without bytes, such as one from SilentPacket, also gets a null pointer, while its
    // frame count and flags still go out.
    const std::byte* data = scripted.Null || scripted.Data.empty() ? nullptr : scripted.Data.data();
    return std::optional<Packet>(Packet{data, scripted.Frames, scripted.Flags});
  }

  void ReleasePacket() override { ++script_.Record.Released; }

 private:
  FakeAudioLoopback& script_;
  ScriptedRun run_;
  size_t next_ = 0;
};

class FakeSystem final : public AudioLoopback::AudioSystem {
 public:
  explicit FakeSystem(FakeAudioLoopback& script) : script_(script) {}

  AudioResult<std::string> ReadDefaultDeviceId() override {
    ++script_.Record.DeviceReads;
    if (script_.DeviceReads.empty()) return script_.DefaultDevice;
    AudioResult<std::string> read = std::move(script_.DeviceReads.front());
    script_.DeviceReads.pop_front();
    return read;
  }

  AudioResult<std::unique_ptr<LoopbackStream>> OpenDefaultLoopback(std::stop_token) override {
    // Counted before the outcome is known, so failed opens are included.
    ++script_.Record.Opens;
    if (script_.Opens.empty()) return Logic::Unexpected(FakeAudioLoopback::kNoRun);
    AudioResult<ScriptedRun> run = std::move(script_.Opens.front());
    script_.Opens.pop_front();
    if (!run) return Logic::Unexpected(std::move(run).error());
    return std::unique_ptr<LoopbackStream>(std::make_unique<FakeStream>(script_, std::move(*run)));
  }

 private:
  FakeAudioLoopback& script_;
};

}  // namespace

std::unique_ptr<AudioLoopback::AudioSystem> FakeAudioLoopback::MakeSystem() { return std::make_unique<FakeSystem>(*this); }

ScriptedPacket FloatPacket(const std::vector<float>& samples, uint16_t channels, uint32_t flags) {
  ScriptedPacket packet;
  packet.Data.resize(samples.size() * sizeof(float));
  std::memcpy(packet.Data.data(), samples.data(), packet.Data.size());
  // Samples are counted across channels: 960 samples in 2 channels make 480 frames. `channels`
  // must not be 0.
  packet.Frames = static_cast<uint32_t>(samples.size() / channels);
  packet.Flags = flags;
  return packet;
}

ScriptedPacket SilentPacket(uint32_t frames) {
  return ScriptedPacket{.Frames = frames, .Flags = AudioLoopback::kPacketSilent};
}

}  // namespace Platform::FakeAudioLoopback
