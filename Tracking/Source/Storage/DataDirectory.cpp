// DataDirectory: the application-data folder from the environment.

#include "Tracking/Source/Storage/DataDirectory.hpp"

#include <cstdlib>

namespace Tracking::DataDirectory {

// Picks the data folder from the first of three environment variables that is set and not empty;
// it builds only a path and neither checks nor creates the folder.
StoreFiles::StoreExpected<std::filesystem::path> DefaultDataDirectoryFrom(const EnvironmentLookup& lookup) {
  constexpr std::string_view kFolderName = "VenkTracker";
  // An empty value counts as unset: it would name the working folder.
  const auto read = [&](std::string_view name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  if (const auto app_data = read("APPDATA")) return std::filesystem::path(*app_data) / kFolderName;
  if (const auto data_home = read("XDG_DATA_HOME")) return std::filesystem::path(*data_home) / kFolderName;
  // HOME is the last choice: with HOME=/home/u and the other two unset or empty, the result is
  // /home/u/.local/share/VenkTracker.
  if (const auto home = read("HOME")) return std::filesystem::path(*home) / ".local" / "share" / kFolderName;
  return Logic::Unexpected(
      StorageError::StorageError::Validation("APPDATA unavailable; provide an explicit directory"));
}

StoreFiles::StoreExpected<std::filesystem::path> DefaultDataDirectory() {
  return DefaultDataDirectoryFrom([](std::string_view name) -> std::optional<std::string> {
    // getenv needs zero-terminated text, which a string_view does not promise, hence the temporary
    // string.
    const char* value = std::getenv(std::string(name).c_str());
    // Null means unset and must be caught here, because building a std::string from null is
    // undefined.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace Tracking::DataDirectory
