// StoreAccess: the lock file and the envelope head.

#include "Tracking/Source/Storage/StoreAccess.hpp"

#include "Platform/Source/Files.hpp"

#include <limits>

// GCC 12 takes the moves of a StorageError held in a variant for reads of
// uninitialised memory once they are inlined here (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Tracking::StoreAccess {

// Guards access to a store's folder: it takes the lock, tests the head of a parsed envelope, and
// runs an import that must not overwrite an existing file. The import gets its lock from
// OpenStoreLock and keeps it until it returns, so its existence test and its write fall under one
// hold. Failures come back as values, with folder and lock failures keeping their I/O error.
StoreExpected<Platform::FileLock::FileLock> OpenStoreLock(const std::filesystem::path& directory,
                                                          std::string_view name) {
  if (auto made = Platform::Files::CreateDirectories(directory); !made) {
    return Logic::Unexpected(StorageError::Io(std::move(made).error()));
  }
  auto lock = Platform::FileLock::FileLock::LockExclusive(directory / name);
  if (!lock) return Logic::Unexpected(StorageError::Io(std::move(lock).error()));
  return std::move(*lock);
}

StoreExpected<uint32_t> ReadEnvelopeVersion(const Json::Value& document, std::string_view format) {
  const Json::Value* stored_format = document.Find("Format");
  // Format is tested before Version, so a foreign document is WrongFormat whatever its version
  // holds. An absent key, a value that is no string and another string all end the same way.
  if (stored_format == nullptr || stored_format->AsString() == nullptr || *stored_format->AsString() != format) {
    return Logic::Unexpected(StorageError::WrongFormat());
  }
  const Json::Value* version = document.Find("Version");
  const uint64_t* number = version != nullptr ? version->AsUnsigned() : nullptr;
  // The range test keeps the cast below lossless: 4,294,967,296 would otherwise become version 0.
  if (number == nullptr || *number > std::numeric_limits<uint32_t>::max()) {
    return Logic::Unexpected(StorageError::Validation("Schema version"));
  }
  return static_cast<uint32_t>(*number);
}

Logic::Expected<void, ImportError::ImportError> ImportIfAbsent(StoreExpected<void> validation,
                                                               const std::filesystem::path& directory,
                                                               std::string_view lock_name,
                                                               std::string_view file_name,
                                                               const LockedWrite& write_locked) {
  using ImportError::ImportError;
  // The caller has already run the validation; testing its result first means an invalid record
  // creates neither folder nor lock file.
  if (!validation) return Logic::Unexpected(ImportError::Storage(std::move(validation).error()));
  auto lock = OpenStoreLock(directory, lock_name);
  if (!lock) return Logic::Unexpected(ImportError::Storage(std::move(lock).error()));
  // This must follow the lock: of two imports at once, the second waits and then finds the file
  // the first one wrote.
  if (Platform::Files::CanReadAttributes(directory / file_name)) {
    return Logic::Unexpected(ImportError::DestinationExists());
  }
  // The lock is a local released on return, so the callback must finish its write before returning
  // and must not keep the reference.
  StoreExpected<void> written = write_locked(*lock);
  if (!written) return Logic::Unexpected(ImportError::Storage(std::move(written).error()));
  return {};
}

}  // namespace Tracking::StoreAccess
