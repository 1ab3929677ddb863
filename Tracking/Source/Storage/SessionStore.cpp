// SessionStore: read, locked save with revision check, import.

#include "Tracking/Source/Storage/SessionStore.hpp"

namespace Tracking::SessionStore {
namespace {

namespace Conversion = ::Tracking::SessionArchive;
using StorageError::StorageError;
using StoreAccess::Loaded;
using StoreAccess::Unreadable;

constexpr uint32_t kFirstVersion = 1;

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

StoreExpected<void> WriteSessionArchiveLocked(const StoreDescriptor& store,
                                              const Platform::FileLock::FileLock& /*held*/,
                                              const SessionArchive& archive) {
  TRY_VOID(StoreAccess::CheckReplaceable(ReadSessionArchive(store), archive.Revision,
                                         [](const SessionArchive& stored) { return stored.Revision; }));
  const ArchiveRecords::WireArchive wire = Conversion::ArchiveToWire(archive);
  return StoreFiles::WriteGzipJsonAtomically(
      store.Directory / kSessionsFileName,
      [&wire](Json::Writer& writer) { ArchiveRecords::WriteSessionsEnvelope(writer, wire); }, store.Limits);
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
