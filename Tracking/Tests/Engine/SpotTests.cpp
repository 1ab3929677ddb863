// Spot: the selection modes and every outcome of the spot detection.

#include "Tracking/Source/Engine/Spot.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Tracking::PageRecords::SpotEntry;
using Tracking::Spot::DetectSpot;
using Tracking::Spot::SpotSelection;

SpotEntry Spot(std::string id, std::string activity, std::vector<std::string> keys,
               std::optional<std::string> damage = std::nullopt) {
  SpotEntry spot;
  spot.Id = id;
  // Still reads the id, which is why the line above copies it instead of moving it.
  spot.Name = "Name " + id;
  spot.Activity = std::move(activity);
  spot.ItemKeys = std::move(keys);
  spot.MonsterDamageType = std::move(damage);
  return spot;
}

SpotSelection Detecting() {
  SpotSelection selection;
  Tracking::Spot::SetAutoSpotMode(selection, true);
  return selection;
}

// Item 11 singles out A among the grinding spots, while item 12 alone fits A and B equally. G
// holds both items too, so A could not lead if gathering spots were counted.
const std::vector<SpotEntry> kSpots = {
    Spot("A", "grinding", {"11:0", "12:0"}, "human"),
    Spot("B", "grinding", {"12:0"}),
    Spot("G", "gathering", {"11:0", "12:0", "13:0"}),
};

struct Case {
  const char* Name;
  std::map<uint32_t, uint64_t> Trash;
  bool Gathering;
  const char* ChosenId;  // nullptr: no spot.
  std::string Status;
};

class DetectTable : public testing::TestWithParam<Case> {};

TEST_P(DetectTable, Outcome) {
  const Case& c = GetParam();
  SpotSelection selection = Detecting();
  const SpotEntry* chosen = DetectSpot(selection, kSpots, c.Trash, c.Gathering);
  if (c.ChosenId == nullptr) {
    EXPECT_EQ(chosen, nullptr);
    // Without a choice the zone keeps the "Auto" set by Detecting. The status is checked for both
    // branches, since it tells the reasons apart.
    EXPECT_EQ(selection.SelectedZone, "Auto");
    EXPECT_FALSE(selection.AutoSpotLocked);
  } else {
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Id, c.ChosenId);
    EXPECT_EQ(selection.SelectedZone, chosen->Name);
    EXPECT_EQ(selection.SelectedMonsterDamageType, chosen->MonsterDamageType);
    EXPECT_TRUE(selection.AutoSpotLocked);
  }
  EXPECT_EQ(selection.AutoSpotStatus, c.Status);
}

// Loot that fits no spot is reported like a tie, because no spot leads in either case; an empty
// loot map gets the waiting text instead. The gathering case uses item 11, which would point to A
// while grinding, and still chooses nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectTable,
    testing::Values(
        Case{"DominantSpot", {{11, 3}, {12, 2}}, false, "A",
             "Zone detected: Name A. Following dominant trash loot."},
        Case{"TieGoesToNoSpot", {{12, 2}}, false, nullptr,
             "Trash loot matches multiple spots; choose the zone manually."},
        Case{"NoMatchingSpot", {{99, 5}}, false, nullptr,
             "Trash loot matches multiple spots; choose the zone manually."},
        Case{"NoRecognizedTrash", {}, false, nullptr,
             "Waiting for recognized trash loot; refresh Grind Tracker item data if detection stalls."},
        Case{"GatheringChangesNothing", {{11, 3}}, true, nullptr,
             "Auto-detecting the zone from gathered trash loot."}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST(Spot, DetectionOffChangesNothing) {
  SpotSelection selection;
  selection.SelectedZone = "Somewhere";
  // A copy of the whole selection, so that a change to the status or the lock would be noticed as
  // well as one to the zone.
  const SpotSelection before = selection;
  EXPECT_EQ(DetectSpot(selection, kSpots, {{11, 3}}, false), nullptr);
  EXPECT_EQ(selection, before);
}

// None of A's keys may count: "11:1" has another suffix, "x:0" and ":0" have no number, and "11"
// has no suffix. If one were read as item 11, A would match too and B would not stand alone. B's
// "+12:0" is read as item 12 in spite of its sign.
TEST(Spot, BadKeysAreIgnored) {
  const std::vector<SpotEntry> spots = {Spot("A", "grinding", {"11:1", "x:0", ":0", "11"}),
                                        Spot("B", "grinding", {"+12:0"})};
  SpotSelection selection = Detecting();
  const SpotEntry* chosen = DetectSpot(selection, spots, {{11, 9}, {12, 1}}, false);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Id, "B");
}

TEST(Spot, ALockedSpotKeepsItsZoneWhenTheLeadTies) {
  SpotSelection selection = Detecting();
  ASSERT_NE(DetectSpot(selection, kSpots, {{11, 1}, {12, 1}}, false), nullptr);
  // A null result does not mean that no zone is set. Item 12 alone ties A with B, so no spot is
  // returned and the status turns ambiguous, yet the zone and lock from the first call remain.
  EXPECT_EQ(DetectSpot(selection, kSpots, {{12, 2}}, false), nullptr);
  EXPECT_EQ(selection.SelectedZone, "Name A");
  EXPECT_TRUE(selection.AutoSpotLocked);
  EXPECT_EQ(selection.AutoSpotStatus, Tracking::Spot::kAmbiguousStatus);
}

TEST(Spot, ModesAndRestart) {
  SpotSelection selection;
  selection.SelectedZone = "Old";
  selection.SelectedMonsterDamageType = "human";
  Tracking::Spot::RestartSpotDetection(selection);
  EXPECT_EQ(selection.SelectedZone, "Old");  // Off: unchanged.
  Tracking::Spot::SetAutoSpotMode(selection, true);
  EXPECT_EQ(selection.SelectedZone, "Auto");
  EXPECT_EQ(selection.SelectedMonsterDamageType, std::nullopt);
  // Imitates a finished detection, so the restart has a lock and a zone to clear.
  selection.AutoSpotLocked = true;
  selection.SelectedZone = "Found";
  Tracking::Spot::RestartSpotDetection(selection);
  EXPECT_EQ(selection.SelectedZone, "Auto");
  EXPECT_FALSE(selection.AutoSpotLocked);
  EXPECT_EQ(selection.AutoSpotStatus, "Waiting for recognized trash loot.");
  selection.SelectedZone = "Kept";
  // Switching off keeps the zone, whereas switching on resets it to "Auto" and drops the damage
  // type.
  Tracking::Spot::SetAutoSpotMode(selection, false);
  EXPECT_EQ(selection.SelectedZone, "Kept");
  EXPECT_FALSE(selection.AutoSpotEnabled);
  EXPECT_EQ(selection.AutoSpotStatus, "Manual spot selection.");
}

// Names need not be unique: "A" finds both a and c. Spot b also holds item 7 but is left out of
// the matches as a gathering spot, and c holds another item.
TEST(Spot, FindsSpotsByNameAndGrindingMatchesInOrder) {
  const std::vector<SpotEntry> spots = {{.Id = "a", .Name = "A", .Activity = "grinding", .ItemKeys = {"7:0"}},
                                        {.Id = "b", .Name = "B", .Activity = "gathering", .ItemKeys = {"7:0"}},
                                        {.Id = "c", .Name = "A", .Activity = "grinding", .ItemKeys = {"8:0"}}};
  EXPECT_EQ(Tracking::Spot::FindSpotsByName(spots, "A").size(), 2u);
  const auto matches = Tracking::Spot::CollectGrindingSpotMatches(spots, {7});
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].first->Id, "a");
}

}  // namespace
