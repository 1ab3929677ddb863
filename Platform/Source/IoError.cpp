// IoError: the errno table and the system messages.

#include "Platform/Source/IoError.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform::IoError {
namespace {

// Turns errno values into kinds and kinds into names through two constant tables. IoErrorFromErrno
// looks up the kind, asks strerror_r for the text and keeps the raw number beside both;
// MakeIoError uses neither table and leaves the number empty. Several errno values may share a
// kind, as EACCES and EPERM do, so a kind does not lead back to one errno.
constexpr std::array<std::pair<int, IoErrorKind>, 25> kErrnoKinds{{
    {ENOENT, IoErrorKind::NotFound},
    {EACCES, IoErrorKind::PermissionDenied},
    {EPERM, IoErrorKind::PermissionDenied},
    {EEXIST, IoErrorKind::AlreadyExists},
    {EINVAL, IoErrorKind::InvalidInput},
    {EFBIG, IoErrorKind::FileTooLarge},
    {EISDIR, IoErrorKind::IsADirectory},
    {ENOTDIR, IoErrorKind::NotADirectory},
    {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty},
    {ENOSPC, IoErrorKind::StorageFull},
    {EDQUOT, IoErrorKind::StorageFull},
    {EROFS, IoErrorKind::ReadOnlyFilesystem},
    {ELOOP, IoErrorKind::FilesystemLoop},
    {ENAMETOOLONG, IoErrorKind::InvalidFilename},
    {EXDEV, IoErrorKind::CrossesDevices},
    {EBUSY, IoErrorKind::ResourceBusy},
    {ETXTBSY, IoErrorKind::ResourceBusy},
    {EINTR, IoErrorKind::Interrupted},
    {EAGAIN, IoErrorKind::WouldBlock},
    {ETIMEDOUT, IoErrorKind::TimedOut},
    {ENOSYS, IoErrorKind::Unsupported},
    {EOPNOTSUPP, IoErrorKind::Unsupported},
    {ENOMEM, IoErrorKind::OutOfMemory},
    {EILSEQ, IoErrorKind::InvalidData},
    {EOVERFLOW, IoErrorKind::FileTooLarge},
}};

constexpr std::array<std::string_view, 24> kKindNames{
    "NotFound",          "PermissionDenied", "AlreadyExists",     "InvalidInput",
    "InvalidData",       "UnexpectedEof",    "FileTooLarge",      "IsADirectory",
    "NotADirectory",     "DirectoryNotEmpty", "StorageFull",      "ReadOnlyFilesystem",
    "FilesystemLoop",    "InvalidFilename",  "CrossesDevices",    "ResourceBusy",
    "Interrupted",       "WouldBlock",       "TimedOut",          "Unsupported",
    "OutOfMemory",       "WriteZero",        "NotRegularFile",    "Other",
};
// Catches a kind added without a name, but not two names swapped: the names must stand in the
// enum's order, with Other last.
static_assert(kKindNames.size() == static_cast<size_t>(IoErrorKind::Other) + 1);

// strerror_r comes in two forms: GNU's returns the message (which may or may
// not be `buffer`), the XSI one (musl, WebAssembly) returns 0 and fills `buffer`.
[[maybe_unused]] const char* MessageOf(const char* gnu_result, const char*) { return gnu_result; }
[[maybe_unused]] const char* MessageOf(int xsi_result, const char* buffer) {
  return xsi_result == 0 ? buffer : "Unknown error";
}

}  // namespace

IoErrorKind KindFromErrno(int errno_value) {
  for (const auto& [number, kind] : kErrnoKinds) {
    if (number == errno_value) return kind;
  }
  return IoErrorKind::Other;
}

IoError IoErrorFromErrno(int errno_value) {
  char buffer[256];
  buffer[0] = '\0';
  // Overload resolution on strerror_r's return type picks the right MessageOf, so no platform
  // check is needed. The result may point into buffer, so it is copied into the string before the
  // function returns.
  const char* message = MessageOf(strerror_r(errno_value, buffer, sizeof buffer), buffer);
  return IoError{KindFromErrno(errno_value), errno_value, std::string(message)};
}

IoError MakeIoError(IoErrorKind kind, std::string_view message) {
  return IoError{kind, std::nullopt, std::string(message)};
}

std::string_view KindName(IoErrorKind kind) {
  // The kind is the index itself: NotFound is 0 and Other is 23. A value cast from outside the
  // enum would read past the table.
  return kKindNames[static_cast<size_t>(kind)];
}

}  // namespace Platform::IoError
