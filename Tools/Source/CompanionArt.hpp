#pragma once
// CompanionArt: the companion character Pebblit, a round pebble on two small
// feet, drawn frame by frame as looping GIFs (through ArtGif), one per pose,
// each frame standing on the pose's foot anchor; and the two effect sheets,
// horizontal strips of square PNG frames. The same calls give the same
// bytes. Build-time tool code; one thread.

#include "Tools/Source/ArtCanvas.hpp"

#include <string>
#include <vector>

namespace Tools::CompanionArt {

// Where a pose's feet stand on its square canvas.
struct PoseAnchor {
  std::string Name;  // "Walk", "LookAround", "Dance", "RareDance", "Pickup".
  int Size = 0;      // The canvas is Size x Size.
  int FootX = 0;
  int FootY = 0;
};

const std::vector<PoseAnchor>& PoseAnchors();

struct ArtFile {
  std::string Name;   // The page path: "Assets/Gifs/Pebblit/Walk.gif".
  std::string Bytes;  // Empty when the encoder failed.
};

// The five poses and the two sheets.
std::vector<ArtFile> CompanionFiles();

}  // namespace Tools::CompanionArt
