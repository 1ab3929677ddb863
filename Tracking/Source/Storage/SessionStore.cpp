// SessionStore: read, locked save with revision check, import.

#include "Tracking/Source/Storage/SessionStore.hpp"

namespace Tracking::SessionStore {
namespace {

namespace Conversion = ::Tracking::SessionArchive;
using StorageError::StorageError;
using StoreAccess::Loaded;
using StoreAccess::Unreadable;

namespace Gzip = Platform::Gzip;
constexpr uint32_t kFirstVersion = 1;

bool HoldsHistory(const SaveCache& cache, const SessionArchive& archive, const StoreDescriptor& store) {
  return cache.History && cache.Limits == store.Limits && *cache.History == archive.History;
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

// The history's text, "[" records "]" as the envelope holds it, compressed
// as the member's middle piece.
StoreExpected<Gzip::DeflatePiece> CompressHistory(const SessionArchive& archive, const StoreDescriptor& store) {
  std::string json;
  Json::Writer writer(json, static_cast<size_t>(store.Limits.ExpandedBytes));
  writer.StartArray();
  for (const auto& record : archive.History) ArchiveRecords::WriteWireRecord(writer, Conversion::RecordToWire(record));
  writer.EndArray();
  if (writer.Overflowed()) return Logic::Unexpected(StorageError::LimitExceeded("Expanded bytes"));
  return StoreFiles::CompressPiece(json, Gzip::PieceEnd::More);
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
// history's piece comes from the last save when the history is unchanged.
StoreExpected<void> WriteLocked(const StoreDescriptor& store, const SessionArchive& archive, SaveCache* cache,
                                Conversion::HistoryChecks history_cached) {
  TRY_VOID(CheckRevision(store, archive, cache));
  std::optional<Gzip::DeflatePiece> fresh;
  if (history_cached == Conversion::HistoryChecks::Needed) {
    if (cache != nullptr) cache->History.reset();
    fresh = TRY(CompressHistory(archive, store));
    if (cache != nullptr) {
      cache->HistoryText = std::move(*fresh);
      cache->History = archive.History;
      cache->Limits = store.Limits;
      fresh.reset();
    }
  }
  const Gzip::DeflatePiece& history = fresh ? *fresh : cache->HistoryText;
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
  const auto history_cached =
      HoldsHistory(cache, archive, store) ? Conversion::HistoryChecks::Passed : Conversion::HistoryChecks::Needed;
  TRY_VOID(Conversion::ValidateSessionArchive(archive, store.Limits, history_cached));
  const auto lock = TRY(StoreAccess::OpenStoreLock(store.Directory, kSessionsLockName));
  return WriteLocked(store, archive, &cache, history_cached);
}

StoreExpected<void> WriteSessionArchiveLocked(const StoreDescriptor& store,
                                              const Platform::FileLock::FileLock& /*held*/,
                                              const SessionArchive& archive) {
  return WriteLocked(store, archive, nullptr, Conversion::HistoryChecks::Needed);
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
