#pragma once
// PingTone: the session's start and pause cue, a short bell-like tone
// synthesized here and encoded as MP3 through libmp3lame (mono, 44.1 kHz,
// constant bit rate, no tag frames), so every build writes the same bytes.
// Build-time tool code; one thread.

#include <string>

namespace Tools::PingTone {

// The MP3 file, or empty when the encoder fails.
std::string PingMp3();

}  // namespace Tools::PingTone
