#pragma once
// HostChecks: the page's checks on what the host sends. A snapshot is read with
// the tracking library's own record readers (so only what the host could have
// written reads back) and then held to the value rules: decimal texts, money
// values, loot rows, item display texts, history identities, the snapshot and
// trend limits, the recovery projection and the trend's order. Refused command
// values and "tracking-error" payloads are read as the host's CommandError.
// Pure functions; the page's one thread.
//
//   auto snapshot = CheckTrackingSnapshot(reply_json);
//   if (!snapshot) show("Invalid backend snapshot: " + snapshot.error().Message);

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Pages/SnapshotRecords.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace Frontend::HostChecks {

inline constexpr size_t kMaxLootRows = 4096;
inline constexpr size_t kMaxHistoryRows = 1000;
inline constexpr size_t kMaxHudLootRows = 8;
inline constexpr size_t kMaxTrendPoints = 60;
inline constexpr uint16_t kMaxRecoverySeconds = 120;
inline constexpr size_t kMaxCaptureAdapters = 256;

// The prefix of every refused snapshot's text on the page.
inline constexpr std::string_view kInvalidSnapshotPrefix = "Invalid backend snapshot: ";

// A `TrackingSnapshot` (the reply of tracking_command, "tracking-state").
// Unreadable JSON or records: {"InvalidResponse", the reader's message}; a
// broken rule: its code and sentence ("InvalidSnapshot": "Invalid loot row.").
[[nodiscard]] Logic::Expected<Tracking::SnapshotRecords::TrackingSnapshot> CheckTrackingSnapshot(
    std::string_view json);

// A `HudSnapshot` (the reply of read_hud, "hud-state"), by the same rules and
// at most 8 loot rows.
[[nodiscard]] Logic::Expected<Tracking::SnapshotRecords::HudSnapshot> CheckHudSnapshot(std::string_view json);

// A `SavedSessionReport` (the reply of read_saved_report): its Session by the
// snapshot rules, its buffs' decimal texts and its graph's decimal and signed texts.
[[nodiscard]] Logic::Expected<void> CheckSavedSessionReport(std::string_view json);

// A `CatalogueReply` (the reply of read_catalogue): read as the host writes it,
// its buffs' decimal texts.
[[nodiscard]] Logic::Expected<void> CheckCatalogueReply(std::string_view json);

// A `CaptureNetworkSnapshot` (the reply of the capture commands,
// "capture-network"): every key as the host writes it, at most 256 adapters
// ("CaptureSnapshot": "Invalid capture network snapshot."), each adapter's
// description ("CaptureAdapter": "Invalid adapter description."), unique ids
// ("Duplicate adapter identity."), a positive signature version ("Invalid
// signature version."), an identity as the selected adapter and a detail
// without control characters ("Invalid capture network snapshot.").
[[nodiscard]] Logic::Expected<void> CheckCaptureNetworkSnapshot(std::string_view json);

// The CommandError a refused command or a "tracking-error" event carries; none
// when the value is not one (a plain text, say).
std::optional<Logic::CommandError> ReadHostError(std::string_view json);

}  // namespace Frontend::HostChecks
