// ScopedFd: the close calls.

#include "Platform/Source/ScopedFd.hpp"

#include <cerrno>
#include <unistd.h>

namespace Platform::ScopedFd {

void ScopedFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);  // Errors are unreportable here; writers use Close().
  fd_ = fd;
}

int ScopedFd::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(std::exchange(fd_, -1));
  // After EINTR the descriptor is gone on Linux; retrying would close another.
  return result == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace Platform::ScopedFd
