#pragma once
// ScopedFd: owns one file descriptor and closes it when dropped. Move-only.
// Thread: any, but one owner at a time.

#include <utility>

namespace Platform::ScopedFd {

class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~ScopedFd() { Reset(); }

  bool IsValid() const { return fd_ >= 0; }
  // The descriptor, still owned by this object: not safe to close or store.
  int Get() const { return fd_; }
  // Gives the descriptor up without closing it (to an owner such as Asio).
  int Release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and takes `fd` over.
  void Reset(int fd = -1);
  // Closes now and reports close()'s errno (0 on success). Closing is where a
  // network file system may first report a failed write, so writers check it.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace Platform::ScopedFd
