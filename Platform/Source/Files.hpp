#pragma once
// Files: the blocking file-system calls the stores and caches are built on,
// each returning an IoError with its errno kind. Paths are checked for NUL
// bytes before any system call. Stateless; any thread.
//
//   auto fd = TRY(Files::OpenForReading(path));
//   const uint64_t size = TRY(Files::FileSize(fd));
//   std::string bytes = TRY(Files::ReadUpTo(fd, limit + 1, size));

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/IoError.hpp"
#include "Platform/Source/ScopedFd.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Platform::Files {


using ScopedFd::ScopedFd;
template <class T>
using IoExpected = Logic::Expected<T, IoError::IoError>;

// What a path names itself, without following a final symbolic link.
enum class FileType { Regular, Directory, SymbolicLink, Other };

// InvalidInput "path contains NUL" when the path holds a NUL byte, which the
// system calls would silently cut the path at.
[[nodiscard]] IoExpected<void> CheckNoNul(const std::filesystem::path& path);

// lstat: the type of the entry itself (a link is SymbolicLink).
[[nodiscard]] IoExpected<FileType> ReadLinkStatus(const std::filesystem::path& path);

// What tells one version of a regular file from another without reading it:
// device and inode (an atomic replacement brings a new inode), size and the
// modification time to the nanosecond.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// lstat: the identity of the entry itself; anything but a regular file
// (a link too) is NotRegularFile "Not a regular file".
[[nodiscard]] IoExpected<FileIdentity> ReadFileIdentity(const std::filesystem::path& path);

// stat: the type of what the path leads to, links followed (never
// SymbolicLink); a dangling link is NotFound.
[[nodiscard]] IoExpected<FileType> ReadStatus(const std::filesystem::path& path);

// stat succeeds: something is there (links followed). Never an error.
bool CanReadAttributes(const std::filesystem::path& path);

// Creates the folder and its missing ancestors; an existing folder is fine.
// Each folder it makes is synced into its parent (as SyncDirectory), so a
// file made durable inside it later cannot be lost with the folder itself.
[[nodiscard]] IoExpected<void> CreateDirectories(const std::filesystem::path& path);

// realpath: the absolute path with every link and "." or ".." resolved.
[[nodiscard]] IoExpected<std::filesystem::path> CanonicalPath(const std::filesystem::path& path);

// Opens an existing file read-only (O_CLOEXEC), following links; for a
// path the user named. The open waits as the system's does (a FIFO without
// a writer holds it).
[[nodiscard]] IoExpected<ScopedFd> OpenForReading(const std::filesystem::path& path);

// Opens an existing regular file read-only without ever waiting: the open
// has O_NONBLOCK (a FIFO without a writer or a device cannot hold it),
// O_NOFOLLOW (a final link is not followed), O_NOCTTY and O_CLOEXEC; the
// open descriptor itself is then examined (fstat), so that nothing swapped
// in after a check can pass, and O_NONBLOCK is cleared for the reads. A
// link, folder, FIFO, socket or device is NotRegularFile "Not a regular
// file"; a missing file stays NotFound. For the files of the data and cache
// folders, which this program only ever writes as regular files.
[[nodiscard]] IoExpected<ScopedFd> OpenRegularFileForReading(const std::filesystem::path& path);

// An O_PATH handle of what the path leads to (links followed), to open the
// entries of a folder through without resolving the folder's path again.
// Opening it needs no permission on the entry itself, as a path lookup does.
[[nodiscard]] IoExpected<ScopedFd> OpenPathHandle(const std::filesystem::path& path);

// OpenRegularFileForReading of the entry `name` of the folder `folder`
// (openat). `name` must be one path component (not empty, ".", ".." or
// holding "/" or NUL), else InvalidInput; a handle that is not a folder
// gives NotADirectory.
[[nodiscard]] IoExpected<ScopedFd> OpenRegularFileAt(const ScopedFd& folder, std::string_view name);

// Creates a new file for writing only (O_CREAT|O_EXCL|O_CLOEXEC, mode 0666
// before the umask); an existing entry, even a dangling link, is AlreadyExists.
[[nodiscard]] IoExpected<ScopedFd> CreateNewForWriting(const std::filesystem::path& path);
// The size of the open file in bytes.
[[nodiscard]] IoExpected<uint64_t> FileSize(const ScopedFd& fd);

// Reads until end of file or until `max_bytes` have arrived, whichever is
// first. `size_hint` (the expected size) sizes the first allocation.
[[nodiscard]] IoExpected<std::string> ReadUpTo(const ScopedFd& fd, uint64_t max_bytes,
                                               uint64_t size_hint);

// Writes every byte (retrying short writes and EINTR).
[[nodiscard]] IoExpected<void> WriteAll(const ScopedFd& fd, std::string_view bytes);

// fsync: the file's data and metadata reach the disk.
[[nodiscard]] IoExpected<void> SyncFile(const ScopedFd& fd);

// fsync of a folder, so a rename or new entry in it survives a crash.
[[nodiscard]] IoExpected<void> SyncDirectory(const std::filesystem::path& folder);

// rename(from, to), replacing `to` atomically, then fsync of `to`'s folder so
// the move itself is durable. Both must be in the same folder.
[[nodiscard]] IoExpected<void> RenameReplacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

// unlink, reporting its error.
[[nodiscard]] IoExpected<void> RemoveFile(const std::filesystem::path& path);

// unlink, ignoring every error (used for clean-up after a failure).
void RemoveFileQuietly(const std::filesystem::path& path);

}  // namespace Platform::Files
