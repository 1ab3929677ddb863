// Threads: pthread creation with a name and a stack size.

#include "Platform/Source/Threads.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <semaphore>
#include <vector>

namespace Platform::Threads {

namespace {

struct Start {
  std::string Name;
  std::function<void()> Body;
  std::binary_semaphore* Named;  // The spawner's; released once the name is set.
};

void* RunThread(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  pthread_setname_np(pthread_self(), start->Name.c_str());
  // From here on the spawner may have returned: the semaphore is not touched again.
  start->Named->release();
  start->Body();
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

Logic::Expected<void> SpawnDetachedThread(std::string_view name, size_t stack_bytes, std::function<void()> body,
                                          std::string_view failure_code) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return SystemFailure(failure_code, error);
  std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> guard(&attributes, pthread_attr_destroy);
  if (const int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0)
    return SystemFailure(failure_code, error);
  if (const int error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED); error != 0)
    return SystemFailure(failure_code, error);
  std::binary_semaphore named(0);
  auto start = std::make_unique<Start>(Start{std::string(name.substr(0, 15)), std::move(body), &named});
  pthread_t thread;
  if (const int error = pthread_create(&thread, &attributes, RunThread, start.get()); error != 0)
    return SystemFailure(failure_code, error);
  start.release();  // The thread owns it now.
  // Whoever looks the thread up by name (the test fixtures that wait for the
  // worker to end) must find it from the moment the spawn has returned.
  named.acquire();
  return {};
}

void RunConcurrently(std::span<const std::function<void()>> tasks) {
  std::vector<pthread_t> started;
  started.reserve(tasks.size());
  for (const std::function<void()>& task : tasks) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunTask, const_cast<std::function<void()>*>(&task)) == 0) {
      started.push_back(thread);
    } else {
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
