#pragma once
// IoError: the error of every operating-system call our platform layer makes,
// a kind (mapped once from errno), the errno itself and the system's message.
// Plain value type; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::IoError {

// What callers branch on. Only a few matter to callers (NotFound, InvalidData,
// UnexpectedEof, FileTooLarge); the rest keep the debug text precise.
enum class IoErrorKind : uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  FileTooLarge,
  IsADirectory,
  NotADirectory,
  DirectoryNotEmpty,
  StorageFull,
  ReadOnlyFilesystem,
  FilesystemLoop,
  InvalidFilename,
  CrossesDevices,
  ResourceBusy,
  Interrupted,
  WouldBlock,
  TimedOut,
  Unsupported,
  OutOfMemory,
  WriteZero,
  Other,
};

struct IoError {
  IoErrorKind Kind = IoErrorKind::Other;
  int Errno = 0;        // 0 when the error was made by our own code.
  std::string Message;  // The system message for Errno, else our own text.

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The one table from errno to a kind; unknown values are Other.
IoErrorKind KindFromErrno(int errno_value);

// An error of a failed system call: kind from the table, the system message.
IoError IoErrorFromErrno(int errno_value);

// An error our own code detected, with a message of ours and no errno.
IoError MakeIoError(IoErrorKind kind, std::string_view message);

// The kind's name as written in the debug text ("NotFound").
std::string_view KindName(IoErrorKind kind);

// The debug text, the only text form:
//   Os { code: 2, kind: NotFound, message: "No such file or directory" }
//   Custom { kind: FileTooLarge, error: "Expanded storage limit" }
std::string IoErrorDebugText(const IoError& error);

}  // namespace Platform::IoError
