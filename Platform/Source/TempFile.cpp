// TempFile: exclusive creation with random names, and self-deletion.

#include "Platform/Source/TempFile.hpp"

#include "Platform/Source/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace Platform::TempFile {
namespace {

// Creates a randomly named file that must not exist yet, and ties its deletion to the object that
// holds it. Names are drawn character by character until an exclusive open succeeds; the resulting
// TempFile then owns both path and descriptor. Callers write, then sync and close, then move the
// file and disarm; an object dropped while still armed closes the descriptor and removes the path.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(kAlphabet.size() == 62);

// Bytes of 248 and above are redrawn so that every character is equally likely.
constexpr uint8_t kUnbiasedBound = 248;  // 4 × 62.

char DrawCharacter(const RandomByte& random_byte) {
  for (;;) {
    const uint8_t byte = random_byte();
    // Byte 247 is the last one kept and gives 247 % 62 = 61, the final character; keeping 248 to
    // 255 would favour the first eight.
    if (byte < kUnbiasedBound) return kAlphabet[byte % kAlphabet.size()];
  }
}

uint8_t ThreadRandomByte() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return static_cast<uint8_t>(engine() >> 56);
}

}  // namespace

TempFile::TempFile(std::filesystem::path path, ScopedFd::ScopedFd fd)
    : path_(std::move(path)), fd_(std::move(fd)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), armed_(other.armed_) {
  // Otherwise the moved-from object's destructor would delete the file that the new object holds.
  other.armed_ = false;
}

TempFile::~TempFile() {
  fd_.Reset();
  if (armed_) Files::RemoveFileQuietly(path_);
}

Logic::Expected<void, IoError::IoError> TempFile::Write(std::string_view bytes) {
  if (!fd_.IsValid()) {
    return Logic::Unexpected(
        IoError::MakeIoError(IoError::IoErrorKind::InvalidInput, "temporary file is closed"));
  }
  return Files::WriteAll(fd_, bytes);
}

Logic::Expected<void, IoError::IoError> TempFile::SyncAndClose() {
  if (!fd_.IsValid()) {
    return Logic::Unexpected(
        IoError::MakeIoError(IoError::IoErrorKind::InvalidInput, "temporary file is closed"));
  }
  TRY_VOID(Files::SyncFile(fd_));
  // close can report a write error that came late, so its result counts as a failure too.
  if (const int error = fd_.Close(); error != 0) {
    return Logic::Unexpected(IoError::IoErrorFromErrno(error));
  }
  return {};
}

Logic::Expected<TempFile, IoError::IoError> CreateTempFileBesideWith(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
    uint32_t random_characters, const RandomByte& random_byte) {
  TRY_VOID(Files::CheckNoNul(folder));
  std::string name;
  for (uint32_t draw = 0; draw < kMaxNameDraws; ++draw) {
    name.assign(prefix);
    for (uint32_t i = 0; i < random_characters; ++i) name.push_back(DrawCharacter(random_byte));
    name.append(suffix);
    std::filesystem::path path = folder / name;
    // Prefix and suffix may hold a NUL too, at which open would cut the name short.
    TRY_VOID(Files::CheckNoNul(path));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(std::move(path), ScopedFd::ScopedFd(fd));
    // Other errors, such as a missing folder, are not cured by a new name, so they end the loop at
    // once.
    if (errno != EEXIST && errno != EINTR) {
      return Logic::Unexpected(IoError::IoErrorFromErrno(errno));
    }
  }
  return Logic::Unexpected(
      IoError::MakeIoError(IoError::IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

Logic::Expected<TempFile, IoError::IoError> CreateTempFileBeside(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
    uint32_t random_characters) {
  return CreateTempFileBesideWith(folder, prefix, suffix, random_characters, ThreadRandomByte);
}

}  // namespace Platform::TempFile
