// Threads: pthread creation with a name and a stack size, and its join.

#include "Platform/Source/Threads.hpp"

#include <pthread.h>

#include <cstring>
#include <semaphore>
#include <utility>
#include <vector>

namespace Platform::Threads {

// Starts named threads with a chosen stack size, joins them before their owner goes away, and runs
// batches of tasks side by side. Start hands a heap-allocated ThreadStart to the new thread and
// waits on a semaphore until that thread has been through its naming step. The Running state is
// held through a pointer, so the handle and stop source stay at one address while the OwnedThread
// moves. Stopping is a request the body must heed: a join lasts until the body returns.
struct OwnedThread::Running {
  pthread_t Thread{};
  std::stop_source Stop;
};

namespace {

struct ThreadStart {
  std::string Name;
  std::function<void(std::stop_token)> Body;
  std::stop_token Token;
  std::binary_semaphore* Named;  // The starter's; released once the name is set.
};

void* RunThread(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  pthread_setname_np(pthread_self(), start->Name.c_str());
  // From here on the starter may have returned: the semaphore is not touched again.
  start->Named->release();
  start->Body(start->Token);
  // The body and what it captured go here, before the join returns.
  start.reset();
  return nullptr;
}

void* RunTask(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

Logic::Unexpected<Logic::CommandError> SystemFailure(std::string_view code, int error) {
  return Logic::Fail(code, std::strerror(error));
}

}  // namespace

OwnedThread::OwnedThread(std::unique_ptr<Running> running) : running_(std::move(running)) {}

OwnedThread::OwnedThread(OwnedThread&& other) noexcept = default;

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
  if (this == &other) return *this;
  // The old thread has to end before its handle is overwritten, or nothing could join it any more.
  RequestStop();
  Join();
  running_ = std::move(other.running_);
  return *this;
}

OwnedThread::~OwnedThread() {
  RequestStop();
  Join();
}

Logic::Expected<OwnedThread> OwnedThread::Start(std::string_view name, size_t stack_bytes,
                                                std::function<void(std::stop_token)> body,
                                                std::string_view failure_code) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return SystemFailure(failure_code, error);
  std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> guard(&attributes, pthread_attr_destroy);
  if (const int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0)
    return SystemFailure(failure_code, error);
  auto running = std::make_unique<Running>();
  std::binary_semaphore named(0);
  // Linux allows 15 bytes and a NUL in a thread name; a longer one would be refused and leave the
  // name unset, so it is cut.
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{std::string(name.substr(0, 15)), std::move(body), running->Stop.get_token(), &named});
  // The unique_ptr keeps ownership during the call, so a failed creation frees the body here.
  if (const int error = pthread_create(&running->Thread, &attributes, RunThread, start.get()); error != 0)
    return SystemFailure(failure_code, error);
  start.release();  // The thread owns it now.
  // The process lists the thread under its own name from the moment Start returns.
  named.acquire();
  return OwnedThread(std::move(running));
}

void OwnedThread::RequestStop() {
  if (running_) running_->Stop.request_stop();
}

void OwnedThread::Join() {
  // Nothing is left to join after a move or an earlier Join, so a second call does nothing.
  if (!running_) return;
  pthread_join(running_->Thread, nullptr);
  running_.reset();
}

void RunConcurrently(std::span<const std::function<void()>> tasks) {
  std::vector<pthread_t> started;
  // Reserved up front so that push_back need not allocate, and perhaps throw, while started
  // threads are still unjoined.
  started.reserve(tasks.size());
  for (const std::function<void()>& task : tasks) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunTask, const_cast<std::function<void()>*>(&task)) == 0) {
      started.push_back(thread);
    } else {
      // Without a thread the task runs on the caller, so it is not lost, but later tasks wait for
      // it.
      task();
    }
  }
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
}

std::string CurrentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

size_t CurrentThreadStackBytes() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

}  // namespace Platform::Threads
