#pragma once
// Runtime: the program's one asynchronous run time (Boost.Asio underneath): a
// pool of worker threads for tasks, a separate pool for blocking work, task
// handles with join and cancel, sleeps, and the clock seam. Created once in
// main (or by a test) and passed to whoever spawns tasks. Thread: any.
//
// Tasks are C++ coroutines returning Task<T>. Each spawned task runs on its
// own strand, so a task never runs two steps at once; tasks run in parallel
// with each other. The channels (Channels.hpp) and child processes
// (ChildProcess.hpp) are the only other waits a task needs.
//
// Traps of g++ 12 with coroutines (both seen here as double frees):
//   - no co_await inside a loop condition: write
//       for (;;) { const bool done = co_await Step(); if (done) break; }
//   - no temporary as an argument of a coroutine call that builds the value
//     by conversion: name it first (`Item item = Make(); co_await Send(std::move(item));`).
//
//   Runtime runtime(Runtime::Options{});
//   TaskHandle task = runtime.Spawn(RunSession(std::move(child)));
//   if (!co_await task.JoinFor(3s)) { task.Cancel(); co_await task.Join(); }

#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Notification.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace Platform::Runtime {

using Executor = boost::asio::any_io_executor;

// Waits `duration` (cancellable).
Task<void> Sleep(Duration duration);
// The executor of the calling task (its strand).
Task<Executor> CurrentExecutor();

// A handle on one spawned task. Copies refer to the same task; dropping every
// handle does not stop the task (it runs to its end).
class TaskHandle {
 public:
  struct State;
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Requests cancellation: the task is unwound at the wait it is in (or its
  // next one) as if it were dropped there: destructors run, nothing after
  // that wait runs and it reports nothing. A task that already ended is
  // unaffected. Safe from any thread, any number of times.
  void Cancel() const;
  bool IsFinished() const;
  // Completes when the task has ended, however it ended.
  Task<void> Join() const;
  // True when the task ended within `timeout`.
  Task<bool> JoinFor(Duration timeout) const;
  // For plain threads only.
  void BlockingJoin() const;
  bool IsValid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  struct Options {
    size_t Workers = 4;          // threads running tasks
    size_t BlockingThreads = 4;  // threads for RunBlocking
  };
  explicit Runtime(Options options);
  // Cancels nothing: it waits for the pools to run dry (Join). Stop your
  // long-lived tasks (and join them) before the runtime goes.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `body` on a new strand of the worker pool.
  TaskHandle Spawn(Task<void> body);

  // Runs `work` (a plain callable) on the blocking pool and completes with its
  // result. When the awaiting task is cancelled the work still runs to its
  // end and its result is dropped.
  template <class F>
  Task<std::invoke_result_t<F>> RunBlocking(F work);

  // RunBlocking for work that may end abnormally: nothing when `work` threw
  // (the exception is caught on the blocking thread and goes no further).
  template <class F>
  Task<std::optional<std::invoke_result_t<F>>> TryRunBlocking(F work);

  // Runs a task from a plain thread and blocks until it ends (main, tests).
  // Never call it from a task.
  template <class T>
  T BlockOn(Task<T> body);

  Executor MakeStrand();
  Executor BlockingExecutor();

  // Waits until every task has ended and every blocking job has run, then
  // joins the threads of both pools; afterwards nothing runs here and a task
  // spawned later never starts. Safe twice; from the owner's plain thread,
  // never from a task or a blocking job.
  void Join();

 private:
  // Threads running one Asio context. A thread that runs out of jobs keeps
  // looking for the next one for a moment before it sleeps (one thread of
  // the pool at a time): a task that hands work to the blocking pool and
  // resumes when it is done posts its next job microseconds after the last
  // one ended, and a thread still awake takes it at once instead of after
  // the kernel's wake-up of a sleeping one, which on a virtual machine costs
  // tens of microseconds each way. Thread: Join and the destructor on the
  // owner's thread; the executor from any.
  class Pool {
   public:
    explicit Pool(size_t threads);
    // Stops the context (jobs not yet run are dropped) and joins.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    boost::asio::io_context::executor_type Executor() { return context_.get_executor(); }
    // Lets the threads run every job left, then joins them. Safe twice.
    void Join();

   private:
    void RunThread();

    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
    std::atomic<bool> someone_awake_{false};
    std::vector<std::jthread> threads_;  // Last: joined before the context goes.
  };

  Pool workers_;
  Pool blocking_;
};

// ---------------------------------------------------------------------------

template <class F>
Task<std::invoke_result_t<F>> Runtime::RunBlocking(F work) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto [done, result] = Channels::MakeOneShot<bool>();
    boost::asio::post(blocking_.Executor(), [work = std::move(work), done = std::move(done)]() mutable {
      work();
      done.Send(true);
    });
    co_await result.Receive();
  } else {
    auto [done, result] = Channels::MakeOneShot<R>();
    boost::asio::post(blocking_.Executor(), [work = std::move(work), done = std::move(done)]() mutable {
      done.Send(work());
    });
    auto value = co_await result.Receive();
    co_return std::move(*value);  // The job always sends: it cannot be dropped unrun.
  }
}

template <class F>
Task<std::optional<std::invoke_result_t<F>>> Runtime::TryRunBlocking(F work) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "TryRunBlocking needs a result to tell success from failure");
  auto [done, result] = Channels::MakeOneShot<R>();
  boost::asio::post(blocking_.Executor(), [work = std::move(work), done = std::move(done)]() mutable {
    try {
      done.Send(work());
    } catch (...) {
      // The unsent reply reads as nothing to the awaiting task.
    }
  });
  co_return co_await result.Receive();
}

template <class T>
T Runtime::BlockOn(Task<T> body) {
  std::promise<T> promise;
  auto future = promise.get_future();
  auto wrapper = [](Task<T> inner, std::promise<T>& out) -> Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(inner);
      out.set_value();
    } else {
      out.set_value(co_await std::move(inner));
    }
  };
  boost::asio::co_spawn(MakeStrand(), wrapper(std::move(body), promise),
                        [&promise](std::exception_ptr error) {
                          if (error) promise.set_exception(error);
                        });
  return future.get();
}

using WallTime = std::chrono::system_clock::time_point;

// The clock seam: every owner that reads the time (the tracking worker's
// turns, the commands' time stamps, the activity log, the capture session's
// tick and deadlines) reads it here, so tests drive time by hand. Thread: any.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time: deadlines, ticks, elapsed time.
  virtual SteadyTime Now() const = 0;
  // Calendar time: the stamps people read.
  virtual WallTime WallNow() const = 0;
};

// The system's own clocks.
class SystemClock final : public Clock {
 public:
  SteadyTime Now() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
};

// Starts at the given times (by default the real ones) and moves only when
// told; both clocks move together. Thread: any.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(SteadyTime start = std::chrono::steady_clock::now(),
                     WallTime wall_start = std::chrono::system_clock::now())
      : start_(start), wall_start_(wall_start) {}

  SteadyTime Now() const override { return start_ + Duration(offset_.load()); }
  WallTime WallNow() const override {
    return wall_start_ + std::chrono::duration_cast<WallTime::duration>(Duration(offset_.load()));
  }
  void Advance(Duration by) { offset_ += by.count(); }
  void SetNow(SteadyTime now) { offset_ = (now - start_).count(); }

 private:
  const SteadyTime start_;
  const WallTime wall_start_;
  std::atomic<Duration::rep> offset_{0};
};

}  // namespace Platform::Runtime
