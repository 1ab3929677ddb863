// PingTone: two decaying partials, a soft attack, and the encoder's frames.

#include "Tools/Source/PingTone.hpp"

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace Tools::PingTone {

namespace {

// Synthesizes the cue in memory and encodes it in one pass. PingMp3 configures a LAME encoder,
// takes the whole tone from ToneSamples, encodes it with one call and flushes the rest into the
// same buffer. The sample rate is shared by synthesis and encoder setup, so pitch and length stay
// right if it changes. Any encoder failure yields an empty string.
constexpr int kRate = 44100;
constexpr double kSeconds = 0.45;

// 44,100 x 0.45 gives 19,845 samples. The partials sum to at most 1.35, so after the 0.6 gain the
// peak stays below 0.81 of full scale and the cast to short cannot overflow.
std::vector<short> ToneSamples() {
  const int count = static_cast<int>(kRate * kSeconds);
  std::vector<short> samples(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double attack = std::min(1.0, t / 0.004);
    const double body = std::sin(2 * std::numbers::pi * 1318.5 * t) * std::exp(-t * 9.0) +
                        0.35 * std::sin(2 * std::numbers::pi * 2637.0 * t) * std::exp(-t * 14.0);
    // Fades to silence before the end, so the last frame does not click.
    const double tail = std::min(1.0, (kSeconds - t) / 0.05);
    samples[static_cast<size_t>(i)] = static_cast<short>(std::lround(body * attack * tail * 0.6 * 32767));
  }
  return samples;
}

struct LameClose {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

}  // namespace

std::string PingMp3() {
  std::unique_ptr<lame_global_flags, LameClose> lame(lame_init());
  if (!lame) return {};
  lame_set_num_channels(lame.get(), 1);
  lame_set_in_samplerate(lame.get(), kRate);
  lame_set_out_samplerate(lame.get(), kRate);
  lame_set_mode(lame.get(), MONO);
  lame_set_brate(lame.get(), 96);
  lame_set_quality(lame.get(), 2);
  // Without this, LAME would put a tag frame ahead of the audio.
  lame_set_bWriteVbrTag(lame.get(), 0);
  if (lame_init_params(lame.get()) < 0) return {};
  std::vector<short> samples = ToneSamples();
  // The encoder's own bound: 1.25 times the samples plus 7,200 bytes.
  std::vector<unsigned char> buffer(samples.size() * 5 / 4 + 7200);
  const int written = lame_encode_buffer(lame.get(), samples.data(), samples.data(), static_cast<int>(samples.size()),
                                         buffer.data(), static_cast<int>(buffer.size()));
  if (written < 0) return {};
  // The encoder holds back samples until a frame is full; flushing appends those last frames after
  // the bytes already written.
  const int flushed = lame_encode_flush(lame.get(), buffer.data() + written, static_cast<int>(buffer.size()) - written);
  if (flushed < 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(written + flushed));
}

}  // namespace Tools::PingTone
