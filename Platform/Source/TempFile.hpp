#pragma once
// TempFile: a new file with a random name in a given folder, created
// exclusively, that deletes itself when dropped unless it was moved into place.
// Writers of stored files use it so that a failed save leaves nothing behind
// and never touches any file but the one it created. Thread: one owner.
//
//   auto temp = TRY(CreateTempFileBeside(folder, ".dravel-", ".tmp", 6));
//   TRY_VOID(temp.Write(bytes));
//   TRY_VOID(temp.SyncAndClose());
//   TRY_VOID(MoveIntoPlace(temp.Path(), destination));
//   temp.Disarm();  // The name now belongs to the destination.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/IoError.hpp"
#include "Platform/Source/ScopedFd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace Platform::TempFile {

// Names drawn before giving up: each draw that meets an existing name costs one.
inline constexpr uint32_t kMaxNameDraws = 65'536;

// The random byte source of the name draws; tests pass a fixed one.
using RandomByte = std::function<uint8_t()>;

class TempFile {
 public:
  TempFile(std::filesystem::path path, ScopedFd::ScopedFd fd);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();  // Closes, and deletes the file unless Disarm() was called.

  const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] Logic::Expected<void, IoError::IoError> Write(std::string_view bytes);
  // fsync, then close; the file is complete on disk afterwards.
  [[nodiscard]] Logic::Expected<void, IoError::IoError> SyncAndClose();
  // The file was moved away: dropping must not delete whatever now has its name.
  void Disarm() { armed_ = false; }

 private:
  std::filesystem::path path_;
  ScopedFd::ScopedFd fd_;
  bool armed_ = true;
};

// Creates folder/prefix + `random_characters` of [A-Za-z0-9] + suffix with
// O_CREAT|O_EXCL|O_CLOEXEC (mode 0600), drawing a new name when one exists,
// up to kMaxNameDraws names; then AlreadyExists "too many temporary files exist".
[[nodiscard]] Logic::Expected<TempFile, IoError::IoError> CreateTempFileBeside(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
    uint32_t random_characters);

// The same with a given random source (uniformity is this function's job).
[[nodiscard]] Logic::Expected<TempFile, IoError::IoError> CreateTempFileBesideWith(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
    uint32_t random_characters, const RandomByte& random_byte);

}  // namespace Platform::TempFile
