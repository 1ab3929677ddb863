#pragma once
// MusicSpectrum: the ring of the last 1,024 mono samples of the captured
// audio and its reduction to 32 band levels (0..1, 45 Hz to 12 kHz on a
// logarithmic scale) for the music visualizer. Single precision, fixed
// storage, no allocation. Thread: one capture run on the audio thread owns
// each ring.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Desktop::MusicSpectrum {

inline constexpr size_t kRingSamples = 1024;
inline constexpr size_t kBandCount = 32;

using SpectrumBands = std::array<float, kBandCount>;

struct SpectrumRing {
  std::array<float, kRingSamples> Samples{};  // Each within -1..1.
  uint32_t Position = 0;                      // The slot written next; once full, the oldest.
  uint32_t Count = 0;                         // Pushed since the last clear, at most 1,024.
};

// The bins a band averages, `Start` included and `End` not; empty when its
// lower edge lies at or above bin 512 (half the frame rate).
struct BinRange {
  uint32_t Start = 0;
  uint32_t End = 0;
  bool operator==(const BinRange&) const = default;
};
BinRange BandBinRange(uint32_t band, uint32_t frame_rate);

// Every sample 0, Position and Count 0.
void ClearSpectrumRing(SpectrumRing& ring);

// Stores one sample: not finite gives 0, the rest is clamped to -1..1.
void PushSpectrumSample(SpectrumRing& ring, float sample);

// The 32 band levels of the ring (oldest sample first, a ring not yet full
// padded with zeros in front) at `frame_rate` frames per second (0 is taken
// as 1). The ring is only read.
SpectrumBands AnalyzeSpectrum(const SpectrumRing& ring, uint32_t frame_rate);

}  // namespace Desktop::MusicSpectrum
