#pragma once
// WindowPlacement: the last known outer position of the main, spot-picker and
// report windows; placing a window on the monitor that holds its position
// (clamped into the work area, or centred), recording the user's moves and
// writing the positions to small gzip-JSON files. PlacementSet is built once at
// start-up and shared; each entry guards its fields with its own mutex, and its
// SaveLock serialises the file writes. Thread: PlaceWindow and RecordWindowMove on
// the main thread; the saves on the blocking pool.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Shell.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::WindowPlacement {

using Platform::Shell::Position;
using Platform::Shell::Size;

struct PlacementState {
  uint64_t MoveRevision = 0;
  std::optional<Platform::Shell::Position> Position;
  bool Placed = false;
};

struct PersistState {
  std::optional<Platform::Shell::Position> Persisted;  // What the file holds, as far as known.
};

class PlacementEntry {
 public:
  PlacementEntry(std::filesystem::path path, std::optional<Position> position)
      : Path(std::move(path)), State(PlacementState{0, position, false}), SaveLock(PersistState{position}) {}

  const std::filesystem::path Path;
  Platform::PoisonMutex::PoisonMutex<PlacementState> State;
  Platform::PoisonMutex::PoisonMutex<PersistState> SaveLock;  // Taken before State, never after.
};

// The labels "main", "spots" and "report"; never changed after start-up.
class PlacementSet {
 public:
  std::map<std::string, std::shared_ptr<PlacementEntry>, std::less<>> Entries;

  std::shared_ptr<PlacementEntry> Find(std::string_view label) const {
    auto it = Entries.find(label);
    return it == Entries.end() ? nullptr : it->second;
  }
};

// The position file of each placed label, in the data folder.
std::optional<std::string_view> PositionFileName(std::string_view label);

// A set for the three labels with no known positions, files in `folder`.
PlacementSet EmptyPlacementSet(const std::filesystem::path& folder);

// The top-left corner that keeps a window of `outer` inside the work area (centred
// when no position is given).
Position ClampIntoWorkArea(std::optional<Position> position, Position work_origin, Size work_size,
                           Size outer);

// Fits `label` to the monitor of its position (or the primary one) at the layout
// size `width` x `height` and moves it inside that monitor's work area.
Logic::Expected<void> PlaceWindow(Platform::Shell::Shell& shell, const PlacementSet& placements,
                                  std::string_view label, uint16_t ui_scale, double width, double height);

}  // namespace Desktop::WindowPlacement
