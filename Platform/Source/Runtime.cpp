// Runtime: pools, task states and sleeps.

#include "Platform/Source/Runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdio>

namespace Platform::Runtime {
namespace asio = boost::asio;

struct TaskHandle::State {
  explicit State(Executor strand_executor) : Strand(std::move(strand_executor)) {}
  Executor Strand;
  asio::cancellation_signal Signal;  // Emitted only on Strand.
  std::atomic<bool> Finished{false};
  Notification Done;
};

Task<void> Sleep(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<Executor> CurrentExecutor() { co_return co_await asio::this_coro::executor; }

void TaskHandle::Cancel() const {
  if (!state_ || state_->Finished) return;
  asio::post(state_->Strand, [state = state_] {
    if (!state->Finished) state->Signal.emit(asio::cancellation_type::terminal);
  });
}

bool TaskHandle::IsFinished() const { return !state_ || state_->Finished; }

Task<void> TaskHandle::Join() const {
  while (!IsFinished()) co_await state_->Done.Wait();
}

Task<bool> TaskHandle::JoinFor(Duration timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!IsFinished()) {
    if (!co_await state_->Done.WaitUntil(deadline)) co_return IsFinished();
  }
  co_return true;
}

void TaskHandle::BlockingJoin() const {
  while (!IsFinished()) state_->Done.BlockingWaitFor(std::chrono::milliseconds(50));
}

namespace {

// How long a pool thread out of jobs stays awake: longer than a typical
// blocking job (an icon's read and decode takes well under a tenth of it),
// so the task waiting for one resumes on a thread still awake; short enough
// that an idle program costs next to nothing.
constexpr Duration kStayAwake = std::chrono::microseconds(500);

// How long of that a thread looks without giving up its processor:
// the next job of a task that waits for each one comes within microseconds;
// past this, a loaded machine needs the processor more than the look does.
constexpr Duration kSpinAwake = std::chrono::microseconds(50);

// A pause between looks at the queue: tells the processor (and a hypervisor)
// the thread is spinning, without a system call.
void PauseALittle() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

Runtime::ThreadPool::ThreadPool(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { RunThread(); });
}

Runtime::ThreadPool::~ThreadPool() { Join(); }

void Runtime::ThreadPool::Post(Job job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    queued_.store(jobs_.size(), std::memory_order_release);
    // A thread between jobs sees it on its next look; anyone else sleeps.
    wake = !someone_awake_ && sleeping_ > 0;
  }
  if (wake) wake_.notify_one();
}

void Runtime::ThreadPool::Join() {
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
  }
  wake_.notify_all();
  for (std::jthread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void Runtime::ThreadPool::StayAwakeForAJob() const {
  const auto start = std::chrono::steady_clock::now();
  const auto spin_until = start + kSpinAwake;
  const auto until = start + kStayAwake;
  while (queued_.load(std::memory_order_acquire) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    if (now < spin_until) {
      PauseALittle();
    } else {
      std::this_thread::yield();
    }
  }
}

void Runtime::ThreadPool::RunThread() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.store(jobs_.size(), std::memory_order_relaxed);
      // Jobs that came while this thread was the awake one woke nobody: the
      // next of them goes to a sleeping thread, not behind this job.
      if (!jobs_.empty() && !someone_awake_ && sleeping_ > 0) wake_.notify_one();
      lock.unlock();
      Delivery delivery = job();
      // The thread counts as awake before it delivers: waking the task that
      // waits for the result takes a system call, in which the task's next
      // job may already come, and this thread takes it sooner than a
      // sleeping one would wake.
      lock.lock();
      const bool stay_awake = jobs_.empty() && !someone_awake_;
      someone_awake_ = someone_awake_ || stay_awake;
      lock.unlock();
      if (delivery) delivery();
      delivery = nullptr;
      job = nullptr;  // Whatever the job held goes before the lock is taken again.
      if (stay_awake) StayAwakeForAJob();
      lock.lock();
      // Whatever came meanwhile is taken below, under the lock.
      if (stay_awake) someone_awake_ = false;
      continue;
    }
    // Every job left runs before a thread ends, even one a job posted while
    // the pool was joining.
    if (joining_) return;
    ++sleeping_;
    wake_.wait(lock);
    --sleeping_;
  }
}

Runtime::WorkerPool::WorkerPool(size_t threads) : keep_io_(io_.get_executor()), threads_(threads) {
  io_thread_ = std::jthread([this] { io_.run(); });
}

Runtime::WorkerPool::~WorkerPool() { Join(); }

Runtime::WorkerPool::PoolExecutor Runtime::WorkerPool::Executor() { return PoolExecutor(*this, false); }

void Runtime::WorkerPool::WorkFinished() {
  if (work_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Under the lock: Join looks at the count under it before it waits.
  std::lock_guard lock(idle_mutex_);
  idle_.notify_all();
}

void Runtime::WorkerPool::Join() {
  // Once joined, nothing runs here any more: the work of a task spawned
  // since then never ends, and there is nothing to wait for.
  if (joined_) return;
  joined_ = true;
  {
    std::unique_lock lock(idle_mutex_);
    idle_.wait(lock, [this] { return work_.load(std::memory_order_acquire) == 0; });
  }
  threads_.Join();
  // No task is left to wait for a timer or a descriptor.
  keep_io_.reset();
  io_.stop();
  if (io_thread_.joinable()) io_thread_.join();
}

Runtime::Runtime(Options options) : workers_(options.Workers), blocking_(options.BlockingThreads) {}

Runtime::~Runtime() { Join(); }

void Runtime::Join() {
  // Tasks first: a task may still wait for a blocking job.
  workers_.Join();
  blocking_.Join();
}

Executor Runtime::MakeStrand() { return asio::make_strand(workers_.Executor()); }

namespace {

// Runs a task body and reports how it ended. The body's frame (and so every
// object it owns: pipes, child processes) is destroyed before the task
// counts as finished, so a joiner never sees a live leftover.
Task<void> RunToEnd(Task<void> body, std::shared_ptr<TaskHandle::State> state) {
  std::exception_ptr error;
  try {
    Task<void> inner = std::move(body);
    co_await std::move(inner);
  } catch (...) {
    error = std::current_exception();
  }
  // A cancelled task ends with operation_aborted; anything else escaping a
  // task is a bug in it, reported here once.
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& failure) {
      if (failure.code() != asio::error::operation_aborted) std::fprintf(stderr, "Task failed: %s\n", failure.what());
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "Task failed: %s\n", failure.what());
    } catch (...) {
      std::fprintf(stderr, "Task failed.\n");
    }
  }
  state->Finished = true;
  state->Done.NotifyAll();
}

}  // namespace

TaskHandle Runtime::Spawn(Task<void> body) {
  auto state = std::make_shared<TaskHandle::State>(MakeStrand());
  // The completion handler holds the state, so the signal its slot points
  // into outlives the spawned frames.
  asio::co_spawn(state->Strand, RunToEnd(std::move(body), state),
                 asio::bind_cancellation_slot(state->Signal.slot(), [state](std::exception_ptr) {}));
  return TaskHandle(std::move(state));
}

}  // namespace Platform::Runtime
