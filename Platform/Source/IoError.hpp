#pragma once
// IoError: the error of every operating-system call our platform layer makes,
// a kind (mapped once from errno by the one table), the errno itself and the
// system's message. Its text form is written by the storage errors
// (Tracking::StorageError::WriteIoErrorText). Plain value type; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::IoError {

// What callers branch on. Only a few matter to callers (NotFound, InvalidData,
// UnexpectedEof, FileTooLarge, NotRegularFile); the rest keep the debug text
// precise.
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
  NotRegularFile,  // Our own: the path names a link, folder, FIFO, socket or device.
  Other,
};

struct IoError {
  IoErrorKind Kind = IoErrorKind::Other;
  std::optional<int> OsCode;  // The errno; none when our own code made the error.
  std::string Message;        // The system message for OsCode, else our own text.

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The one table from errno to a kind; unknown values are Other.
IoErrorKind KindFromErrno(int errno_value);

// An error of a failed system call: kind from the table, the system message.
IoError IoErrorFromErrno(int errno_value);

// An error our own code detected, with a message of ours and no errno.
IoError MakeIoError(IoErrorKind kind, std::string_view message);

// The kind's name as written in the text form ("NotFound").
std::string_view KindName(IoErrorKind kind);

}  // namespace Platform::IoError
