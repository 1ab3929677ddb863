// StagingFolder: mkdtemp below the temporary root, removed when dropped.

#include "Platform/Source/StagingFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace Platform::StagingFolder {

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;  // A folder that cannot go stays behind in the temporary root.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  if (root != nullptr && *root != '\0') return root;
  return "/tmp";
}

Logic::Expected<StagingFolder, std::error_code> Create(std::string_view prefix) {
  const std::string pattern = (TemporaryRoot() / (std::string(prefix) + "XXXXXX")).string();
  if (pattern.find('\0') != std::string::npos)
    return Logic::Unexpected(std::make_error_code(std::errc::invalid_argument));
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return Logic::Unexpected(std::error_code(errno, std::system_category()));
  return StagingFolder(std::filesystem::path(name.data()));
}

}  // namespace Platform::StagingFolder
