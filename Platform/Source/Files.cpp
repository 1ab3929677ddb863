// Files: thin wrappers over the POSIX calls, errno mapped to IoError.

#include "Platform/Source/Files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Platform::Files {

namespace Io = Platform::IoError;
namespace {

IoExpected<void> FailErrno() { return Logic::Unexpected(Io::IoErrorFromErrno(errno)); }

Io::IoError NotRegularFile() { return Io::MakeIoError(Io::IoErrorKind::NotRegularFile, "Not a regular file"); }

// The error of a refused open: the entry itself, when it is there and not a
// regular file (O_NOFOLLOW gives ELOOP for a link, a socket gives ENXIO),
// else the open's own errno.
Io::IoError OpenFailure(const std::filesystem::path& path, int open_errno) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return NotRegularFile();
  return Io::IoErrorFromErrno(open_errno);
}

// Regular files are opened without waiting (a FIFO or device cannot hold
// the open), never through a final link, never as a controlling terminal.
constexpr int kRegularReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The opened descriptor itself is examined, so nothing swapped in after a
// check can pass; reads then block as usual.
IoExpected<ScopedFd> CheckOpenedRegularFile(ScopedFd fd) {
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  if (!S_ISREG(status.st_mode)) return Logic::Unexpected(NotRegularFile());
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  }
  return fd;
}

FileType TypeOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return FileType::Regular;
  if (S_ISDIR(status.st_mode)) return FileType::Directory;
  if (S_ISLNK(status.st_mode)) return FileType::SymbolicLink;
  return FileType::Other;
}

}  // namespace

IoExpected<void> CheckNoNul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return Logic::Unexpected(
        Io::MakeIoError(Io::IoErrorKind::InvalidInput, "path contains NUL"));
  }
  return {};
}

IoExpected<FileType> ReadLinkStatus(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  return TypeOf(status);
}

IoExpected<FileIdentity> ReadFileIdentity(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  if (!S_ISREG(status.st_mode)) return Logic::Unexpected(NotRegularFile());
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                      static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

IoExpected<FileType> ReadStatus(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  return TypeOf(status);
}

bool CanReadAttributes(const std::filesystem::path& path) {
  if (!CheckNoNul(path)) return false;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

IoExpected<void> CreateDirectories(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  // The folders that are missing, innermost first.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = path.has_filename() ? path : path.parent_path();
  for (; !at.empty(); at = at.parent_path()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return Logic::Unexpected(Io::IoErrorFromErrno(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return FailErrno();
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0777) != 0) {
      struct stat status {};
      // Made meanwhile by someone else: theirs to make durable.
      if (errno == EEXIST && ::stat(folder->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
      return FailErrno();
    }
    // A new folder survives a crash only once its entry in the parent is on
    // the disk; until then a store file saved inside it could vanish with it.
    TRY_VOID(SyncDirectory(folder->has_parent_path() ? folder->parent_path() : "."));
  }
  return {};
}

namespace {

// open(2) with the flags, retried on EINTR; its errno as the error.
IoExpected<ScopedFd> OpenWith(const std::filesystem::path& path, int flags) {
  TRY_VOID(CheckNoNul(path));
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  return ScopedFd(fd);
}

}  // namespace

IoExpected<std::filesystem::path> CanonicalPath(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

IoExpected<ScopedFd> OpenForReading(const std::filesystem::path& path) { return OpenWith(path, O_RDONLY | O_CLOEXEC); }

IoExpected<ScopedFd> OpenRegularFileForReading(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  int raw;
  do {
    raw = ::open(path.c_str(), kRegularReadFlags);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Logic::Unexpected(OpenFailure(path, errno));
  return CheckOpenedRegularFile(ScopedFd(raw));
}

IoExpected<ScopedFd> OpenPathHandle(const std::filesystem::path& path) { return OpenWith(path, O_PATH | O_CLOEXEC); }

IoExpected<ScopedFd> OpenRegularFileAt(const ScopedFd& folder, std::string_view name) {
  const std::string entry(name);
  if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos ||
      entry.find('\0') != std::string::npos) {
    return Logic::Unexpected(Io::MakeIoError(Io::IoErrorKind::InvalidInput, "not a single path component"));
  }
  int raw;
  do {
    raw = ::openat(folder.Get(), entry.c_str(), kRegularReadFlags);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    const int open_errno = errno;
    struct stat status {};
    if (::fstatat(folder.Get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
      return Logic::Unexpected(NotRegularFile());
    }
    return Logic::Unexpected(Io::IoErrorFromErrno(open_errno));
  }
  return CheckOpenedRegularFile(ScopedFd(raw));
}

IoExpected<ScopedFd> CreateNewForWriting(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  return ScopedFd(fd);
}

IoExpected<uint64_t> FileSize(const ScopedFd& fd) {
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return Logic::Unexpected(Io::IoErrorFromErrno(errno));
  return static_cast<uint64_t>(status.st_size);
}

IoExpected<std::string> ReadUpTo(const ScopedFd& fd, uint64_t max_bytes, uint64_t size_hint) {
  constexpr uint64_t kFirstGrowth = 64 * 1024;
  std::string bytes;
  // One byte past the hint, so a file of the expected size is read in one go
  // and its end of file is seen without growing the buffer; no hint starts
  // with a block. A buffer no larger than the file is cheap to make and to
  // free (a large one costs its zeroing and the allocator's consolidation).
  const uint64_t first = size_hint == 0 ? kFirstGrowth : size_hint < max_bytes ? size_hint + 1 : max_bytes;
  bytes.resize(static_cast<size_t>(std::min(first, max_bytes)));
  size_t used = 0;
  while (used < max_bytes) {
    if (used == bytes.size()) {
      const uint64_t grown = std::min<uint64_t>(max_bytes, std::max<uint64_t>(kFirstGrowth, bytes.size() * 2));
      bytes.resize(static_cast<size_t>(grown));
    }
    const ssize_t count = ::read(fd.Get(), bytes.data() + used, bytes.size() - used);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Logic::Unexpected(Io::IoErrorFromErrno(errno));
    }
    if (count == 0) break;
    used += static_cast<size_t>(count);
  }
  bytes.resize(used);
  return bytes;
}

IoExpected<void> WriteAll(const ScopedFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd.Get(), bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (count == 0) {
      return Logic::Unexpected(
          Io::MakeIoError(Io::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return {};
}

IoExpected<void> SyncFile(const ScopedFd& fd) {
  while (::fsync(fd.Get()) != 0) {
    if (errno != EINTR) return FailErrno();
  }
  return {};
}

IoExpected<void> SyncDirectory(const std::filesystem::path& folder) {
  TRY_VOID(CheckNoNul(folder));
  const int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return FailErrno();
  const ScopedFd fd(raw);
  return SyncFile(fd);
}

IoExpected<void> RenameReplacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  TRY_VOID(CheckNoNul(from));
  TRY_VOID(CheckNoNul(to));
  if (::rename(from.c_str(), to.c_str()) != 0) return FailErrno();
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  return SyncDirectory(folder);
}

IoExpected<void> RemoveFile(const std::filesystem::path& path) {
  TRY_VOID(CheckNoNul(path));
  if (::unlink(path.c_str()) != 0) return FailErrno();
  return {};
}

void RemoveFileQuietly(const std::filesystem::path& path) {
  if (!CheckNoNul(path)) return;
  ::unlink(path.c_str());
}

}  // namespace Platform::Files
