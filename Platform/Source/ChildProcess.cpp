// ChildProcess: posix_spawn, pipes, pidfd waits and the kill-on-drop guarantee.

#include "Platform/Source/ChildProcess.hpp"

#include "Platform/Source/ScopedFd.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
extern "C" {
#include <sys/pidfd.h>  // glibc 2.36 declares these without C linkage.
}
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process with posix_spawn, talks to it through Asio pipes and follows its life
// through a pidfd. Spawn builds the descriptors, signal state and environment, then hands back a
// Child whose pipe ends can be taken out once and used on their own. Exits are collected in one
// place, Impl::Reap, which stores the status that Status, ExitCode and Kill later consult.
// Destroying a Child that has not been reaped kills it and blocks until it is gone. Waits and
// writes with a time limit cancel their own descriptor, so an aborted operation is told apart from
// a cancelled task by a flag set beforehand.
extern char** environ;

namespace Platform::ChildProcess {
namespace asio = boost::asio;
using asio::posix::stream_descriptor;
using boost::system::error_code;

namespace {

using ScopedFd::ScopedFd;

// Both ends are owned, so an early return from Spawn closes whatever was already opened.
struct Pipe {
  ScopedFd Read, Write;
};

// O_CLOEXEC keeps both ends out of programs started elsewhere in the process; the child gets its
// copies through dup2, which clears that flag.
Logic::Expected<Pipe, std::error_code> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Logic::Unexpected(std::error_code(errno, std::system_category()));
  return Pipe{ScopedFd(fds[0]), ScopedFd(fds[1])};
}

std::error_code Errno(int code) { return std::error_code(code, std::system_category()); }

// The environment of the child: ours, with `extra` replacing same-named variables.
std::vector<std::string> BuildEnvironment(const SpawnOptions& options) {
  std::vector<std::string> result;
  // An inherited entry is dropped when its name matches a key in the options. With PATH=/bin
  // inherited and PATH set to /opt in the options, the child sees PATH=/opt alone. An entry
  // without '=' is compared as a whole, since substr then takes the full text.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.Environment) replaced |= key == name;
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [key, value] : options.Environment) result.push_back(key + "=" + value);
  return result;
}

// Builds the null-terminated array that argv and envp require. The pointers lead into `texts`,
// which must stay alive and unmodified while they are used.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Rethrows a cancellation of the calling task so that it unwinds (see
// TaskHandle::Cancel); every other error is returned.
void UnwindIfCancelled(const error_code& code, bool own_timeout) {
  if (code == asio::error::operation_aborted && !own_timeout) throw boost::system::system_error(code);
}

}  // namespace

// Applies to the whole process: a write to a pipe whose reader has gone then fails with EPIPE,
// which WriteAllFor reports as Failed, instead of ending the process.
void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

// ---------------------------------------------------------------------------

PipeReader::PipeReader(std::unique_ptr<stream_descriptor> pipe) : pipe_(std::move(pipe)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

Task<Logic::Expected<size_t, std::error_code>> PipeReader::ReadSome(std::span<char> buffer) {
  auto [code, count] = co_await pipe_->async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                       asio::as_tuple(asio::use_awaitable));
  // End of file becomes a count of 0, not an error, so a caller's read loop can stop on it.
  if (code == asio::error::eof) co_return size_t{0};
  UnwindIfCancelled(code, false);
  if (code) co_return Logic::Unexpected(std::error_code(code.value(), std::system_category()));
  co_return count;
}

PipeWriter::PipeWriter(std::shared_ptr<stream_descriptor> pipe) : pipe_(std::move(pipe)) {}
PipeWriter::PipeWriter(PipeWriter&&) noexcept = default;
PipeWriter& PipeWriter::operator=(PipeWriter&&) noexcept = default;
PipeWriter::~PipeWriter() = default;

namespace {

// Watches one write from its task's strand: cancels the pipe's operation at
// the deadline or once the abort flag is up.
struct WriteWatch : std::enable_shared_from_this<WriteWatch> {
  WriteWatch(Executor executor, std::shared_ptr<stream_descriptor> watched, Duration limit,
             std::shared_ptr<const std::atomic<bool>> abort_flag, std::function<void()> on_waiting)
      : timer(std::move(executor)), pipe(watched), deadline(std::chrono::steady_clock::now() + limit),
        abort(std::move(abort_flag)), waiting(std::move(on_waiting)) {}

  void Arm() {
    const auto poll = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    // With an abort flag the timer wakes at least every 25 ms to look at it; without one it sleeps
    // until the deadline. A 60 ms limit with a flag gives wakes near 25, 50 and 60 ms.
    timer.expires_at(abort ? std::min(deadline, poll) : deadline);
    // The handler holds a shared reference, so the watch outlives a coroutine that has already
    // finished.
    timer.async_wait([self = shared_from_this()](error_code code) {
      // Cancelling the timer cannot recall a handler already queued with success, so `done` stops
      // a late one from cancelling a later operation on the same pipe.
      if (code || self->done) return;
      // Reached first when the write is still pending at the first wake, so a quick write never
      // triggers the callback.
      if (auto waiting = std::exchange(self->waiting, nullptr)) waiting();
      if (self->abort && *self->abort) return self->Stop(WriteOutcome::Aborted);
      if (std::chrono::steady_clock::now() >= self->deadline) return self->Stop(WriteOutcome::TimedOut);
      self->Arm();
    });
  }
  void Stop(WriteOutcome why) {
    // The outcome is set before the cancel, so the resumed writer can see that the watch caused
    // the abort.
    outcome = why;
    if (auto watched = pipe.lock()) watched->cancel();
  }
  void Finish() {
    done = true;
    timer.cancel();
  }

  asio::steady_timer timer;
  std::weak_ptr<stream_descriptor> pipe;  // Weak: a late timer handler must not keep it open.
  const std::chrono::steady_clock::time_point deadline;
  std::shared_ptr<const std::atomic<bool>> abort;
  std::function<void()> waiting;  // Called at most once, then dropped.
  WriteOutcome outcome = WriteOutcome::Written;
  bool done = false;
};

}  // namespace

Task<WriteOutcome> PipeWriter::WriteAllFor(std::string_view bytes, Duration limit,
                                           std::shared_ptr<const std::atomic<bool>> abort,
                                           std::function<void()> waiting) {
  if (!pipe_ || !pipe_->is_open()) co_return WriteOutcome::Failed;
  if (abort && *abort) co_return WriteOutcome::Aborted;
  if (!abort) waiting = nullptr;  // Without a flag there is no poll to call it from.
  auto watch = std::make_shared<WriteWatch>(co_await asio::this_coro::executor, pipe_, limit, std::move(abort),
                                            std::move(waiting));
  watch->Arm();
  auto [code, count] = co_await asio::async_write(*pipe_, asio::buffer(bytes.data(), bytes.size()),
                                                  asio::as_tuple(asio::use_awaitable));
  watch->Finish();
  // An abort while the outcome is still Written did not come from the watch, so it is rethrown to
  // unwind the task.
  UnwindIfCancelled(code, watch->outcome != WriteOutcome::Written);
  if (watch->outcome != WriteOutcome::Written) co_return watch->outcome;
  if (code || count != bytes.size()) co_return WriteOutcome::Failed;
  co_return WriteOutcome::Written;
}

// Closing the write end lets the child read end of file on its standard input.
void PipeWriter::Close() {
  if (!pipe_) return;
  error_code ignored;
  pipe_->close(ignored);
}

// ---------------------------------------------------------------------------

struct Child::Impl {
  int Pid = -1;
  std::shared_ptr<stream_descriptor> Pidfd;  // Shared with timer handlers.
  std::optional<ExitStatus> Exited;
  std::optional<PipeWriter> Stdin;
  std::optional<PipeReader> Stdout, Stderr;

  // Reaps the child when it has exited; `block` waits for that.
  bool Reap(bool block) {
    // A child can be reaped once, so the stored status answers later calls.
    if (Exited) return true;
    // Zeroed because waitid with WNOHANG also returns 0 for a running child; si_pid staying 0 is
    // what marks that case below.
    siginfo_t info{};
    for (;;) {
      const int result = ::waitid(static_cast<idtype_t>(P_PIDFD), Pidfd->native_handle(), &info,
                                  WEXITED | (block ? 0 : WNOHANG));
      if (result == 0) break;
      if (errno == EINTR) continue;
      // Asio makes the pidfd non-blocking once it has waited on it; a blocking
      // reap then meets EAGAIN while the child runs, and waits for it here.
      if (block && errno == EAGAIN) {
        pollfd readable{.fd = Pidfd->native_handle(), .events = POLLIN, .revents = 0};
        while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
        }
        continue;
      }
      Exited = ExitStatus{};  // ECHILD: nothing left to reap.
      return true;
    }
    if (info.si_pid == 0) return false;  // Still running.
    // A child that calls exit(3) gives CLD_EXITED and 3; one ended by SIGKILL gives CLD_KILLED and
    // 9.
    Exited = ExitStatus{info.si_code, info.si_status};
    return true;
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Takes the old child into a local, whose destructor kills and reaps it before the assignment
    // returns.
    Child dropped(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// A moved-from Child has no Impl and does nothing here. Otherwise the blocking reap follows the
// kill, so no zombie remains.
Child::~Child() {
  if (!impl_ || !impl_->Pidfd) return;
  if (!impl_->Exited) {
    Kill();
    impl_->Reap(true);
  }
}

Logic::Expected<Child, std::error_code> Child::Spawn(Executor executor, const SpawnOptions& options) {
  const bool piped = options.Streams == StandardStreams::Piped;
  Pipe in, out, err;
  ScopedFd null_device;
  if (piped) {
    in = TRY(MakePipe());
    out = TRY(MakePipe());
    err = TRY(MakePipe());
  } else {
    null_device = ScopedFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_device.Get() < 0) return Logic::Unexpected(Errno(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, piped ? in.Read.Get() : null_device.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, piped ? out.Write.Get() : null_device.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, piped ? err.Write.Get() : null_device.Get(), 2);
  // Runs after the dup2 actions, when the originals are no longer needed, and closes inherited
  // descriptors that lack close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child. The blocked mask is inherited too, hence the empty one.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // By convention argv[0] is the program itself; the options' arguments follow it.
  std::vector<std::string> arguments{options.Program};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<std::string> environment = BuildEnvironment(options);
  auto argv = PointerList(arguments);
  auto envp = PointerList(environment);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, options.Program.c_str(), &actions, &attributes, argv.data(),
                                    envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number rather than setting errno.
  if (spawned != 0) return Logic::Unexpected(Errno(spawned));

  ScopedFd pidfd(::pidfd_open(pid, 0));
  if (pidfd.Get() < 0) {
    // Saved first, because kill and waitpid may overwrite errno. Without a pidfd the child could
    // not be managed, so it is killed and reaped here.
    const int code = errno;
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return Logic::Unexpected(Errno(code));
  }
  // The child's ends belong to the child alone now.
  in.Read.Reset();
  // If this process kept a write end open, reading the child's output would never reach end of
  // file.
  out.Write.Reset();
  err.Write.Reset();

  auto impl = std::make_unique<Impl>();
  impl->Pid = pid;
  impl->Pidfd = std::make_shared<stream_descriptor>(executor, pidfd.Release());
  if (piped) {
    impl->Stdin.emplace(std::make_shared<stream_descriptor>(executor, in.Write.Release()));
    impl->Stdout.emplace(std::make_unique<stream_descriptor>(executor, out.Read.Release()));
    impl->Stderr.emplace(std::make_unique<stream_descriptor>(executor, err.Read.Release()));
  }
  return Child(std::move(impl));
}

// Moves the end out and leaves nullopt, so a second call gets nothing.
std::optional<PipeWriter> Child::TakeStdin() { return std::exchange(impl_->Stdin, std::nullopt); }
std::optional<PipeReader> Child::TakeStdout() { return std::exchange(impl_->Stdout, std::nullopt); }
std::optional<PipeReader> Child::TakeStderr() { return std::exchange(impl_->Stderr, std::nullopt); }

Task<bool> Child::WaitForExit(Duration limit) {
  if (impl_->Reap(false)) co_return true;
  // Shared with the timer handler, which may run after this coroutine's frame is gone.
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // Weak: a cancelled timer's handler may run late and must not keep the pidfd open.
  std::weak_ptr<stream_descriptor> watched = impl_->Pidfd;
  timer.async_wait([watched, timed_out](error_code code) {
    auto pidfd = watched.lock();
    if (code || !pidfd) return;
    *timed_out = true;
    pidfd->cancel();
  });
  stream_descriptor* pidfd = impl_->Pidfd.get();
  auto [code] = co_await pidfd->async_wait(stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
  timer.cancel();
  UnwindIfCancelled(code, *timed_out);
  // One last look without blocking: a child that exited just as the limit passed still counts as
  // exited.
  if (*timed_out) co_return impl_->Reap(false);
  if (code) co_return true;  // A failed wait counts as an exit; the drop still kills and reaps.
  // A readable pidfd means the child has exited, so this reap does not have to wait for it.
  co_return impl_->Reap(true);
}

Task<void> Child::WaitForExit() {
  for (;;) {
    const bool exited = co_await WaitForExit(std::chrono::hours(24));
    if (exited) co_return;
  }
}

// Sends the signal without reaping, so Status stays empty until a wait or the destructor collects
// the exit. The pidfd names this very process, so a reused pid cannot be hit.
bool Child::Kill() {
  if (!impl_ || !impl_->Pidfd || impl_->Exited) return false;
  return ::pidfd_send_signal(impl_->Pidfd->native_handle(), SIGKILL, nullptr, 0) == 0;
}

int Child::Pid() const { return impl_ ? impl_->Pid : -1; }

// Filled in by Reap, so it can be nullopt for a child that has ended but has not been waited for.
std::optional<Child::ExitStatus> Child::Status() const {
  return impl_ ? impl_->Exited : std::nullopt;
}

std::optional<int> Child::ExitCode() const {
  const auto status = Status();
  // A child ended by a signal has no exit code: CLD_KILLED with 9 gives nullopt, not 9.
  if (!status || status->Code != CLD_EXITED) return std::nullopt;
  return status->Status;
}

}  // namespace Platform::ChildProcess
