// IoError: errno table, system messages and the debug text.

#include "Platform/Source/IoError.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform::IoError {
namespace {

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

constexpr std::array<std::string_view, 23> kKindNames{
    "NotFound",          "PermissionDenied", "AlreadyExists",     "InvalidInput",
    "InvalidData",       "UnexpectedEof",    "FileTooLarge",      "IsADirectory",
    "NotADirectory",     "DirectoryNotEmpty", "StorageFull",      "ReadOnlyFilesystem",
    "FilesystemLoop",    "InvalidFilename",  "CrossesDevices",    "ResourceBusy",
    "Interrupted",       "WouldBlock",       "TimedOut",          "Unsupported",
    "OutOfMemory",       "WriteZero",        "Other",
};
static_assert(kKindNames.size() == static_cast<size_t>(IoErrorKind::Other) + 1);

// Writes text as a double-quoted literal with quotes, backslashes and
// control characters escaped.
void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u{";
      if (byte >= 0x10) out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
      out.push_back('}');
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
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
  // The GNU strerror_r returns the message, which may or may not be buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return IoError{KindFromErrno(errno_value), errno_value, std::string(message)};
}

IoError MakeIoError(IoErrorKind kind, std::string_view message) {
  return IoError{kind, 0, std::string(message)};
}

std::string_view KindName(IoErrorKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

std::string IoErrorDebugText(const IoError& error) {
  std::string out;
  if (error.Errno != 0) {
    out = "Os { code: " + std::to_string(error.Errno) + ", kind: ";
    out += KindName(error.Kind);
    out += ", message: ";
    AppendQuoted(out, error.Message);
  } else {
    out = "Custom { kind: ";
    out += KindName(error.Kind);
    out += ", error: ";
    AppendQuoted(out, error.Message);
  }
  out += " }";
  return out;
}

}  // namespace Platform::IoError
