#pragma once
// SpectrumPayloads: the "music-spectrum" payloads as the tests read them
// back, and a sink that records every event it is handed, safe from the
// audio thread. Test code only.

#include "Desktop/Source/Windows/MusicCapture.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Desktop::MusicCapture::Testing {

struct Emitted {
  std::string Label;
  std::string Event;
  std::string Payload;
  std::chrono::milliseconds At{};
};

struct Spectrum {
  std::vector<double> Bands;
  bool Playing = false;
  std::optional<std::string> Error;
  std::chrono::milliseconds At{};

  bool Silent() const {
    for (double band : Bands)
      if (band != 0.0) return false;
    return !Playing;
  }
  size_t Loudest() const {
    size_t loudest = 0;
    for (size_t band = 1; band < Bands.size(); ++band)
      if (Bands[band] > Bands[loudest]) loudest = band;
    return loudest;
  }
};

inline Spectrum Decode(const Emitted& emitted) {
  Spectrum spectrum;
  spectrum.At = emitted.At;
  auto value = Tracking::Json::ParseStrictJson(emitted.Payload);
  EXPECT_TRUE(value) << emitted.Payload;
  if (!value) return spectrum;
  for (const auto& band : *value->Find("Bands")->AsArray())
    spectrum.Bands.push_back(band.AsDouble() ? *band.AsDouble() : static_cast<double>(*band.AsUnsigned()));
  spectrum.Playing = *value->Find("Playing")->AsBool();
  if (const std::string* error = value->Find("Error")->AsString()) spectrum.Error = *error;
  EXPECT_EQ(spectrum.Bands.size(), 32u);
  return spectrum;
}

// Records events from any thread, with the time since it was made.
class EventRecorder {
 public:
  EventSink Sink() {
    return [this](std::string_view label, std::string_view event, std::string payload) {
      const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(label), std::string(event), std::move(payload), at});
    };
  }

  // The spectra sent to the HUD so far, in order.
  std::vector<Spectrum> Spectra() {
    std::lock_guard lock(mutex_);
    std::vector<Spectrum> spectra;
    for (const Emitted& emitted : events_)
      if (emitted.Label == "hud" && emitted.Event == kSpectrumEvent) spectra.push_back(Decode(emitted));
    return spectra;
  }

  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (const Spectrum& spectrum : Spectra())
      if (spectrum.Error) errors.push_back(*spectrum.Error);
    return errors;
  }

  // Waits until `ready` holds for the spectra, at most `limit`.
  template <class Ready>
  bool WaitFor(Ready ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ready(Spectra())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready(Spectra());
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Emitted> events_;  // Guarded by mutex_.
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace Desktop::MusicCapture::Testing
