#pragma once
// OddEntries: what a user's data or cache folder may hold where the program
// expects one of its own regular files: a FIFO, a socket, a symbolic link to
// a file or to nothing, a folder, a device. Makes each at a path, reads an
// entry's state (lstat, and the bytes of a file or of a link's target) to
// prove a test left it as it was, releases a read that a FIFO would hold so
// that such a fault fails its test instead of hanging it, and runs a check
// over every kind. Test-only.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform::Testing {

enum class OddKind { Fifo, Socket, LinkToFile, DanglingLink, Directory, Device };

inline constexpr std::array<OddKind, 6> kOddKinds{OddKind::Fifo,         OddKind::Socket,    OddKind::LinkToFile,
                                                 OddKind::DanglingLink, OddKind::Directory, OddKind::Device};

inline std::string_view OddKindName(OddKind kind) {
  constexpr std::array<std::string_view, 6> kNames{"Fifo",         "Socket",    "LinkToFile",
                                                   "DanglingLink", "Directory", "Device"};
  return kNames[static_cast<size_t>(kind)];
}

// Makes `path` (its folder must exist) an entry of `kind`. A LinkToFile
// points at `target`, which the caller has written; a DanglingLink at a name
// beside `path` that does not exist. The device is a character device with
// the numbers of /dev/null (making one needs CAP_MKNOD). Returns the failure.
inline std::optional<std::string> MakeOddEntry(const std::filesystem::path& path, OddKind kind,
                                               const std::filesystem::path& target = {}) {
  std::error_code error;
  switch (kind) {
    case OddKind::Fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
      return std::nullopt;
    case OddKind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof address.sun_path) return "the socket path is too long";
      std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return std::string("socket: ") + std::strerror(errno);
      // The bound name stays in the folder after the socket is closed.
      const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      const int bind_errno = errno;
      ::close(fd);
      if (bound != 0) return std::string("bind: ") + std::strerror(bind_errno);
      return std::nullopt;
    }
    case OddKind::LinkToFile:
      std::filesystem::create_symlink(target, path, error);
      break;
    case OddKind::DanglingLink:
      std::filesystem::create_symlink(path.parent_path() / (path.filename().string() + ".nothing"), path, error);
      break;
    case OddKind::Directory:
      std::filesystem::create_directory(path, error);
      break;
    case OddKind::Device:
      if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        return std::string("mknod (needs CAP_MKNOD): ") + std::strerror(errno);
      }
      return std::nullopt;
  }
  if (error) return error.message();
  return std::nullopt;
}

// What an entry is, as lstat sees it, with what it holds: a regular file's
// bytes, a link's text and its target's bytes, a folder's names.
struct EntryState {
  bool Exists = false;
  mode_t Mode = 0;
  ino_t Inode = 0;
  dev_t Device = 0;
  off_t Size = 0;
  long long ModifiedNanoseconds = 0;
  std::string LinkText;
  std::string Bytes;
  std::vector<std::string> Names;

  friend bool operator==(const EntryState&, const EntryState&) = default;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline EntryState ReadEntryState(const std::filesystem::path& path) {
  EntryState state;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return state;
  state.Exists = true;
  state.Mode = status.st_mode;
  state.Inode = status.st_ino;
  state.Device = status.st_rdev;
  state.Size = status.st_size;
  state.ModifiedNanoseconds = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
  std::error_code error;
  if (S_ISREG(status.st_mode)) state.Bytes = ReadBytes(path);
  if (S_ISLNK(status.st_mode)) {
    state.LinkText = std::filesystem::read_symlink(path, error).string();
    const std::filesystem::path target = std::filesystem::path(state.LinkText).is_absolute()
                                             ? std::filesystem::path(state.LinkText)
                                             : path.parent_path() / state.LinkText;
    if (std::filesystem::is_regular_file(target, error)) state.Bytes = ReadBytes(target);
  }
  if (S_ISDIR(status.st_mode)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
      state.Names.push_back(entry.path().filename().string());
  }
  return state;
}

// While it lives, watches the FIFOs: when a read is still held by one after
// `limit` (a fault: the code under test opened it without O_NONBLOCK), it
// opens the FIFO for writing and closes it again, which ends that read, and
// remembers it; the test then fails on Released() instead of hanging.
class FifoRelease {
 public:
  explicit FifoRelease(std::vector<std::filesystem::path> fifos,
                       std::chrono::seconds limit = std::chrono::seconds(30))
      : fifos_(std::move(fifos)), limit_(limit) {}
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;
  ~FifoRelease() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool Released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, limit_, [this] { return done_; })) return;
    for (const auto& fifo : fifos_) {
      // Succeeds only while a reader holds the FIFO open (or waits in open).
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      ::close(fd);
      released_ = true;
    }
  }

  std::vector<std::filesystem::path> fifos_;
  std::chrono::seconds limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;      // Guarded by mutex_.
  bool released_ = false;  // Guarded by mutex_.
  std::thread thread_{[this] { Run(); }};  // Last: joins before the fields it uses die.
};

// Makes `entry` (its folder must exist) each odd kind in turn, a link to a
// file pointing at `target`; runs `check(kind)` while the FIFO is watched; then
// expects no read held by it and the entry as it was, and removes it.
template <class Check>
void ForEachOddEntry(const std::filesystem::path& entry, const std::filesystem::path& target, Check check) {
  for (const OddKind kind : kOddKinds) {
    SCOPED_TRACE(OddKindName(kind));
    const auto made = MakeOddEntry(entry, kind, target);
    ASSERT_FALSE(made) << *made;
    const EntryState before = ReadEntryState(entry);
    {
      const FifoRelease release({entry});
      check(kind);
      EXPECT_FALSE(release.Released()) << "a read waited on the FIFO";
    }
    EXPECT_EQ(ReadEntryState(entry), before);
    std::error_code ignored;
    std::filesystem::remove(entry, ignored);
  }
}

}  // namespace Platform::Testing
