// ArchiveRecords: key tables, writers and readers of the stored session archive.

#include "Tracking/Source/Storage/ArchiveRecords.hpp"

#include "Tracking/Source/Json/RecordFields.hpp"

#include <array>

namespace Tracking::ArchiveRecords {
namespace {

namespace W = RecordFields;
using RecordFields::ReadAnyValue;
using RecordFields::ReadOptionalText;
using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;

constexpr Presence kOptional = Presence::OptionalKey;
constexpr Presence kDefaulted = Presence::Defaulted;

// Indexed by the numeric value of ActivityType in both directions: ReadActivity casts the matched
// index to the enum, ActivityTypeName uses the enum as the index. The order must therefore follow
// the enumerators. The texts are stored in archives, so renaming one makes sessions saved under
// the old name unreadable.
constexpr std::array<std::string_view, 2> kActivityNames{"Grinding", "Gathering"};

// SelectedSpotId and SelectedActivity (and MonsterCounter and
// SilverPerHourGraph below) also take their absent value when an array
// ends just before them.
constexpr Field kArchiveFields[] = {
    {"Revision"},          {"History"},
    {"Active", kOptional}, {"SelectedSpotId", kDefaulted},
    {"SelectedActivity", kDefaulted}, {"SelectedZone", kOptional},
    {"SelectedMonsterDamageType", kOptional}, {"AutoSpotEnabled"},
    {"AutoSpotLocked"},    {"LegacyArchiveEvidence", kOptional},
};
// An entry's position in kArchiveFields is the field number that ReadArchiveField switches on:
// Revision is 0 and LegacyArchiveEvidence, the tenth, is 9 and lands in the default branch.
// Inserting a key in the middle shifts the numbers after it, so table and switch must change
// together.
constexpr RecordShape kArchive{"WireArchive", kArchiveFields};

constexpr Field kRecordFields[] = {{"Metadata"}, {"Report"}};
constexpr RecordShape kRecord{"WireRecord", kRecordFields};

// Positions 0 to 14 are the case numbers of ReadMetadataField. SilverPerHourGraph has to tolerate
// a missing key because WriteMetadata leaves it out when the graph has no points.
constexpr Field kMetadataFields[] = {
    {"Id"},           {"Profile"},           {"Activity"},
    {"ZoneName"},     {"SpotId", kOptional}, {"DateLabel"},
    {"StartedAt", kOptional}, {"MonstersDefeated", kOptional}, {"MonsterCounter", kDefaulted},
    {"MonsterCountSource"}, {"MonsterDamageType", kOptional}, {"CaptureSource", kOptional},
    {"CaptureDiagnostics"}, {"SilverPerHourGraph", kDefaulted}, {"LegacyEvidence", kOptional},
};
constexpr RecordShape kMetadata{"SessionMetadata", kMetadataFields};

constexpr Field kCounterFields[] = {{"AutoCount", kOptional},
                                    {"Override", kOptional},
                                    {"CaptureEpoch", kOptional},
                                    {"LastSequence", kOptional}};
constexpr RecordShape kCounter{"MonsterCounterRecord", kCounterFields};

// ReadPair takes this table together with one target and reader per entry, so the order here must
// match the argument order in ReadPoint. Both fields are texts, so swapping them would compile and
// quietly exchange time and rate.
constexpr Field kPointFields[] = {{"ElapsedMilliseconds"}, {"SilverPerHour"}};
constexpr RecordShape kPoint{"SessionRatePoint", kPointFields};

constexpr Field kReportFields[] = {{"ElapsedTime"}, {"Loot"}, {"Valuation"}, {"SelectedBuffs"}};
constexpr RecordShape kReport{"WireReport", kReportFields};

constexpr Field kLootFields[] = {{"ItemId"}, {"Quantity"}};
constexpr RecordShape kLoot{"WireLoot", kLootFields};

constexpr Field kEnvelopeFields[] = {{"Format"}, {"Version"}, {"Data"}};
constexpr RecordShape kEnvelope{"SaveEnvelope", kEnvelopeFields};

// The cast needs no range check of its own, since the index comes from a match within the two
// names; an unknown name leaves through TRY as an error.
Decoded<ActivityType> ReadActivity(const Json::Value& value) {
  const size_t index = TRY(JsonRecords::ReadUnitVariant(value, kActivityNames));
  return static_cast<ActivityType>(index);
}

// The default branch stands for field 3, LastSequence. A field added to kCounterFields needs its
// own case, or its value would be read into LastSequence.
Decoded<MonsterCounterRecord> ReadCounter(const Json::Value& value) {
  MonsterCounterRecord counter;
  TRY_VOID(JsonRecords::DecodeRecord(value, kCounter, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: counter.AutoCount = TRY(ReadOptionalText(item)); break;
      case 1: counter.Override = TRY(ReadOptionalText(item)); break;
      case 2: counter.CaptureEpoch = TRY(ReadOptionalText(item)); break;
      default: counter.LastSequence = TRY(ReadOptionalText(item)); break;
    }
    return {};
  }));
  return counter;
}

Decoded<SessionRatePoint> ReadPoint(const Json::Value& value) {
  SessionRatePoint point;
  TRY_VOID(RecordFields::ReadPair(value, kPoint, point.ElapsedMilliseconds, JsonRecords::ReadString,
                                  point.SilverPerHour, JsonRecords::ReadString));
  return point;
}

// Diagnostics have free names, so they are read as a map rather than against a key table. The end
// hint makes insertion cheap when the entries arrive sorted, but the result is correct in other
// orders too; if a key came twice, the first value would stay.
Decoded<std::map<std::string, std::string>> ReadDiagnostics(const Json::Value& value) {
  auto entries = TRY(JsonRecords::ReadMap(value, JsonRecords::ReadString));
  std::map<std::string, std::string> diagnostics;
  for (auto& [key, text] : entries) diagnostics.emplace_hint(diagnostics.end(), std::move(key), std::move(text));
  return diagnostics;
}

// Fills one field per call, driven by DecodeRecord through ReadMetadata. A failed TRY leaves `m`
// partly filled, which does no harm because ReadMetadata then returns the error and drops its
// local record.
Decoded<void> ReadMetadataField(SessionMetadata& m, size_t field, const Json::Value& item) {
  using namespace JsonRecords;
  switch (field) {
    case 0: m.Id = TRY(ReadString(item)); break;
    case 1: m.Profile = TRY(PreferenceRecords::ReadProfileSnapshot(item)); break;
    case 2: m.Activity = TRY(ReadActivity(item)); break;
    case 3: m.ZoneName = TRY(ReadString(item)); break;
    case 4: m.SpotId = TRY(ReadOptionalText(item)); break;
    case 5: m.DateLabel = TRY(ReadString(item)); break;
    case 6: m.StartedAt = TRY(ReadOptionalText(item)); break;
    case 7: m.MonstersDefeated = TRY(ReadOptionalText(item)); break;
    // The counter may be null as well as an object, matching WriteCounter, which writes null when
    // there is none.
    case 8: m.MonsterCounter = TRY(ReadOptional(item, ReadCounter)); break;
    case 9: m.MonsterCountSource = TRY(ReadString(item)); break;
    case 10: m.MonsterDamageType = TRY(ReadOptionalText(item)); break;
    case 11: m.CaptureSource = TRY(ReadOptionalText(item)); break;
    case 12: m.CaptureDiagnostics = TRY(ReadDiagnostics(item)); break;
    case 13: m.SilverPerHourGraph = TRY(ReadList(item, ReadPoint)); break;
    // Kept as whatever JSON value it is, with no shape imposed, so this case has no error to pass
    // on, unlike the others.
    default: m.LegacyEvidence = ReadAnyValue(item); break;
  }
  return {};
}

Decoded<SessionMetadata> ReadMetadata(const Json::Value& value) {
  SessionMetadata metadata;
  TRY_VOID(JsonRecords::DecodeRecord(value, kMetadata, [&](size_t field, const Json::Value& item) {
    return ReadMetadataField(metadata, field, item);
  }));
  return metadata;
}

Decoded<WireLoot> ReadLoot(const Json::Value& value) {
  WireLoot loot;
  TRY_VOID(RecordFields::ReadPair(value, kLoot, loot.ItemId, JsonRecords::ReadU32, loot.Quantity,
                                  JsonRecords::ReadString));
  return loot;
}

// One malformed loot row, buff or valuation fails the whole report, and through ReadWireRecord the
// record and the archive around it; bad rows are not skipped.
Decoded<WireReport> ReadReport(const Json::Value& value) {
  WireReport report;
  TRY_VOID(JsonRecords::DecodeRecord(value, kReport, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: report.ElapsedTime = TRY(JsonRecords::ReadString(item)); break;
      case 1: report.Loot = TRY(JsonRecords::ReadList(item, ReadLoot)); break;
      case 2: report.Valuation = TRY(ValuationRecords::ReadWireValuation(item)); break;
      default:
        report.SelectedBuffs = TRY(JsonRecords::ReadList(item, ValuationRecords::ReadWireBuff));
        break;
    }
    return {};
  }));
  return report;
}

// History and Active share ReadWireRecord, so a running session is stored in the same form as a
// finished one. The difference is that Active may be null.
Decoded<void> ReadArchiveField(WireArchive& a, size_t field, const Json::Value& item) {
  using namespace JsonRecords;
  switch (field) {
    case 0: a.Revision = TRY(ReadString(item)); break;
    case 1: a.History = TRY(ReadList(item, ReadWireRecord)); break;
    case 2: a.Active = TRY(ReadOptional(item, ReadWireRecord)); break;
    case 3: a.SelectedSpotId = TRY(ReadOptionalText(item)); break;
    case 4: a.SelectedActivity = TRY(ReadOptional(item, ReadActivity)); break;
    case 5: a.SelectedZone = TRY(ReadOptionalText(item)); break;
    case 6: a.SelectedMonsterDamageType = TRY(ReadOptionalText(item)); break;
    case 7: a.AutoSpotEnabled = TRY(ReadBool(item)); break;
    case 8: a.AutoSpotLocked = TRY(ReadBool(item)); break;
    default: a.LegacyArchiveEvidence = ReadAnyValue(item); break;
  }
  return {};
}

Decoded<WireArchive> ReadArchive(const Json::Value& value) {
  WireArchive archive;
  TRY_VOID(JsonRecords::DecodeRecord(value, kArchive, [&](size_t field, const Json::Value& item) {
    return ReadArchiveField(archive, field, item);
  }));
  return archive;
}

// The key is written even without an activity, with null as its value, which ReadOptional turns
// back into no activity.
void WriteOptionalActivity(Json::Writer& writer, std::string_view key,
                           const std::optional<ActivityType>& activity) {
  writer.Key(key);
  if (activity) {
    writer.String(ActivityTypeName(*activity));
  } else {
    writer.Null();
  }
}

// The key is already out when the counter is tested, so the early return must still write null;
// leaving without it would put a key with no value into the JSON.
void WriteCounter(Json::Writer& writer, const std::optional<MonsterCounterRecord>& counter) {
  writer.Key("MonsterCounter");
  if (!counter) return writer.Null();
  writer.StartObject();
  W::OptionalText(writer, "AutoCount", counter->AutoCount);
  W::OptionalText(writer, "Override", counter->Override);
  W::OptionalText(writer, "CaptureEpoch", counter->CaptureEpoch);
  W::OptionalText(writer, "LastSequence", counter->LastSequence);
  writer.EndObject();
}

// Writes the keys in the order of kMetadataFields. A new field needs an entry there, a case in
// ReadMetadataField and a line here, or saved records will not read back complete.
void WriteMetadata(Json::Writer& writer, const SessionMetadata& m) {
  writer.StartObject();
  W::Text(writer, "Id", m.Id);
  writer.Key("Profile");
  PreferenceRecords::WriteProfileSnapshot(writer, m.Profile);
  W::Text(writer, "Activity", ActivityTypeName(m.Activity));
  W::Text(writer, "ZoneName", m.ZoneName);
  W::OptionalText(writer, "SpotId", m.SpotId);
  W::Text(writer, "DateLabel", m.DateLabel);
  W::OptionalText(writer, "StartedAt", m.StartedAt);
  W::OptionalText(writer, "MonstersDefeated", m.MonstersDefeated);
  WriteCounter(writer, m.MonsterCounter);
  W::Text(writer, "MonsterCountSource", m.MonsterCountSource);
  W::OptionalText(writer, "MonsterDamageType", m.MonsterDamageType);
  W::OptionalText(writer, "CaptureSource", m.CaptureSource);
  writer.Key("CaptureDiagnostics");
  writer.StartObject();
  // The names themselves become the keys of this object; ReadDiagnostics takes them back without a
  // fixed list.
  for (const auto& [name, value] : m.CaptureDiagnostics) W::Text(writer, name, value);
  writer.EndObject();
  // An empty graph writes no key at all, rather than an empty array. This relies on the entry
  // being marked kDefaulted in kMetadataFields.
  if (!m.SilverPerHourGraph.empty()) {
    writer.Key("SilverPerHourGraph");
    writer.StartArray();
    for (const SessionRatePoint& point : m.SilverPerHourGraph) {
      writer.StartObject();
      W::Text(writer, "ElapsedMilliseconds", point.ElapsedMilliseconds);
      W::Text(writer, "SilverPerHour", point.SilverPerHour);
      writer.EndObject();
    }
    writer.EndArray();
  }
  W::OptionalValue(writer, "LegacyEvidence", m.LegacyEvidence);
  writer.EndObject();
}

void WriteReport(Json::Writer& writer, const WireReport& report) {
  writer.StartObject();
  W::Text(writer, "ElapsedTime", report.ElapsedTime);
  writer.Key("Loot");
  writer.StartArray();
  for (const WireLoot& loot : report.Loot) {
    writer.StartObject();
    // ItemId goes out as a JSON number and is read by ReadU32, while Quantity goes out as text and
    // is read by ReadString. Changing the form on one side alone makes saved loot unreadable.
    W::Unsigned(writer, "ItemId", loot.ItemId);
    W::Text(writer, "Quantity", loot.Quantity);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("Valuation");
  ValuationRecords::WriteWireValuation(writer, report.Valuation);
  writer.Key("SelectedBuffs");
  writer.StartArray();
  for (const auto& buff : report.SelectedBuffs) ValuationRecords::WriteWireBuff(writer, buff);
  writer.EndArray();
  writer.EndObject();
}

// The frame shared by both envelope writers, so their text cannot drift apart around the history.
// `write_history` is called right after the "History" key and must supply exactly one value there:
// the real array in WriteSessionsEnvelope, an empty placeholder in WriteSessionsEnvelopeAround.
template <class History>
void WriteEnvelope(Json::Writer& writer, const WireArchive& a, const History& write_history) {
  writer.StartObject();
  W::Text(writer, "Format", kSessionsFormat);
  W::Unsigned(writer, "Version", kSessionsVersion);
  writer.Key("Data");
  writer.StartObject();
  W::Text(writer, "Revision", a.Revision);
  writer.Key("History");
  write_history(writer);
  writer.Key("Active");
  if (a.Active) {
    WriteWireRecord(writer, *a.Active);
  } else {
    writer.Null();
  }
  W::OptionalText(writer, "SelectedSpotId", a.SelectedSpotId);
  WriteOptionalActivity(writer, "SelectedActivity", a.SelectedActivity);
  W::OptionalText(writer, "SelectedZone", a.SelectedZone);
  W::OptionalText(writer, "SelectedMonsterDamageType", a.SelectedMonsterDamageType);
  W::Bool(writer, "AutoSpotEnabled", a.AutoSpotEnabled);
  W::Bool(writer, "AutoSpotLocked", a.AutoSpotLocked);
  W::OptionalValue(writer, "LegacyArchiveEvidence", a.LegacyArchiveEvidence);
  writer.EndObject();
  writer.EndObject();
}

}  // namespace

// The activity must be one of the two named enumerators, as the index is not checked. The returned
// view points at string literals and so stays valid for the whole run.
std::string_view ActivityTypeName(ActivityType activity) {
  return kActivityNames[static_cast<size_t>(activity)];
}

// Used for history entries and the active session alike, and usable alone to produce one element
// of the history array.
void WriteWireRecord(Json::Writer& writer, const WireRecord& record) {
  writer.StartObject();
  writer.Key("Metadata");
  WriteMetadata(writer, record.Metadata);
  writer.Key("Report");
  WriteReport(writer, record.Report);
  writer.EndObject();
}

void WriteSessionsEnvelope(Json::Writer& writer, const WireArchive& a) {
  WriteEnvelope(writer, a, [&a](Json::Writer& inner) {
    inner.StartArray();
    for (const WireRecord& record : a.History) WriteWireRecord(inner, record);
    inner.EndArray();
  });
}

// Builds the envelope without its history and cuts it where the history belongs. The first text
// ends just after the "History" key, the second carries on with "Active". Putting a JSON array of
// WriteWireRecord objects between them gives a full envelope, so `archive.History` is not looked
// at here.
EnvelopeAroundHistory WriteSessionsEnvelopeAround(const WireArchive& archive) {
  std::string text;
  size_t split = 0;
  {
    // The writer appends to `text`, and the block ends its life before the text is cut in two.
    Json::Writer writer(text);
    WriteEnvelope(writer, archive, [&](Json::Writer& inner) {
      // The empty raw value takes the place of the history, so the writer can go on to the next
      // key as after a real value. The size is taken after it, so that anything written ahead of a
      // value falls into the first half. This needs the writer to append directly to `text`,
      // without holding output back.
      inner.Raw({});
      split = text.size();
    });
  }
  return {text.substr(0, split), text.substr(split)};
}

// Metadata and report are both read into the local record, which is returned only when both
// succeed.
Decoded<WireRecord> ReadWireRecord(const Json::Value& value) {
  WireRecord record;
  TRY_VOID(RecordFields::ReadPair(value, kRecord, record.Metadata, ReadMetadata, record.Report, ReadReport));
  return record;
}

// Checks the form, not the meaning: Format may be any text and Version any number ReadU32 accepts,
// and neither is compared with kSessionsFormat or kSessionsVersion here. Data is decoded in the
// same pass, so an envelope of another version whose Data has a different shape fails with a field
// error, before a caller can look at its Version.
Decoded<SaveEnvelope> EnvelopeFromValue(const Json::Value& value) {
  SaveEnvelope envelope;
  TRY_VOID(JsonRecords::DecodeRecord(value, kEnvelope, [&](size_t field, const Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: envelope.Format = TRY(JsonRecords::ReadString(item)); break;
      case 1: envelope.Version = TRY(JsonRecords::ReadU32(item)); break;
      default: envelope.Data = TRY(ReadArchive(item)); break;
    }
    return {};
  }));
  return envelope;
}

}  // namespace Tracking::ArchiveRecords
