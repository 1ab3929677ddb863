#pragma once
// ArtGif: animated GIF files of ArtCanvas frames, through giflib, for the
// page's sprites: one palette of at most 255 colours for all frames (colours
// merged as coarsely as they must be to fit) plus a transparent index for
// pixels under half opacity; the animation loops forever. The same frames
// always give the same bytes. Build-time tool code; one thread.

#include "Tools/Source/ArtCanvas.hpp"

#include <string>
#include <vector>

namespace Tools::ArtGif {

// The GIF of `frames` (all of one size), each shown `delay_centiseconds`;
// empty when giflib fails or there is no frame.
std::string AnimatedGif(const std::vector<ArtCanvas::Canvas>& frames, int delay_centiseconds);

}  // namespace Tools::ArtGif
