#pragma once
// StoreAccess: what the session archive store and the preferences store
// share: the read outcome, the lock file, the envelope's Format and Version
// test, and the rule that decides whether a save may replace what a read
// found. Blocking where it touches files; any thread.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/FileLock.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

namespace Tracking::StoreAccess {

using StorageError::StorageError;
using StoreFiles::StoreExpected;

// The outcome of reading a store file: none there, its record, a file that
// exists but cannot be used (and why), or a version this program cannot read.
struct Missing {};
template <class T>
struct Loaded {
  T Value;
};
struct Unreadable {
  StorageError Error;
};
struct UnsupportedVersion {
  uint32_t Version = 0;
};
template <class T>
using StoreReadOutcome = std::variant<Missing, Loaded<T>, Unreadable, UnsupportedVersion>;

// Creates the folder (with its ancestors), opens folder/name (created when
// absent, never truncated, O_CLOEXEC) and waits for the exclusive lock over
// the whole file. Dropping the handle releases it. Failures are Io.
[[nodiscard]] StoreExpected<Platform::FileLock::FileLock> OpenStoreLock(
    const std::filesystem::path& directory, std::string_view name);

// How a failed ReadGzipJson counts: I/O "not found" is Missing, "invalid
// data" and "unexpected end of file" are Unreadable, any other I/O error
// fails the read itself; every other error is Unreadable.
template <class T>
StoreExpected<StoreReadOutcome<T>> OutcomeOfFailedRead(StorageError error) {
  if (const auto* io = error.AsIo()) {
    using Platform::IoError::IoErrorKind;
    if (io->Kind == IoErrorKind::NotFound) return StoreReadOutcome<T>(Missing{});
    if (io->Kind != IoErrorKind::InvalidData && io->Kind != IoErrorKind::UnexpectedEof) {
      return Logic::Unexpected(std::move(error));
    }
  }
  return StoreReadOutcome<T>(Unreadable{std::move(error)});
}

// The envelope's head: "Format" must be the string `format` (else
// WrongFormat), "Version" an integer from 0 to 4,294,967,295 (else
// Validation "Schema version"); returns the version.
[[nodiscard]] StoreExpected<uint32_t> ReadEnvelopeVersion(const Json::Value& document,
                                                          std::string_view format);

// Whether a save proposing `proposed` may replace the file a read found:
// an Io failure is returned, Unreadable returns its error unchanged,
// UnsupportedVersion its number, a Loaded revision not below `proposed` is
// StaleRevision; Missing and older revisions may be replaced.
template <class T, class Revision>
StoreExpected<void> CheckReplaceable(StoreExpected<StoreReadOutcome<T>> read, uint64_t proposed,
                                     Revision revision_of) {
  if (!read) return Logic::Unexpected(std::move(read).error());
  if (auto* unreadable = std::get_if<Unreadable>(&*read)) {
    return Logic::Unexpected(std::move(unreadable->Error));
  }
  if (const auto* unsupported = std::get_if<UnsupportedVersion>(&*read)) {
    return Logic::Unexpected(StorageError::UnsupportedVersion(unsupported->Version));
  }
  if (const auto* loaded = std::get_if<Loaded<T>>(&*read)) {
    const uint64_t stored = revision_of(loaded->Value);
    if (stored >= proposed) return Logic::Unexpected(StorageError::StaleRevision(stored, proposed));
  }
  return {};
}

// The import both stores share: refuses an invalid record, takes the lock,
// and calls `write_locked(lock)` only when directory/file_name does not
// exist (DestinationExists otherwise, nothing written). Other failures are
// Storage.
using LockedWrite = std::function<StoreExpected<void>(const Platform::FileLock::FileLock& held)>;
[[nodiscard]] Logic::Expected<void, ImportError::ImportError> ImportIfAbsent(
    StoreExpected<void> validation, const std::filesystem::path& directory, std::string_view lock_name,
    std::string_view file_name, const LockedWrite& write_locked);

}  // namespace Tracking::StoreAccess
