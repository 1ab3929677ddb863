// FileLock: F_OFD_SETLKW over the whole file.

#include "Platform/Source/FileLock.hpp"

#include "Platform/Source/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform::FileLock {

Logic::Expected<FileLock, IoError::IoError> FileLock::LockExclusive(
    const std::filesystem::path& path) {
  TRY_VOID(Files::CheckNoNul(path));
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Logic::Unexpected(IoError::IoErrorFromErrno(errno));
  ScopedFd::ScopedFd fd(raw);

  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // To the end of the file, however large it grows.
  request.l_pid = 0;  // Required to be 0 for open-file-description locks.
  while (::fcntl(fd.Get(), F_OFD_SETLKW, &request) != 0) {
    if (errno != EINTR) return Logic::Unexpected(IoError::IoErrorFromErrno(errno));
  }
  return FileLock(std::move(fd));
}

}  // namespace Platform::FileLock
