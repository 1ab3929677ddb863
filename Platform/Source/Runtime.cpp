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

}  // namespace

Runtime::Pool::Pool(size_t threads)
    // Asio's hint for a context that exactly one thread runs, else none.
    : context_(threads == 1 ? 1 : 0), keep_running_(context_.get_executor()) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { RunThread(); });
}

Runtime::Pool::~Pool() {
  context_.stop();
  threads_.clear();
}

void Runtime::Pool::Join() {
  keep_running_.reset();
  for (std::jthread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void Runtime::Pool::RunThread() {
  // run_one ends with 0 once the context has stopped: no work is left after
  // Join, or the destructor stopped it.
  while (context_.run_one() != 0) {
    if (someone_awake_.exchange(true, std::memory_order_acquire)) continue;
    auto until = std::chrono::steady_clock::now() + kStayAwake;
    while (!context_.stopped() && std::chrono::steady_clock::now() < until) {
      if (context_.poll_one() != 0) {
        until = std::chrono::steady_clock::now() + kStayAwake;
      } else {
        std::this_thread::yield();
      }
    }
    someone_awake_.store(false, std::memory_order_release);
  }
}

Runtime::Runtime(Options options) : workers_(options.Workers), blocking_(options.BlockingThreads) {}

Runtime::~Runtime() { Join(); }

void Runtime::Join() {
  // Tasks first: a task may still wait for a blocking job.
  workers_.Join();
  blocking_.Join();
}

Executor Runtime::MakeStrand() { return asio::make_strand(workers_.Executor()); }

Executor Runtime::BlockingExecutor() { return blocking_.Executor(); }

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
