#pragma once
// AudioLoopback: the capture of what the computer plays, for the music
// visualizer. An AudioSystem is one thread's connection to the sound server
// (PulseAudio: its own main loop, iterated without blocking, never
// autospawning a server); it reads the default output device's id and opens
// a loopback stream on that device's monitor as 32-bit float at the device's
// rate and channels. Thread: everything here belongs to the thread that
// opened the system; streams must end before their system.

#include "Logic/Source/MixFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace Platform::AudioLoopback {

using Logic::MixFormat::AudioError;
using Logic::MixFormat::AudioResult;
using Logic::MixFormat::WaveFormat;

inline constexpr uint32_t kPacketDiscontinuity = 0x1;  // Data were lost before this packet.
inline constexpr uint32_t kPacketSilent = 0x2;         // Every frame is silence.

// One captured packet: `Frames` frames of the stream's format at `Data`, or
// silence when `Data` is null. Valid until ReleasePacket.
struct Packet {
  const std::byte* Data = nullptr;
  uint32_t Frames = 0;
  uint32_t Flags = 0;
};

// A running loopback capture; dropping it stops and releases the stream.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  virtual const WaveFormat& Format() const = 0;
  // The id of the device this stream captures, as ReadDefaultDeviceId read it.
  virtual const std::string& DeviceId() const = 0;
  // The next packet, or none while nothing waits. A lost server connection
  // is an error with ConnectionLost set.
  virtual AudioResult<std::optional<Packet>> NextPacket() = 0;
  // Gives back the packet NextPacket returned last.
  virtual void ReleasePacket() = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  // The default output device's id (the sink's name); connects when needed.
  virtual AudioResult<std::string> ReadDefaultDeviceId() = 0;
  // Starts a loopback capture of the default output device. Gives up with an
  // error when `stop` is requested meanwhile.
  virtual AudioResult<std::unique_ptr<LoopbackStream>> OpenDefaultLoopback(std::stop_token stop) = 0;
};

// Opens the sound server's client side for the calling thread. A failure is
// the initialisation's: nothing can be captured on this thread.
AudioResult<std::unique_ptr<AudioSystem>> OpenAudioSystem();

}  // namespace Platform::AudioLoopback
