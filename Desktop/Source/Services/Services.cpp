// Services: the registry of the shared services, its kept tasks and the end of its threads.

#include "Desktop/Source/Services/Services.hpp"

#include <cstdio>
#include <cstdlib>

namespace Desktop::Services {

SharedServices::SharedServices(Platform::Runtime::Runtime::Options options) : runtime_(options) {}

SharedServices::~SharedServices() {
  EndThreads();
  // The services go before the run time: what they hold (a task's handle
  // with its executor, say) points into it.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed;
  {
    std::lock_guard lock(mutex_);
    managed.swap(managed_);
  }
}

void SharedServices::OwnTrackingWorker(Tracking::Worker::TrackingWorkerOwner owner) {
  std::lock_guard lock(mutex_);
  tracking_worker_.emplace(std::move(owner));
}

void SharedServices::EndThreads() {
  StopKeptTasks();
  std::optional<Tracking::Worker::TrackingWorkerOwner> worker;
  {
    std::lock_guard lock(mutex_);
    if (tracking_worker_) worker.emplace(std::move(*tracking_worker_));
    tracking_worker_.reset();
  }
  if (worker) worker->Stop();
  runtime_.Join();
}

void SharedServices::StopKeptTasks() {
  // Until none is left: a task may start another while the first ones end.
  for (;;) {
    std::vector<Platform::Runtime::TaskHandle> kept;
    {
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
    if (kept.empty()) return;
    for (const auto& task : kept) task.Cancel();
    for (const auto& task : kept) task.BlockingJoin();
  }
}

std::vector<std::type_index> SharedServices::ManagedOrder() const {
  std::lock_guard lock(mutex_);
  std::vector<std::type_index> order;
  for (const auto& [type, held] : managed_) order.push_back(type);
  return order;
}

void SharedServices::KeepTask(Platform::Runtime::TaskHandle task) {
  std::lock_guard lock(mutex_);
  // Short-lived tasks are kept too (the market refresh jobs): the ended ones go.
  std::erase_if(kept_, [](const Platform::Runtime::TaskHandle& kept) { return kept.IsFinished(); });
  kept_.push_back(std::move(task));
}

void SharedServices::MissingService(const char* type_name) {
  std::fprintf(stderr, "A shared service was used before it was registered: %s\n", type_name);
  std::fflush(stderr);
  std::abort();
}

}  // namespace Desktop::Services
