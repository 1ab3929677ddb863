// Spot: detection of the grind spot from trash loot.

#include "Tracking/Source/Engine/Spot.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"

#include <algorithm>

namespace Tracking::Spot {
namespace {

struct Candidate {
  const PageRecords::SpotEntry* Spot;
  unsigned __int128 Score;
};

unsigned __int128 ScoreOf(const PageRecords::SpotEntry& spot,
                          const std::map<uint32_t, uint64_t>& recognized_trash) {
  unsigned __int128 score = 0;
  for (const std::string& key : spot.ItemKeys) {
    const std::optional<uint32_t> id = ParseItemKeyId(key);
    if (!id) continue;
    const auto found = recognized_trash.find(*id);
    if (found != recognized_trash.end()) score += found->second;
  }
  return score;
}

}  // namespace

std::string WaitingForTrashStatus() {
  return "Waiting for recognized trash loot; refresh " + std::string(kItemPriceServiceName) +
         " item data if detection stalls.";
}

std::string ZoneDetectedStatus(std::string_view spot_name) {
  return "Zone detected: " + std::string(spot_name) + ". Following dominant trash loot.";
}

void SetAutoSpotMode(SpotSelection& selection, bool enabled) {
  selection.AutoSpotEnabled = enabled;
  selection.AutoSpotLocked = false;
  selection.AutoSpotStatus = std::string(enabled ? kDetectingStatus : kManualStatus);
  if (!enabled) return;
  selection.SelectedZone = std::string(kAutoZone);
  selection.SelectedMonsterDamageType.reset();
}

void RestartSpotDetection(SpotSelection& selection) {
  if (!selection.AutoSpotEnabled) return;
  selection.AutoSpotLocked = false;
  selection.SelectedZone = std::string(kAutoZone);
  selection.SelectedMonsterDamageType.reset();
  selection.AutoSpotStatus = std::string(kRestartedStatus);
}

std::optional<uint32_t> ParseItemKeyId(std::string_view key) {
  if (key.size() < 3 || !key.ends_with(":0")) return std::nullopt;
  return Logic::DecimalText::ParseLenientU32(key.substr(0, key.size() - 2));
}

const PageRecords::SpotEntry* DetectSpot(SpotSelection& selection,
                                       const std::vector<PageRecords::SpotEntry>& spots,
                                       const std::map<uint32_t, uint64_t>& recognized_trash,
                                       bool gathering) {
  if (gathering || !selection.AutoSpotEnabled) return nullptr;
  if (recognized_trash.empty()) {
    selection.AutoSpotStatus = WaitingForTrashStatus();
    return nullptr;
  }
  std::vector<Candidate> candidates;
  for (const PageRecords::SpotEntry& spot : spots) {
    if (spot.Activity != "grinding") continue;
    const unsigned __int128 score = ScoreOf(spot, recognized_trash);
    if (score != 0) candidates.push_back(Candidate{&spot, score});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return a.Spot->Id < b.Spot->Id;
  });
  if (candidates.empty() || (candidates.size() > 1 && candidates[0].Score == candidates[1].Score)) {
    selection.AutoSpotStatus = std::string(kAmbiguousStatus);
    return nullptr;
  }
  const PageRecords::SpotEntry& chosen = *candidates.front().Spot;
  selection.SelectedZone = chosen.Name;
  selection.SelectedMonsterDamageType = chosen.MonsterDamageType;
  selection.AutoSpotLocked = true;
  selection.AutoSpotStatus = ZoneDetectedStatus(chosen.Name);
  return &chosen;
}

std::vector<const PageRecords::SpotEntry*> FindSpotsByName(const std::vector<PageRecords::SpotEntry>& spots,
                                                           std::string_view name) {
  std::vector<const PageRecords::SpotEntry*> found;
  for (const PageRecords::SpotEntry& spot : spots) {
    if (spot.Name == name) found.push_back(&spot);
  }
  return found;
}

std::vector<std::pair<const PageRecords::SpotEntry*, bool>> CollectGrindingSpotMatches(
    const std::vector<PageRecords::SpotEntry>& spots, const std::set<uint32_t>& items) {
  std::vector<std::pair<const PageRecords::SpotEntry*, bool>> matches;
  for (const PageRecords::SpotEntry& spot : spots) {
    if (spot.Activity != "grinding") continue;
    if (MarketData::ParseSpotItemKeys(spot.ItemKeys, items)) matches.emplace_back(&spot, true);
  }
  return matches;
}

}  // namespace Tracking::Spot
