#pragma once
// SessionStore: "sessions.qxdata" in the data folder, read without a lock and
// saved under the exclusive lock of "sessions.lock" with a revision check,
// so a writer working from an old copy can never overwrite newer data and a
// file that cannot be read is never overwritten. Replacement is atomic: a
// reader sees the old or the new archive. Blocking; called from the tracking
// worker thread (and the maintenance import), any thread is safe.
//
//   auto outcome = TRY(ReadSessionArchive(store));
//   if (auto* loaded = std::get_if<StoreAccess::Loaded<SessionArchive>>(&outcome)) ...
//   archive.Revision = last_revision + 1;
//   TRY_VOID(SaveSessionArchive(store, archive));  // StaleRevision when not newer.

#include "Platform/Source/FileLock.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Storage/StoreAccess.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::SessionStore {

using SessionArchive::SessionArchive;
using StoreFiles::StoreDescriptor;
using StoreFiles::StoreExpected;
using SessionReadOutcome = StoreAccess::StoreReadOutcome<SessionArchive>;

inline constexpr std::string_view kSessionsFileName = "sessions.qxdata";
inline constexpr std::string_view kSessionsLockName = "sessions.lock";

// Versions 1 to 4 read alike (Loaded); another version is UnsupportedVersion;
// a file that cannot be used is Unreadable with the reason. Takes no lock.
[[nodiscard]] StoreExpected<SessionReadOutcome> ReadSessionArchive(const StoreDescriptor& store);

// Checks the archive, takes the lock, re-reads the file and writes the
// archive (Version 4) only when the stored revision is lower than the
// archive's Revision; releases the lock on every path.
[[nodiscard]] StoreExpected<void> SaveSessionArchive(const StoreDescriptor& store,
                                                     const SessionArchive& archive);

// What one owner's saves keep from one save to the next, so that a save
// costs what changed since: the file as the last save left it (its path,
// identity and revision) and the history as last written (each record, as
// checked under `Limits`, with its text, and the whole history compressed).
// Each part is checked before it is used: a file changed behind us is read
// again, a record that differs in any way is checked and written afresh.
// Owned by one thread.
struct SaveCache {
  struct CachedRecord {
    ::Tracking::SessionArchive::SessionRecord Record;
    std::string Json;
  };
  std::filesystem::path File;
  std::optional<Platform::Files::FileIdentity> Identity;  // Only while the file is ours.
  uint64_t Revision = 0;                                  // The revision written there.
  StoreFiles::StoreLimits Limits;
  std::vector<CachedRecord> Records;                        // In the history's order.
  std::optional<Platform::Gzip::DeflatePiece> HistoryText;  // Of Records, as they stand.
};

// SaveSessionArchive with what `cache` holds from the saves before. The
// stored file holds the same text either way; only the revision check skips
// the read of a file whose identity is the one our last save left, a
// record saved before is neither checked nor converted again, and an
// unchanged history is not compressed again.
[[nodiscard]] StoreExpected<void> SaveSessionArchive(const StoreDescriptor& store, const SessionArchive& archive,
                                                     SaveCache& cache);

// The checked write itself; `held` proves the caller holds "sessions.lock".
[[nodiscard]] StoreExpected<void> WriteSessionArchiveLocked(const StoreDescriptor& store,
                                                            const Platform::FileLock::FileLock& held,
                                                            const SessionArchive& archive);

// Creates the file from an imported archive, only when none exists
// (DestinationExists otherwise); every other failure is Storage.
[[nodiscard]] Logic::Expected<void, ImportError::ImportError> ImportSessionArchive(
    const StoreDescriptor& store, const SessionArchive& archive);

}  // namespace Tracking::SessionStore
