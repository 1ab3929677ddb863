#pragma once
// HudWindow: `DragOwner`, the state of a HUD drag: a generation raised by every
// move while dragging (so a superseded delayed save does nothing) and whether a
// drag is active. Thread: any (both are atomics, read and written unlocked).

#include <atomic>
#include <cstdint>

namespace Desktop::HudWindow {

class DragOwner {
 public:
  std::atomic<uint64_t> DragGeneration = 0;
  std::atomic<bool> DragActive = false;
};

}  // namespace Desktop::HudWindow
