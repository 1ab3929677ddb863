#pragma once
// Spot: the session's spot selection and the automatic spot detection, which
// works out the grind spot from the trash loot picked up. Pure functions on
// values the tracking state owns. Thread: worker.

#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tracking::Spot {

inline constexpr std::string_view kManualStatus = "Manual spot selection.";
inline constexpr std::string_view kDetectingStatus = "Auto-detecting the zone from gathered trash loot.";
inline constexpr std::string_view kRestartedStatus = "Waiting for recognized trash loot.";
inline constexpr std::string_view kAmbiguousStatus =
    "Trash loot matches multiple spots; choose the zone manually.";
inline constexpr std::string_view kAutoZone = "Auto";
// The display name of the public item-price service whose item data feeds
// the trash flags; named in the status shown while detection waits.
inline constexpr std::string_view kItemPriceServiceName = "Grind Tracker";

// The spot selection of a session; the archive stores all but the status.
struct SpotSelection {
  std::string AutoSpotStatus{kManualStatus};
  std::string SelectedZone;  // "Auto" while detecting.
  std::optional<std::string> SelectedMonsterDamageType;
  bool AutoSpotEnabled = false;
  bool AutoSpotLocked = false;

  friend bool operator==(const SpotSelection&, const SpotSelection&) = default;
};

// The status while detection is on and no recognized trash has been seen.
std::string WaitingForTrashStatus();

// "Zone detected: <name>. Following dominant trash loot."
std::string ZoneDetectedStatus(std::string_view spot_name);

// Switches detection on (zone "Auto", no damage type) or off (zone kept);
// either way it is unlocked and the status says which.
void SetAutoSpotMode(SpotSelection& selection, bool enabled);

// While detection is on: unlocked, zone "Auto", no damage type, and the
// restarted status. Off: nothing changes.
void RestartSpotDetection(SpotSelection& selection);

// The item id of a key "<id>:0" (optional "+", within 32 bits), else none.
std::optional<uint32_t> ParseItemKeyId(std::string_view key);

// Scores the grinding spots by the recognized trash quantities of their item
// keys and returns the one clear leader (ties by score go to no spot), with
// the selection updated to say so. Gathering sessions and detection switched
// off leave the selection as it is and choose nothing.
const PageRecords::SpotEntry* DetectSpot(SpotSelection& selection,
                                       const std::vector<PageRecords::SpotEntry>& spots,
                                       const std::map<uint32_t, uint64_t>& recognized_trash,
                                       bool gathering);

// The spots named exactly `name`, in order.
std::vector<const PageRecords::SpotEntry*> FindSpotsByName(const std::vector<PageRecords::SpotEntry>& spots,
                                                           std::string_view name);

// The grinding spots whose item keys match the set (MarketData's
// ParseSpotItemKeys), in order, each with the match's answer.
std::vector<std::pair<const PageRecords::SpotEntry*, bool>> CollectGrindingSpotMatches(
    const std::vector<PageRecords::SpotEntry>& spots, const std::set<uint32_t>& items);

}  // namespace Tracking::Spot
