#pragma once
// ArchiveRecords: the stored form of the session archive inside
// "sessions.qxdata": SaveEnvelope {Format, Version, Data} holding a
// WireArchive of WireRecord values (SessionMetadata and WireReport). Counts,
// amounts, times and the revision are decimal texts here; SessionArchive
// converts and checks them. The writer writes every key in table order
// (absent values as null; an empty SilverPerHourGraph is left out); the
// readers take objects or arrays and refuse everything else with the record
// reader's messages. Pure functions; any thread.

#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"
#include "Tracking/Source/Pages/PageRecords.hpp"
#include "Tracking/Source/Storage/PreferenceRecords.hpp"
#include "Tracking/Source/Storage/ValuationRecords.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tracking::ArchiveRecords {

using Logic::TextChecks::MonsterCounterRecord;
using PageRecords::SessionRatePoint;
using PreferenceRecords::ProfileSnapshot;

enum class ActivityType : uint8_t { Grinding, Gathering };
std::string_view ActivityTypeName(ActivityType activity);

// Who, where and how a session was tracked. Decimal texts stay texts, in
// memory too: they are checked, never converted.
struct SessionMetadata {
  std::string Id;
  ProfileSnapshot Profile;
  ActivityType Activity = ActivityType::Grinding;
  std::string ZoneName;
  std::optional<std::string> SpotId;
  std::string DateLabel;
  std::optional<std::string> StartedAt;
  std::optional<std::string> MonstersDefeated;
  std::optional<MonsterCounterRecord> MonsterCounter;
  std::string MonsterCountSource;
  std::optional<std::string> MonsterDamageType;
  std::optional<std::string> CaptureSource;
  std::map<std::string, std::string> CaptureDiagnostics;  // Sorted by key, byte order.
  std::vector<SessionRatePoint> SilverPerHourGraph;
  std::optional<Json::Value> LegacyEvidence;

  friend bool operator==(const SessionMetadata&, const SessionMetadata&) = default;
};

struct WireLoot {
  uint32_t ItemId = 0;
  std::string Quantity;

  friend bool operator==(const WireLoot&, const WireLoot&) = default;
};

struct WireReport {
  std::string ElapsedTime;
  std::vector<WireLoot> Loot;
  ValuationRecords::WireValuation Valuation;
  std::vector<ValuationRecords::WireBuff> SelectedBuffs;

  friend bool operator==(const WireReport&, const WireReport&) = default;
};

struct WireRecord {
  SessionMetadata Metadata;
  WireReport Report;

  friend bool operator==(const WireRecord&, const WireRecord&) = default;
};

struct WireArchive {
  std::string Revision;
  std::vector<WireRecord> History;  // Newest first.
  std::optional<WireRecord> Active;
  std::optional<std::string> SelectedSpotId;
  std::optional<ActivityType> SelectedActivity;
  std::optional<std::string> SelectedZone;
  std::optional<std::string> SelectedMonsterDamageType;
  bool AutoSpotEnabled = false;
  bool AutoSpotLocked = false;
  std::optional<Json::Value> LegacyArchiveEvidence;

  friend bool operator==(const WireArchive&, const WireArchive&) = default;
};

inline constexpr std::string_view kSessionsFormat = "Dravel.Sessions";
inline constexpr uint32_t kSessionsVersion = 4;

struct SaveEnvelope {
  std::string Format;
  uint32_t Version = 0;
  WireArchive Data;

  friend bool operator==(const SaveEnvelope&, const SaveEnvelope&) = default;
};

// {"Format":"Dravel.Sessions","Version":4,"Data":{...}}
void WriteSessionsEnvelope(Json::Writer& writer, const WireArchive& archive);
void WriteWireRecord(Json::Writer& writer, const WireRecord& record);

// The envelope around a history written apart: Head ends with "History":,
// Tail follows the history's closing bracket, and Head + the history's text
// + Tail is what WriteSessionsEnvelope writes. The archive's own History is
// not looked at.
struct EnvelopeAroundHistory {
  std::string Head;
  std::string Tail;
};
EnvelopeAroundHistory WriteSessionsEnvelopeAround(const WireArchive& archive);

// The only entry of the readers: the whole envelope as a record.
[[nodiscard]] JsonRecords::Decoded<SaveEnvelope> EnvelopeFromValue(const Json::Value& value);
[[nodiscard]] JsonRecords::Decoded<WireRecord> ReadWireRecord(const Json::Value& value);

}  // namespace Tracking::ArchiveRecords
