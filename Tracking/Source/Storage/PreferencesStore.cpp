// PreferencesStore: checks, read, locked save with revision check, import.

#include "Tracking/Source/Storage/PreferencesStore.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"

#include <array>

// GCC 12 takes the moves of a StorageError held in a variant for reads of
// uninitialised memory once they are inlined here (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Tracking::PreferencesStore {
namespace {

using Logic::Unexpected;
using SessionArchive::CheckTextLimit;
using StorageError::StorageError;
using StoreAccess::Loaded;
using StoreAccess::Unreadable;

// Reads and writes the settings file under one set of value rules, ValidatePreferences, which runs
// before a save or an import and again on what is read. A read goes through decompression,
// envelope version, record, values and revision, and stops at the first step that fails. A save
// validates, takes the lock, reads the stored file again to compare revisions, and writes while
// still holding the lock. Save and import share WritePreferencesLocked, which checks nothing
// itself.
constexpr std::array<std::string_view, 9> kRegions{"NA", "EU", "KR", "JP", "TW", "SA", "RU", "ASIA", "MENA"};
constexpr int32_t kHudCoordinateLimit = 100'000;

// Both bounds are included: for the UI scale 75, 80 and 150 pass, while 77 and 155 fail.
bool InSteps(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && value % 5 == 0;
}

// Accepts a bare file name only. "fonts/a.ttf" fails on the separator and "..", like any name with
// a leading dot, on the last test.
StoreExpected<void> CheckUiFont(const std::string& font) {
  TRY_VOID(CheckTextLimit(font, 200));
  const bool bad_character = font.find_first_of("/:\\") != std::string::npos ||
                             Logic::TextChecks::TextHasControlCharacter(font);
  if (bad_character || font.starts_with('.')) return Unexpected(StorageError::Validation("UI font filename"));
  return {};
}

StoreExpected<void> CheckOptionalText(const std::optional<std::string>& text, size_t max_bytes) {
  return text ? CheckTextLimit(*text, max_bytes) : StoreExpected<void>();
}

}  // namespace

TrackingPreferences DefaultPreferences() { return TrackingPreferences{}; }

StoreExpected<void> ValidatePreferences(const TrackingPreferences& p) {
  TRY_VOID(SessionArchive::ValidateProfileSnapshot(p.Profile));
  TRY_VOID(CheckUiFont(p.UiFont));
  // The comparison is exact, so "na" is refused.
  if (std::find(kRegions.begin(), kRegions.end(), p.Region) == kRegions.end()) {
    return Unexpected(StorageError::Validation("Region"));
  }
  if (!InSteps(p.UiScale, 75, 150)) return Unexpected(StorageError::Validation("UI scale"));
  if (!InSteps(p.CompanionScale, 50, 200)) return Unexpected(StorageError::Validation("Companion scale"));
  if (!InSteps(p.HudOpacity, 10, 100)) return Unexpected(StorageError::Validation("HUD opacity"));
  if (p.HudPosition != "default" && p.HudPosition != "custom") {
    return Unexpected(StorageError::Validation("HUD position mode"));
  }
  const auto in_range = [](int32_t value) { return value >= -kHudCoordinateLimit && value <= kHudCoordinateLimit; };
  // Both coordinates must be set or both absent. The first test also protects the dereference of
  // HudY, which is reached only when HudX and HudY are both set. A pair of -100000 and 100000
  // passes; 100001 fails.
  if (p.HudX.has_value() != p.HudY.has_value() || (p.HudX && (!in_range(*p.HudX) || !in_range(*p.HudY)))) {
    return Unexpected(StorageError::Validation("HUD coordinates"));
  }
  TRY_VOID(CheckOptionalText(p.HudMonitor, 256));
  TRY_VOID(CheckTextLimit(p.Shortcut, 80));
  return CheckOptionalText(p.CaptureAdapter, 256);
}

StoreExpected<PreferencesReadOutcome> ReadPreferences(const StoreDescriptor& store) {
  auto document = StoreFiles::ReadGzipJson(store.Directory / kPreferencesFileName, store.Limits);
  if (!document) return StoreAccess::OutcomeOfFailedRead<LoadedPreferences>(std::move(document).error());
  auto version = StoreAccess::ReadEnvelopeVersion(*document, PreferenceRecords::kPreferencesFormat);
  // Unusable content is returned as an outcome inside a successful result, so callers must look at
  // the outcome as well as for an error.
  if (!version) return PreferencesReadOutcome(Unreadable{std::move(version).error()});
  // Decided before the record is decoded, so a file with another version is reported as such and
  // not as a malformed record.
  if (*version != PreferenceRecords::kPreferencesVersion) {
    return PreferencesReadOutcome(StoreAccess::UnsupportedVersion{*version});
  }
  auto data = PreferenceRecords::ReadPreferencesEnvelope(*document);
  if (!data) return PreferencesReadOutcome(Unreadable{StorageError::Json(std::move(data).error())});
  // Decoding proved only the types. One bad value, such as a UI scale of 77, makes the whole file
  // Unreadable; no setting is replaced by its default.
  if (auto valid = ValidatePreferences(data->Preferences); !valid) {
    return PreferencesReadOutcome(Unreadable{std::move(valid).error()});
  }
  auto revision = SessionArchive::ParseStoredDecimal(data->Revision);
  if (!revision) return PreferencesReadOutcome(Unreadable{std::move(revision).error()});
  return PreferencesReadOutcome(Loaded<LoadedPreferences>{{*revision, std::move(data->Preferences)}});
}

StoreExpected<void> SavePreferences(const StoreDescriptor& store, uint64_t proposed,
                                    const TrackingPreferences& preferences) {
  // Refuses bad settings before the lock is opened.
  TRY_VOID(ValidatePreferences(preferences));
  // The lock lives until the function returns and so spans the re-read and the write. Otherwise
  // another writer could store a newer revision between the two and lose it.
  const auto lock = TRY(StoreAccess::OpenStoreLock(store.Directory, kPreferencesLockName));
  // With revision 7 stored, a proposed 8 goes on to the write, while 7 or 6 is refused.
  TRY_VOID(StoreAccess::CheckReplaceable(ReadPreferences(store), proposed,
                                         [](const LoadedPreferences& stored) { return stored.Revision; }));
  return WritePreferencesLocked(store, lock, proposed, preferences);
}

// The lock parameter is unnamed because it is never used, only demanded. Settings and revision are
// written as given, so the caller must have checked both.
StoreExpected<void> WritePreferencesLocked(const StoreDescriptor& store,
                                           const Platform::FileLock::FileLock& /*held*/, uint64_t revision,
                                           const TrackingPreferences& preferences) {
  const PreferenceRecords::WirePreferences data{Logic::DecimalText::FormatDecimalU64(revision), preferences};
  return StoreFiles::WriteGzipJsonAtomically(
      store.Directory / kPreferencesFileName,
      [&data](Json::Writer& writer) { PreferenceRecords::WritePreferencesEnvelope(writer, data); }, store.Limits);
}

Logic::Expected<void, ImportError::ImportError> ImportPreferences(const StoreDescriptor& store,
                                                                  const TrackingPreferences& preferences) {
  // The validation result is an argument and thus computed before ImportIfAbsent runs, ahead of
  // any locking.
  return StoreAccess::ImportIfAbsent(ValidatePreferences(preferences), store.Directory, kPreferencesLockName,
                                     kPreferencesFileName, [&](const Platform::FileLock::FileLock& lock) {
                                       // Starting at revision 1 means that the next save must
                                       // propose at least 2.
                                       return WritePreferencesLocked(store, lock, 1, preferences);
                                     });
}

}  // namespace Tracking::PreferencesStore
