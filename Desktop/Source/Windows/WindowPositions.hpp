#pragma once
// WindowPositions: the saved outer positions of the main, spot-picker and report
// windows in three small gzip-JSON files of the data folder: read once at
// start-up, written 500 ms after the last move, when a window is destroyed and
// when the application closes. Works on the entries of WindowPlacement.
// Thread: RecordWindowMove and FlushWindowPosition on the main thread; the
// writes on the blocking pool, serialised per file by the entry's SaveLock.

#include "Desktop/Source/Windows/WindowPlacement.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace Desktop::WindowPositions {

using WindowPlacement::PlacementEntry;
using WindowPlacement::PlacementSet;
using WindowPlacement::Position;

// How long a move waits for the next one before its position is written.
inline constexpr std::chrono::milliseconds kMoveSaveDelay{500};

// {"X":x,"Y":y} (other members skipped) or [x, y], both signed 32-bit.
Logic::Expected<Position, Tracking::Json::Error> DecodeSavedPosition(const Tracking::Json::Value& value);

struct LoadedPositions {
  PlacementSet Placements;
  // One "WindowEffect" error per file that exists but cannot be used ("main: ...").
  std::vector<Logic::CommandError> Errors;
};

// Reads the three files of `folder`; a missing file is no error. Blocking.
LoadedPositions LoadWindowPositions(const std::filesystem::path& folder);

// Writes the entry's position when it differs from the persisted one. With an
// expected revision, a later move supersedes this save (ok, nothing written).
// Blocking.
Logic::Expected<void> PersistWindowPosition(PlacementEntry& entry, std::optional<uint64_t> expected_revision);

// A Moved event of a placed window: records the position and schedules its save.
void RecordWindowMove(Platform::Shell::Shell& shell, Platform::Runtime::Runtime& runtime,
                      const PlacementSet& placements, std::string_view label, Position position);

// A Destroyed event: the next window of the label is placed afresh; the position
// is written at once.
void FlushWindowPosition(Platform::Shell::Shell& shell, Platform::Runtime::Runtime& runtime,
                         const PlacementSet& placements, std::string_view label);

}  // namespace Desktop::WindowPositions
