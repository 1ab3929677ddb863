#pragma once
// MixFormat: the audio formats the music visualizer reads, as the loopback
// capture describes its stream (a record shaped like the system's mix-format
// header), their check, and the reading of one frame's samples as the mean
// of its channels. Also the failure value of the audio system and its text.
// Pure; value types; any thread.

#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Logic::MixFormat {

// The result code of a failure the program raises itself, or of one the
// audio system reports without a code of its own.
inline constexpr uint32_t kFailCode = 0x80004005;

inline constexpr std::string_view kUnsupportedSampleFormat = "Unsupported Windows audio sample format.";
inline constexpr std::string_view kUnsupportedMixFormat = "Unsupported Windows audio mix format.";

// A failure of the audio system: a 32-bit result code and its description.
struct AudioError {
  uint32_t Code = kFailCode;
  std::string Description;
  // The connection to a running sound server dropped: its device went away,
  // which ends a capture run like a change of the default device.
  bool ConnectionLost = false;

  friend bool operator==(const AudioError&, const AudioError&) = default;
};

template <class T>
using AudioResult = Expected<T, AudioError>;

// "<description> (0x80004005)", or the code alone without a description.
std::string AudioErrorText(const AudioError& error);

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatIeeeFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extension that carries a sub-format has at least this many bytes.
inline constexpr uint16_t kExtensibleSize = 22;

enum class SubFormat { None, Pcm, IeeeFloat, Other };

struct WaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSecond = 0;
  uint16_t BitsPerSample = 0;
  uint16_t BlockAlign = 0;
  uint16_t ExtraSize = 0;  // Bytes of extension after the header.
  SubFormat Sub = SubFormat::None;

  friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

enum class SampleKind { Float32, Integer16, Integer24, Integer32 };

inline constexpr uint16_t kMaxChannels = 32;

// A checked format: how to read each sample and how many a frame has.
struct ReadableFormat {
  SampleKind Kind = SampleKind::Float32;
  uint16_t Channels = 1;
  uint32_t FrameRate = 0;
  uint16_t BytesPerSample = 4;

  friend bool operator==(const ReadableFormat&, const ReadableFormat&) = default;
};

// The format as the music capture reads it, or E_FAIL with
// kUnsupportedSampleFormat (an extensible format with a sub-format that is
// neither float nor PCM, tested first) or kUnsupportedMixFormat.
AudioResult<ReadableFormat> CheckMixFormat(const WaveFormat& format);

// The mean of the frame's channel values (little-endian samples, integers
// scaled to -1..1). `frame` holds Channels x BytesPerSample bytes.
float MixFrame(const ReadableFormat& format, const std::byte* frame);

}  // namespace Logic::MixFormat
