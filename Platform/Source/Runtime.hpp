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
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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

  // Waits until every task has ended and every blocking job has run, then
  // joins the threads of both pools; afterwards nothing runs here and a task
  // spawned later never starts. Safe twice; from the owner's plain thread,
  // never from a task or a blocking job.
  void Join();

 private:
  // Threads over a queue of their own. A thread that runs out of jobs keeps
  // looking for the next one for a moment before it sleeps (one thread of
  // the pool at a time): a task that hands work to the blocking pool and
  // resumes when it is done posts its next job microseconds after the last
  // one ended, and a thread still awake takes it at once instead of after
  // the kernel's wake-up of a sleeping one, which on a virtual machine costs
  // tens of microseconds each way. A job handed over while a thread is awake
  // costs no system call on either side; only a job nobody awake will see
  // wakes a sleeping thread. Thread: Post from any; Join and the destructor
  // on the owner's thread.
  class ThreadPool {
   public:
    // A job does its work and hands back how its result is delivered (or
    // nothing), which runs once the thread counts as awake for the next job.
    using Delivery = std::move_only_function<void()>;
    using Job = std::move_only_function<Delivery()>;
    explicit ThreadPool(size_t threads);
    // Join; jobs posted after it are dropped unrun here.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Post(Job job);
    // Lets the threads run every job left, then joins them. Safe twice.
    void Join();

   private:
    void RunThread();
    // Between jobs: returns when a job comes or the stay-awake time is over.
    void StayAwakeForAJob() const;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;           // Guarded by mutex_.
    size_t sleeping_ = 0;            // Guarded by mutex_: threads waiting on wake_.
    bool someone_awake_ = false;     // Guarded by mutex_: a thread between jobs looks at queued_.
    bool joining_ = false;           // Guarded by mutex_.
    std::atomic<size_t> queued_{0};  // jobs_.size(), for the awake thread's looks without the lock.
    std::vector<std::jthread> threads_;  // Last: joined before the queue goes.
  };

  // The task threads: a ThreadPool runs every task step, and an Asio
  // context, run by a thread of its own, waits for the timers and
  // descriptors and hands their completions to the pool through the
  // tasks' strands. Its executor counts the work that keeps tasks alive
  // (Asio holds it for every spawned task and every pending wait), so Join
  // knows when every task has ended. Thread: the executor from any; Join
  // and the destructor on the owner's thread.
  class WorkerPool {
   public:
    class PoolExecutor;
    explicit WorkerPool(size_t threads);
    // Join.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    PoolExecutor Executor();
    // Waits until no work is left, lets the threads run every job left,
    // then joins them and the context's thread. Safe twice.
    void Join();

   private:
    void WorkStarted() { work_.fetch_add(1, std::memory_order_relaxed); }
    void WorkFinished();

    std::mutex idle_mutex_;
    std::condition_variable idle_;  // Notified when work_ reaches 0.
    std::atomic<size_t> work_{0};
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_io_;
    bool joined_ = false;  // The owner's thread only.
    // After the context and the counts: a job left unrun at the end holds both.
    ThreadPool threads_;
    std::jthread io_thread_;  // Last: joined first.
  };

  WorkerPool workers_;
  ThreadPool blocking_;
};

// The executor of the worker pool, as Asio's standard executors have it:
// `execute` queues the function on the pool; a tracked copy counts as work
// until it goes.
class Runtime::WorkerPool::PoolExecutor {
 public:
  PoolExecutor(WorkerPool& pool, bool tracked) noexcept : pool_(&pool), tracked_(tracked) {
    if (tracked_) pool_->WorkStarted();
  }
  PoolExecutor(const PoolExecutor& other) noexcept : PoolExecutor(*other.pool_, other.tracked_) {}
  PoolExecutor(PoolExecutor&& other) noexcept : pool_(other.pool_), tracked_(std::exchange(other.tracked_, false)) {}
  PoolExecutor& operator=(const PoolExecutor& other) noexcept {
    if (this != &other) *this = PoolExecutor(other);
    return *this;
  }
  PoolExecutor& operator=(PoolExecutor&& other) noexcept {
    if (this != &other) {
      Release();
      pool_ = other.pool_;
      tracked_ = std::exchange(other.tracked_, false);
    }
    return *this;
  }
  ~PoolExecutor() { Release(); }

  template <class F>
  void execute(F&& f) const {
    pool_->threads_.Post([f = std::forward<F>(f)]() mutable -> ThreadPool::Delivery {
      f();
      return nullptr;
    });
  }

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return pool_->io_; }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  boost::asio::execution::outstanding_work_t query(boost::asio::execution::outstanding_work_t) const noexcept {
    if (tracked_) return boost::asio::execution::outstanding_work.tracked;
    return boost::asio::execution::outstanding_work.untracked;
  }
  PoolExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }
  PoolExecutor require(boost::asio::execution::outstanding_work_t::tracked_t) const noexcept {
    return PoolExecutor(*pool_, true);
  }
  PoolExecutor require(boost::asio::execution::outstanding_work_t::untracked_t) const noexcept {
    return PoolExecutor(*pool_, false);
  }

  friend bool operator==(const PoolExecutor& a, const PoolExecutor& b) noexcept {
    return a.pool_ == b.pool_ && a.tracked_ == b.tracked_;
  }
  friend bool operator!=(const PoolExecutor& a, const PoolExecutor& b) noexcept { return !(a == b); }

 private:
  void Release() noexcept {
    if (std::exchange(tracked_, false)) pool_->WorkFinished();
  }

  WorkerPool* pool_;
  bool tracked_;
};

// ---------------------------------------------------------------------------

template <class F>
Task<std::invoke_result_t<F>> Runtime::RunBlocking(F work) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto [done, result] = Channels::MakeOneShot<bool>();
    blocking_.Post([work = std::move(work), done = std::move(done)]() mutable -> ThreadPool::Delivery {
      work();
      return [done = std::move(done)]() mutable { done.Send(true); };
    });
    co_await result.Receive();
  } else {
    auto [done, result] = Channels::MakeOneShot<R>();
    blocking_.Post([work = std::move(work), done = std::move(done)]() mutable -> ThreadPool::Delivery {
      return [value = work(), done = std::move(done)]() mutable { done.Send(std::move(value)); };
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
  blocking_.Post([work = std::move(work), done = std::move(done)]() mutable -> ThreadPool::Delivery {
    try {
      return [value = work(), done = std::move(done)]() mutable { done.Send(std::move(value)); };
    } catch (...) {
      // The unsent reply reads as nothing to the awaiting task.
      return nullptr;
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
