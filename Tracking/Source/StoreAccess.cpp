// StoreAccess: the lock file and the envelope head.

#include "Tracking/Source/StoreAccess.hpp"

#include "Platform/Source/Files.hpp"

#include <limits>

namespace Tracking::StoreAccess {

// Takes a store's exclusive lock and checks the head of its JSON envelope. The directory is
// created first because the lock file lies inside it, and the lock is moved out to the caller, who
// then owns it. The format is checked before the version, so a foreign document is reported as
// WrongFormat whatever its version says.
StoreExpected<Platform::FileLock::FileLock> OpenStoreLock(const std::filesystem::path& directory,
                                                          std::string_view name) {
  if (auto made = Platform::Files::CreateDirectories(directory); !made) {
    return Logic::Unexpected(StorageError::Io(std::move(made).error()));
  }
  auto lock = Platform::FileLock::FileLock::LockExclusive(directory / name);
  if (!lock) return Logic::Unexpected(StorageError::Io(std::move(lock).error()));
  return std::move(*lock);
}

bool FileExists(const std::filesystem::path& path) { return Platform::Files::CanReadAttributes(path); }

StoreExpected<uint32_t> ReadEnvelopeVersion(const Json::Value& document, std::string_view format) {
  const Json::Value* stored_format = document.Find("Format");
  if (stored_format == nullptr || stored_format->AsString() == nullptr || *stored_format->AsString() != format) {
    return Logic::Unexpected(StorageError::WrongFormat());
  }
  const Json::Value* version = document.Find("Version");
  const uint64_t* number = version != nullptr ? version->AsUnsigned() : nullptr;
  // The range check must precede the cast: 4294967296 would otherwise be cut down to version 0.
  if (number == nullptr || *number > std::numeric_limits<uint32_t>::max()) {
    return Logic::Unexpected(StorageError::Validation("Schema version"));
  }
  return static_cast<uint32_t>(*number);
}

}  // namespace Tracking::StoreAccess
