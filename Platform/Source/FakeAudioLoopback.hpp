#pragma once
// FakeAudioLoopback: a scripted AudioSystem for the music capture's tests.
// Each open takes the next scripted run (or failure); a run hands out its
// packet batches one drain at a time (a drain ends at the first empty poll),
// then fails with its scripted ending, if any. Device ids come from the
// scripted reads, then from DefaultDevice. Thread: the test's (the fake is
// used by one capture loop at a time).

#include "Platform/Source/AudioLoopback.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::FakeAudioLoopback {

using AudioLoopback::AudioError;
using AudioLoopback::AudioResult;
using AudioLoopback::WaveFormat;

struct ScriptedPacket {
  std::vector<std::byte> Data;  // Frames x BlockAlign bytes; empty with Silence.
  uint32_t Frames = 0;
  uint32_t Flags = 0;
  bool Null = false;  // Hand out a null data pointer (a hole).
};

struct ScriptedRun {
  std::string DeviceId = "fake-sink";
  WaveFormat Format;
  std::deque<std::vector<ScriptedPacket>> Batches;  // One per drain; an empty one is a turn without packets.
  std::optional<AudioError> Ending;                 // Once the batches are out; none: no more packets.
};

// What the fake saw, for the tests' checks.
struct FakeAudioRecord {
  size_t Opens = 0;
  size_t StreamsAlive = 0;
  size_t Released = 0;
  size_t DeviceReads = 0;
};

class FakeAudioLoopback {
 public:
  std::deque<AudioResult<ScriptedRun>> Opens;  // When empty, an open fails with kNoRun.
  std::deque<AudioResult<std::string>> DeviceReads;
  std::string DefaultDevice = "fake-sink";
  FakeAudioRecord Record;

  static inline const AudioError kNoRun{Logic::MixFormat::kFailCode, "No scripted run."};

  // A system over this script; the script must outlive it.
  std::unique_ptr<AudioLoopback::AudioSystem> MakeSystem();
};

// 32-bit float frames, interleaved, as a packet.
ScriptedPacket FloatPacket(const std::vector<float>& samples, uint16_t channels, uint32_t flags = 0);
// `frames` frames of silence flagged silent.
ScriptedPacket SilentPacket(uint32_t frames);

}  // namespace Platform::FakeAudioLoopback
