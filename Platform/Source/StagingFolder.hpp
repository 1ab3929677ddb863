#pragma once
// StagingFolder: a new private folder with a unique random name in the
// system's temporary folder ($TMPDIR, else /tmp), made by mkdtemp, removed
// with everything in it when dropped. For work that must be checked before
// it may touch a real folder. Thread: one owner.
//
//   auto staging = TRY(StagingFolder::Create("dravel-stage-"));
//   ... write and read below staging.Path() ...
//   // Gone once `staging` goes, on every path.

#include "Logic/Source/Expected.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace Platform::StagingFolder {

class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder that holds staging folders: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path TemporaryRoot();

// mkdtemp of TemporaryRoot() / (prefix + "XXXXXX"), mode 0700; the system's error otherwise.
[[nodiscard]] Logic::Expected<StagingFolder, std::error_code> Create(std::string_view prefix);

}  // namespace Platform::StagingFolder
