// LegacySessions: legacy sessions export to a new session archive file.

#include "Tracking/Source/Legacy/LegacySessions.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Tracking/Source/Legacy/LegacyValuation.hpp"
#include "Tracking/Source/Legacy/LegacyValues.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"

#include <set>
#include <utility>

namespace Tracking::LegacySessions {
namespace {

using ArchiveRecords::ActivityType;
using ArchiveRecords::SessionMetadata;
using Logic::BuffCosts::SelectedBuff;
using LegacyValues::FindPresent;
using LegacyValues::ReadOptionalSafeInteger;
using LegacyValues::ReadOptionalString;
using LegacyValues::ReadRequiredString;
using LegacyValues::RequireObject;
using SessionArchive::SessionRecord;

// Turns a legacy sessions export, plain or gzip JSON, into one session archive and hands it to the
// session store. ImportLegacySessions reads and parses the source, ReadLegacyArchive walks the
// document, and ConvertLegacySessionRecord does the same work for history entries and the active
// record. Refusals end the import at once, while incomplete valuations add a warning to the
// summary and let it go on. The source JSON travels along as evidence: each record keeps its own,
// and the archive keeps the rest of the document. The store is called after the whole archive has
// been built.
constexpr uint64_t kMaxBuffDenominator = 1'000'000;

Logic::Unexpected<ImportError> Refuse(ImportError error) { return Logic::Unexpected(std::move(error)); }

Logic::Unexpected<ImportError> RefuseStorage(StorageError::StorageError error) {
  return Logic::Unexpected(ImportError::Storage(std::move(error)));
}

ImportExpected<uint64_t> ReadElapsedMilliseconds(const Json::Value& record) {
  const Json::Value* elapsed = FindPresent(record, "elapsedSeconds");
  // A record without an elapsed time is refused instead of being counted as zero seconds.
  if (elapsed == nullptr) return Refuse(ImportError::InvalidLegacy("Elapsed seconds"));
  const uint64_t seconds = TRY(LegacyValues::ReadSafeInteger(*elapsed));
  // The limit is tested before the multiplication, on the value as the export gives it. 90 seconds
  // then become 90,000 milliseconds.
  if (seconds > kMaxLegacyElapsedSeconds) return Refuse(ImportError::InvalidLegacy("Elapsed time limit"));
  return seconds * 1'000;
}

ImportExpected<ActivityType> ReadActivity(const Json::Value& record) {
  const std::optional<std::string> activity = TRY(ReadOptionalString(record, "activityType"));
  // A record that names no activity counts as grinding. An unknown name is refused, so a misspelt
  // one does not end up under the wrong activity.
  if (!activity || *activity == "grinding") return ActivityType::Grinding;
  if (*activity == "gathering") return ActivityType::Gathering;
  return Refuse(ImportError::InvalidLegacy("Activity"));
}

ImportExpected<std::map<std::string, std::string>> ReadDiagnostics(const Json::Value& record) {
  std::map<std::string, std::string> diagnostics;
  const Json::Value* value = record.Find("captureDiagnostics");
  if (value == nullptr) return diagnostics;
  TRY_VOID(RequireObject(*value));
  // AsObject can be dereferenced because RequireObject has just refused other kinds of value.
  for (const Json::Member& member : *value->AsObject()) {
    const uint64_t count = TRY(LegacyValues::ReadSafeInteger(member.Value));
    // The count is checked as a number first and then stored as decimal text, the form the
    // metadata map uses.
    diagnostics.emplace(member.Key, Logic::DecimalText::FormatDecimalU64(count));
  }
  return diagnostics;
}

// The descriptive keys, in the order the import reads them.
ImportExpected<SessionMetadata> ReadRecordMetadata(const Json::Value& record) {
  SessionMetadata metadata;
  const Json::Value* profile = record.Find("profile");
  // The profile has no fallback here, unlike the preferences import, which can build one from flat
  // keys.
  if (profile == nullptr) return Refuse(ImportError::InvalidLegacy("Profile"));
  metadata.Profile = TRY(LegacyValues::ReadLegacyProfile(*profile));
  metadata.Activity = TRY(ReadActivity(record));
  metadata.CaptureDiagnostics = TRY(ReadDiagnostics(record));
  metadata.Id = TRY(ReadRequiredString(record, "id"));
  metadata.ZoneName = TRY(ReadRequiredString(record, "zoneName"));
  metadata.SpotId = TRY(ReadOptionalString(record, "spotId"));
  metadata.DateLabel = TRY(ReadRequiredString(record, "dateLabel"));
  metadata.StartedAt = TRY(ReadOptionalString(record, "startedAt"));
  // Left unset when the export has no count, so that an unknown number stays distinct from a
  // recorded "0".
  if (const auto defeated = TRY(ReadOptionalSafeInteger(record, "monstersDefeated"))) {
    metadata.MonstersDefeated = Logic::DecimalText::FormatDecimalU64(*defeated);
  }
  metadata.MonsterCountSource =
      TRY(ReadOptionalString(record, "monsterCountSource")).value_or("unavailable");
  metadata.MonsterDamageType = TRY(ReadOptionalString(record, "monsterDamageType"));
  metadata.CaptureSource = TRY(ReadOptionalString(record, "captureSource"));
  return metadata;
}

// "group": given, it must hold more than white space and differ from the
// groups of the record's other buffs.
ImportExpected<void> CheckBuffGroup(const Json::Value& buff, std::set<std::string>& groups) {
  const std::optional<std::string> group = TRY(ReadOptionalString(buff, "group"));
  // insert reports false in its second part when the group is already in the set, so the test both
  // records the group and detects a repeat. With two buffs in group "food", the first is entered
  // and the second refused. Buffs without a group skip the test and may be any number.
  if (group && (Logic::DecimalText::IsBlank(*group) || !groups.insert(*group).second)) {
    return Refuse(ImportError::InvalidLegacy("Buff group"));
  }
  return {};
}

ImportExpected<std::optional<uint64_t>> ReadBuffTimestamp(const Json::Value& buff) {
  const std::optional<std::string> text = TRY(ReadOptionalString(buff, "costRetrievedAt"));
  // No text gives no timestamp, which stays distinct from a timestamp of 0.
  if (!text) return std::optional<uint64_t>();
  const std::optional<Rfc3339::Rfc3339Time> time = Rfc3339::ParseRfc3339(*text);
  if (!time) return Refuse(ImportError::InvalidLegacy("Buff timestamp"));
  const int64_t milliseconds = time->UnixMilliseconds();
  // Checked while the value is still signed, because the cast below would turn a negative one into
  // a huge number. 1969-12-31T23:59:59.999Z gives -1 and is refused; 1970-01-01T00:00:00.5Z gives
  // 500.
  if (milliseconds < 0) return Refuse(ImportError::InvalidLegacy("Buff timestamp range"));
  return std::optional<uint64_t>(static_cast<uint64_t>(milliseconds));
}

ImportExpected<SelectedBuff> ReadLegacyBuff(const Json::Value& buff, std::set<std::string>& groups) {
  TRY_VOID(RequireObject(buff));
  // The set belongs to the caller and is shared by the buffs of one record, so calling this adds
  // the buff's group to it.
  TRY_VOID(CheckBuffGroup(buff, groups));
  SelectedBuff selected;
  selected.Evidence.SourceTimestampUnixMilliseconds = TRY(ReadBuffTimestamp(buff));
  const std::optional<uint64_t> denominator = TRY(ReadOptionalSafeInteger(buff, "costDenominator"));
  // Zero is refused since this value serves as a divisor, and the upper bound makes the cast to 32
  // bits below lossless. A buff without the key gets 1.
  if (denominator && (*denominator == 0 || *denominator > kMaxBuffDenominator)) {
    return Refuse(ImportError::InvalidLegacy("Buff charges"));
  }
  selected.ChargeDenominator = static_cast<uint32_t>(denominator.value_or(1));
  if (const auto seconds = TRY(ReadOptionalSafeInteger(buff, "durationSeconds"))) {
    // A duration of zero is refused, while a missing one leaves the field unset. 900 seconds are
    // stored as 900,000 milliseconds.
    if (*seconds == 0) return Refuse(ImportError::InvalidLegacy("Buff duration"));
    selected.DurationMilliseconds = *seconds * 1'000;
  }
  selected.BuffId = TRY(ReadRequiredString(buff, "id"));
  selected.CostPerUse = TRY(ReadOptionalSafeInteger(buff, "costPerUse"));
  selected.Evidence.Region = TRY(ReadOptionalString(buff, "costRegion"));
  selected.Evidence.SourceId = TRY(ReadOptionalString(buff, "costSource"));
  return selected;
}

// Values the converted record and warns when its net total is incomplete.
ImportExpected<void> CheckReconstructedValue(const SessionRecord& converted,
                                             std::vector<std::string>& warnings) {
  // The computed value is used for this check alone and is not stored. A valuation that fails
  // refuses the import; one that works but lacks a complete net total merely adds a warning.
  const auto valued = Logic::LootValues::ValueLoot(converted.Report.Loot, converted.Report.Valuation);
  if (!valued) return Refuse(ImportError::InvalidLegacy("Valuation"));
  if (!valued->NetComplete) {
    // The record's id leads the text, because warnings from all converted records end up in one
    // list.
    warnings.push_back(converted.Metadata.Id +
                       ": incomplete reconstructed valuation; original totals retained in LegacyEvidence");
  }
  return {};
}

// The document without "history" and "active".
Json::Value ArchiveEvidence(const Json::Object& root) {
  std::vector<Json::Member> kept;
  kept.reserve(root.size());
  for (const Json::Member& member : root) {
    // These two members are left out because their records already carry their own source JSON in
    // LegacyEvidence. Other members, "metadata" among them, are copied.
    if (member.Key != "history" && member.Key != "active") kept.push_back(member);
  }
  return Json::Value(Json::Object::FromMembers(std::move(kept)));
}

ImportExpected<void> ReadVersion(const Json::Value& document) {
  const Json::Value* version = document.Find("version");
  // A missing version and one that is not an unsigned number both leave the pointer null and get
  // the same refusal. A readable number other than 1 or 2, such as 3, is reported with its value.
  const uint64_t* number = version ? version->AsUnsigned() : nullptr;
  if (number == nullptr) return Refuse(ImportError::InvalidLegacy("Version"));
  if (*number != 1 && *number != 2) return Refuse(ImportError::UnsupportedVersion(*number));
  return {};
}

// The selected zone: from "selectedZone", else from the active record.
ImportExpected<void> ReadSelectedZone(const Json::Value& document, const Json::Value* active,
                                      SessionArchive::SessionArchive& archive) {
  const Json::Value* zone = FindPresent(document, "selectedZone");
  // The raw active record can stand in for the zone object since it has "zoneName" and
  // "monsterDamageType" under the same keys. With neither present, the archive is left without a
  // selection from here.
  if (zone == nullptr) zone = active;
  if (zone == nullptr) return {};
  TRY_VOID(RequireObject(*zone));
  archive.SelectedZone = TRY(ReadRequiredString(*zone, "zoneName"));
  archive.SelectedMonsterDamageType = TRY(ReadOptionalString(*zone, "monsterDamageType"));
  return {};
}

}  // namespace

ImportExpected<std::vector<SelectedBuff>> ReadLegacyBuffs(const Json::Value& record) {
  const Json::Value* value = record.Find("selectedBuffs");
  // A record without the member simply has no buffs, but a member of another kind than an array is
  // refused.
  if (value == nullptr) return std::vector<SelectedBuff>();
  const Json::Array* elements = value->AsArray();
  if (elements == nullptr) return Refuse(ImportError::InvalidLegacy("Selected buffs array"));
  // Tested before any space is reserved or any element is read, so an oversized list costs no
  // work.
  if (elements->size() > kMaxLegacySelectedBuffs) {
    return Refuse(ImportError::InvalidLegacy("Legacy selected buff limit"));
  }
  std::vector<SelectedBuff> buffs;
  buffs.reserve(elements->size());
  // A fresh set for each call: groups must differ within one record, while another record may use
  // the same names again.
  std::set<std::string> groups;
  for (const Json::Value& element : *elements) buffs.push_back(TRY(ReadLegacyBuff(element, groups)));
  // The caller receives the list CopySelectedBuffs returns, not the one built above; if that call
  // fails, the record is refused.
  auto copied = Logic::BuffCosts::CopySelectedBuffs(buffs);
  if (!copied) return Refuse(ImportError::InvalidLegacy("Buff snapshots"));
  return std::move(*copied);
}

ImportExpected<SessionRecord> ConvertLegacySessionRecord(const Json::Value& record,
                                                         const Json::Value* metadata,
                                                         const StoreFiles::StoreLimits& limits,
                                                         std::vector<std::string>& warnings) {
  // From here the parts are filled in a fixed order, and the first one that fails decides the
  // error. Validation and valuation come last because they look at the assembled record.
  TRY_VOID(RequireObject(record));
  SessionRecord converted;
  converted.Report.ElapsedTime = TRY(ReadElapsedMilliseconds(record));
  converted.Report.Valuation = TRY(LegacyValuation::ReadLegacyValuation(record, metadata));
  converted.Report.Loot = TRY(LegacyValuation::ReadLegacyLoot(record));
  // History entries arrive with a null pointer and skip this. It runs for an active record when
  // the document has "metadata" and there is loot to apply it to, and it comes after both reads
  // because it works on their results.
  if (metadata != nullptr && !converted.Report.Loot.empty()) {
    TRY_VOID(LegacyValuation::RecoverSavedMetadata(record, *metadata, converted.Report.Loot,
                                                   converted.Report.Valuation));
  }
  converted.Metadata = TRY(ReadRecordMetadata(record));
  // Set before validation, so the record is checked against the store limits with its evidence
  // included.
  converted.Metadata.LegacyEvidence = record;
  converted.Report.SelectedBuffs = TRY(ReadLegacyBuffs(record));
  if (auto valid = SessionArchive::ValidateSessionRecord(converted, limits); !valid) {
    return RefuseStorage(std::move(valid).error());
  }
  TRY_VOID(CheckReconstructedValue(converted, warnings));
  return converted;
}

ImportExpected<SessionArchive::SessionArchive> ReadLegacyArchive(const Json::Value& document,
                                                                 const StoreFiles::StoreLimits& limits,
                                                                 SessionImportSummary& summary) {
  // Must come first: the dereferenced AsObject call further down relies on the document being an
  // object.
  TRY_VOID(RequireObject(document));
  TRY_VOID(ReadVersion(document));
  const Json::Value* history = document.Find("history");
  const Json::Array* records = history ? history->AsArray() : nullptr;
  if (records == nullptr) return Refuse(ImportError::InvalidLegacy("History"));
  // The count is checked before reserving and converting, so an export with too many entries is
  // refused without work on its records.
  if (records->size() > limits.HistoryRecords) {
    return RefuseStorage(StorageError::StorageError::LimitExceeded("Legacy history"));
  }
  SessionArchive::SessionArchive archive;
  archive.Revision = 1;
  archive.History.reserve(records->size());
  for (const Json::Value& record : *records) {
    // Saved metadata is passed for the active record alone, so history entries get null. The first
    // entry that fails ends the whole import; none is skipped.
    archive.History.push_back(TRY(ConvertLegacySessionRecord(record, nullptr, limits, summary.Warnings)));
  }
  const Json::Value* active = FindPresent(document, "active");
  if (active != nullptr) {
    archive.Active = TRY(ConvertLegacySessionRecord(*active, document.Find("metadata"), limits,
                                                    summary.Warnings));
  }
  archive.LegacyArchiveEvidence = ArchiveEvidence(*document.AsObject());
  // Takes the source JSON of the active record, not the converted one, because that is what can
  // replace a missing "selectedZone".
  TRY_VOID(ReadSelectedZone(document, active, archive));
  archive.AutoSpotEnabled = TRY(LegacyValues::ReadFlag(document, "autoSpotEnabled", false));
  archive.AutoSpotLocked = TRY(LegacyValues::ReadFlag(document, "autoSpotLocked", false));
  // The counts are set once everything has succeeded, whereas warnings were added along the way.
  // After a failure the summary may therefore hold warnings without counts; ImportLegacySessions
  // does not return it then.
  summary.HistoryCount = archive.History.size();
  summary.HasActive = archive.Active.has_value();
  return archive;
}

ImportExpected<SessionImportSummary> ImportLegacySessions(const std::filesystem::path& source,
                                                          const StoreFiles::StoreDescriptor& store) {
  const StoreFiles::StoreLimits& limits = store.Limits;
  // The compressed limit bounds this first read for both forms, since the form is not known until
  // the bytes are here.
  auto bytes = StoreFiles::ReadFileLimited(source, limits.CompressedBytes, StoreFiles::OpenRule::AsGiven);
  if (!bytes) return RefuseStorage(std::move(bytes).error());
  Json::Value document;
  // 1f 8b are the two bytes a gzip stream starts with. The content decides, not the file name, and
  // the size test keeps the indexing valid for an empty or one-byte file.
  if (bytes->size() >= 2 && (*bytes)[0] == '\x1f' && (*bytes)[1] == '\x8b') {
    // Read again through the gzip reader rather than inflating the copy in
    // memory: it applies the same size checks the stores rely on.
    auto inflated = StoreFiles::ReadGzipJson(source, limits, StoreFiles::OpenRule::AsGiven);
    if (!inflated) return RefuseStorage(std::move(inflated).error());
    document = std::move(*inflated);
  } else {
    // Plain JSON has nothing left to inflate, so its size is held directly to the expanded limit,
    // in addition to the read limit above.
    if (bytes->size() > limits.ExpandedBytes) {
      return RefuseStorage(StorageError::StorageError::LimitExceeded("Legacy JSON bytes"));
    }
    auto parsed = Json::ParseStrictJson(*bytes);
    if (!parsed) return RefuseStorage(StorageError::StorageError::Json(parsed.error()));
    document = std::move(*parsed);
  }
  bytes->clear();
  SessionImportSummary summary;
  const SessionArchive::SessionArchive archive = TRY(ReadLegacyArchive(document, limits, summary));
  if (auto written = SessionStore::ImportSessionArchive(store, archive); !written) {
    // The store's error is passed on as it is, without the Storage wrapper that RefuseStorage puts
    // around read and parse errors.
    return Logic::Unexpected(std::move(written).error());
  }
  return summary;
}

}  // namespace Tracking::LegacySessions
