#pragma once
// ChildProcess: a child program with its three standard streams piped, waited
// for through a pidfd (only this child is ever reaped; GLib and WebKit reap
// their own). Dropping the handle kills and reaps the child. The handle and
// each pipe end belong to one task at a time; move them to hand them over.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Runtime.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Platform::ChildProcess {

using Runtime::Duration;
using Runtime::Executor;
using Runtime::Task;

// Where the child's standard input, output and error go.
enum class StandardStreams { Piped, NullDevice };

struct SpawnOptions {
  std::string Program;                  // full path; no search through PATH
  std::vector<std::string> Arguments;   // after argv[0] (which is Program)
  // Added to the program's own environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> Environment;
  // NullDevice: all three on /dev/null, and Take* give nothing (a child
  // judged by its exit code alone, which must never block on a full pipe).
  StandardStreams Streams = StandardStreams::Piped;
};

// Outcome of a write with a time limit.
enum class WriteOutcome { Written, Failed, TimedOut, Aborted };

// Read end of a pipe from the child (its stdout or stderr).
class PipeReader {
 public:
  explicit PipeReader(std::unique_ptr<boost::asio::posix::stream_descriptor> pipe);
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Reads what is there, at most buffer.size() bytes; 0 means end of output.
  Task<Logic::Expected<size_t, std::error_code>> ReadSome(std::span<char> buffer);

 private:
  std::unique_ptr<boost::asio::posix::stream_descriptor> pipe_;
};

// Write end of the child's stdin.
class PipeWriter {
 public:
  explicit PipeWriter(std::shared_ptr<boost::asio::posix::stream_descriptor> pipe);
  PipeWriter(PipeWriter&&) noexcept;
  PipeWriter& operator=(PipeWriter&&) noexcept;
  ~PipeWriter();

  // Writes every byte, or gives up after `limit`, or (Aborted) once `abort`
  // reads true (looked at every 25 ms); the pipe is then in an unknown
  // state: close it. `waiting`, when given with `abort`, is called once on
  // the writing task at the first look that finds the write unfinished,
  // that is, held up by a full pipe (a test's mark that the write blocks).
  Task<WriteOutcome> WriteAllFor(std::string_view bytes, Duration limit,
                                 std::shared_ptr<const std::atomic<bool>> abort = nullptr,
                                 std::function<void()> waiting = nullptr);
  // The child sees end of input. Idempotent.
  void Close();

 private:
  std::shared_ptr<boost::asio::posix::stream_descriptor> pipe_;
};

class Child {
 public:
  // Starts the child: posix_spawn with SIGPIPE reset to its default and an
  // empty signal mask (this program ignores SIGPIPE; the child must not
  // inherit that), every descriptor above 2 closed in the child. The pipes
  // and the pidfd use `executor`. The error carries the platform's text.
  static Logic::Expected<Child, std::error_code> Spawn(Executor executor,
                                                      const SpawnOptions& options);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // Kills (SIGKILL) a child that is still running and reaps it; blocks for
  // the reap, which follows the kill at once.
  ~Child();

  // Each stream can be taken once.
  std::optional<PipeWriter> TakeStdin();
  std::optional<PipeReader> TakeStdout();
  std::optional<PipeReader> TakeStderr();

  // True when the child exited (it is then reaped) within `limit`.
  Task<bool> WaitForExit(Duration limit);
  // Waits without limit; a failed wait counts as an exit.
  Task<void> WaitForExit();
  // Sends SIGKILL; false when the request failed (for example after the reap).
  bool Kill();

  int Pid() const;
  // The wait status once reaped (as waitid's si_code/si_status pair).
  struct ExitStatus {
    int Code = 0;    // CLD_EXITED, CLD_KILLED, ...
    int Status = 0;  // exit code or signal number
  };
  std::optional<ExitStatus> Status() const;
  // The exit code once reaped, when the child exited by itself (not by a signal).
  std::optional<int> ExitCode() const;

  struct Impl;

 private:
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Makes the program ignore SIGPIPE, so a write to a closed pipe fails with
// EPIPE instead of ending the program. Called once by main (and test mains).
void IgnoreBrokenPipeSignal();

}  // namespace Platform::ChildProcess
