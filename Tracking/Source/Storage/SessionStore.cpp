// SessionStore: read, locked save with revision check, import.

#include "Tracking/Source/Storage/SessionStore.hpp"

#include <string_view>
#include <unordered_map>

namespace Tracking::SessionStore {
namespace {

namespace Conversion = ::Tracking::SessionArchive;
using StorageError::StorageError;
using StoreAccess::Loaded;
using StoreAccess::Unreadable;

namespace Gzip = Platform::Gzip;
constexpr uint32_t kFirstVersion = 1;

// For each history record, the cached record equal to it (which passed its
// checks under these limits and has its text), if any.
using Matches = std::vector<std::optional<size_t>>;
Matches MatchCachedRecords(const SaveCache* cache, const SessionArchive& archive, const StoreDescriptor& store) {
  Matches matches(archive.History.size());
  if (cache == nullptr || cache->Limits != store.Limits) return matches;
  std::unordered_map<std::string_view, size_t> by_id;
  by_id.reserve(cache->Records.size());
  for (size_t i = 0; i < cache->Records.size(); ++i) by_id.emplace(cache->Records[i].Record.Metadata.Id, i);
  for (size_t i = 0; i < archive.History.size(); ++i) {
    const auto found = by_id.find(archive.History[i].Metadata.Id);
    if (found != by_id.end() && cache->Records[found->second].Record == archive.History[i]) matches[i] = found->second;
  }
  return matches;
}

// The cached history text is this history's: every record matched where it stood.
bool SameHistory(const SaveCache* cache, const Matches& matches) {
  if (cache == nullptr || !cache->HistoryText || matches.size() != cache->Records.size()) return false;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i] != i) return false;
  }
  return true;
}

// The revision check: a file our last save left as it was needs no read.
StoreExpected<void> CheckRevision(const StoreDescriptor& store, const SessionArchive& archive, const SaveCache* cache) {
  const std::filesystem::path file = store.Directory / kSessionsFileName;
  if (cache != nullptr && cache->Identity && cache->File == file) {
    const auto identity = Platform::Files::ReadFileIdentity(file);
    if (identity && *identity == *cache->Identity) {
      if (cache->Revision >= archive.Revision) {
        return Logic::Unexpected(StorageError::StaleRevision(cache->Revision, archive.Revision));
      }
      return {};
    }
  }
  return StoreAccess::CheckReplaceable(ReadSessionArchive(store), archive.Revision,
                                       [](const SessionArchive& stored) { return stored.Revision; });
}

// The history's text, "[" records "]" as the envelope holds it, from the
// cached texts of matched records and fresh ones of the others, compressed
// as the member's middle piece. With a cache, it then holds this history.
StoreExpected<Gzip::DeflatePiece> CompressHistory(const SessionArchive& archive, const StoreDescriptor& store,
                                                  const Matches& matches, SaveCache* cache) {
  std::vector<SaveCache::CachedRecord> records;
  records.reserve(archive.History.size());
  std::string json = "[";
  for (size_t i = 0; i < archive.History.size(); ++i) {
    SaveCache::CachedRecord entry;
    if (matches[i]) {
      entry = std::move(cache->Records[*matches[i]]);
    } else {
      entry.Record = archive.History[i];
      Json::Writer writer(entry.Json, static_cast<size_t>(store.Limits.ExpandedBytes));
      ArchiveRecords::WriteWireRecord(writer, Conversion::RecordToWire(archive.History[i]));
    }
    if (i > 0) json += ',';
    json += entry.Json;
    if (json.size() > store.Limits.ExpandedBytes) {
      if (cache != nullptr) {
        // Some of its records were moved out above.
        cache->Records.clear();
        cache->HistoryText.reset();
      }
      return Logic::Unexpected(StorageError::LimitExceeded("Expanded bytes"));
    }
    if (cache != nullptr) records.push_back(std::move(entry));
  }
  json += ']';
  if (cache != nullptr) {
    cache->Records = std::move(records);
    cache->Limits = store.Limits;
    cache->HistoryText.reset();
  }
  Gzip::DeflatePiece piece = TRY(StoreFiles::CompressPiece(json, Gzip::PieceEnd::More));
  if (cache != nullptr) cache->HistoryText = piece;
  return piece;
}

// The whole text at once, for the rare archive whose pieces together pass
// the compressed limit (level 9 may still fit it).
StoreExpected<std::string> CompressWhole(const SessionArchive& archive, const StoreDescriptor& store) {
  std::string json;
  Json::Writer writer(json);
  ArchiveRecords::WriteSessionsEnvelope(writer, Conversion::ArchiveToWire(archive));
  return StoreFiles::CompressWithinLimit(json, store.Limits);
}

// The checked write: the revision check, then the text in three pieces (the
// head up to the history, the history, the rest), each compressed on its own
// and joined into one gzip member, written atomically. With a cache, the
// history's piece comes from the last save when the history is unchanged,
// and only the records not saved before are converted and written anew.
StoreExpected<void> WriteLocked(const StoreDescriptor& store, const SessionArchive& archive, SaveCache* cache,
                                const Matches& matches) {
  TRY_VOID(CheckRevision(store, archive, cache));
  std::optional<Gzip::DeflatePiece> fresh;
  if (!SameHistory(cache, matches)) fresh = TRY(CompressHistory(archive, store, matches, cache));
  const Gzip::DeflatePiece& history = fresh ? *fresh : *cache->HistoryText;
  const auto around = ArchiveRecords::WriteSessionsEnvelopeAround(Conversion::ArchiveToWireBesideHistory(archive));
  if (around.Head.size() + history.Length + around.Tail.size() > store.Limits.ExpandedBytes) {
    return Logic::Unexpected(StorageError::LimitExceeded("Expanded bytes"));
  }
  const Gzip::DeflatePiece head = TRY(StoreFiles::CompressPiece(around.Head, Gzip::PieceEnd::More));
  const Gzip::DeflatePiece tail = TRY(StoreFiles::CompressPiece(around.Tail, Gzip::PieceEnd::Last));
  const Gzip::DeflatePiece* const pieces[] = {&head, &history, &tail};
  std::string packed;
  if (Gzip::JoinedGzipBytes(pieces) <= store.Limits.CompressedBytes) {
    packed = Gzip::JoinGzipMember(pieces);
  } else {
    packed = TRY(CompressWhole(archive, store));
  }
  const std::filesystem::path file = store.Directory / kSessionsFileName;
  if (cache != nullptr) cache->Identity.reset();
  TRY_VOID(StoreFiles::WritePackedAtomically(file, packed));
  if (cache != nullptr) {
    // Under the lock still, so the identity read is that of our own file.
    if (auto identity = Platform::Files::ReadFileIdentity(file)) {
      cache->File = file;
      cache->Identity = *identity;
      cache->Revision = archive.Revision;
    }
  }
  return {};
}

}  // namespace

StoreExpected<SessionReadOutcome> ReadSessionArchive(const StoreDescriptor& store) {
  auto document = StoreFiles::ReadGzipJson(store.Directory / kSessionsFileName, store.Limits);
  if (!document) return StoreAccess::OutcomeOfFailedRead<SessionArchive>(std::move(document).error());
  auto version = StoreAccess::ReadEnvelopeVersion(*document, ArchiveRecords::kSessionsFormat);
  if (!version) return SessionReadOutcome(Unreadable{std::move(version).error()});
  if (*version < kFirstVersion || *version > ArchiveRecords::kSessionsVersion) {
    return SessionReadOutcome(StoreAccess::UnsupportedVersion{*version});
  }
  auto envelope = ArchiveRecords::EnvelopeFromValue(*document);
  if (!envelope) return SessionReadOutcome(Unreadable{StorageError::Json(std::move(envelope).error())});
  auto archive = Conversion::ArchiveFromWire(envelope->Data, store.Limits);
  if (!archive) return SessionReadOutcome(Unreadable{std::move(archive).error()});
  return SessionReadOutcome(Loaded<SessionArchive>{std::move(*archive)});
}

StoreExpected<void> SaveSessionArchive(const StoreDescriptor& store, const SessionArchive& archive) {
  TRY_VOID(Conversion::ValidateSessionArchive(archive, store.Limits));
  const auto lock = TRY(StoreAccess::OpenStoreLock(store.Directory, kSessionsLockName));
  return WriteSessionArchiveLocked(store, lock, archive);
}

StoreExpected<void> SaveSessionArchive(const StoreDescriptor& store, const SessionArchive& archive,
                                       SaveCache& cache) {
  // The cached records passed these very checks when they were cached.
  const Matches matches = MatchCachedRecords(&cache, archive, store);
  std::vector<bool> passed(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) passed[i] = matches[i].has_value();
  TRY_VOID(Conversion::ValidateSessionArchive(archive, store.Limits, passed));
  const auto lock = TRY(StoreAccess::OpenStoreLock(store.Directory, kSessionsLockName));
  return WriteLocked(store, archive, &cache, matches);
}

StoreExpected<void> WriteSessionArchiveLocked(const StoreDescriptor& store,
                                              const Platform::FileLock::FileLock& /*held*/,
                                              const SessionArchive& archive) {
  return WriteLocked(store, archive, nullptr, Matches(archive.History.size()));
}

Logic::Expected<void, ImportError::ImportError> ImportSessionArchive(const StoreDescriptor& store,
                                                                     const SessionArchive& archive) {
  return StoreAccess::ImportIfAbsent(
      Conversion::ValidateSessionArchive(archive, store.Limits), store.Directory, kSessionsLockName,
      kSessionsFileName, [&](const Platform::FileLock::FileLock& lock) {
        return WriteSessionArchiveLocked(store, lock, archive);
      });
}

}  // namespace Tracking::SessionStore
