// TrackingPhases: the phase names.

#include "Logic/Source/TrackingPhases.hpp"

#include "Logic/Source/EnumNames.hpp"

#include <array>

namespace Logic::TrackingPhases {
namespace {

// Converts tracking phases to their names and back, with one table serving both directions. Its
// entries stand in the numeric order of TrackingPhase, from Idle at 0.
constexpr std::array<std::string_view, 4> kPhaseNames = {"Idle", "Running", "Paused", "Recovering"};

}  // namespace

std::string_view TrackingPhaseName(TrackingPhase phase) { return EnumNames::NameOf(kPhaseNames, phase); }

std::optional<TrackingPhase> ParseTrackingPhase(std::string_view name) {
  return EnumNames::ParseName<TrackingPhase>(kPhaseNames, name);
}

}  // namespace Logic::TrackingPhases
