#pragma once
// Services: the desktop application's shared state: the run time, the shell,
// and the long-lived services looked up by type, each registered exactly once
// (the setup hook registers them in the fixed start order). Thread: the shell
// and shortcuts are set on the main thread before any command or event;
// registration and lookups from any thread.
//
//   auto services = std::make_shared<SharedServices>();
//   services->SetShell(shell);
//   services->Manage(std::make_shared<WindowEffects::EffectOwner>());
//   auto owner = services->Find<CaptureNetwork::CaptureNetworkOwner>();  // null while not registered

#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Desktop::Services {

// The application's shared state. Registered services live until the
// services object goes (in the program: until the process ends). Tasks of the
// run time may hold a plain reference: the run time is the last member, so it
// has run dry before anything else goes. Threads outside the run time (the
// tracking worker) hold a weak handle; the services own that thread and end
// it with their own (EndThreads).
class SharedServices {
 public:
  explicit SharedServices(Platform::Runtime::Runtime::Options options = {});
  ~SharedServices();
  SharedServices(const SharedServices&) = delete;
  SharedServices& operator=(const SharedServices&) = delete;

  Platform::Runtime::Runtime& Runtime() { return runtime_; }
  // Set once, before the setup hook and before any command or event.
  void SetShell(Platform::Shell::Shell& shell) { shell_ = &shell; }
  Platform::Shell::Shell& Shell() const { return *shell_; }
  bool HasShell() const { return shell_ != nullptr; }
  // The global-shortcut service; set once with the shell.
  void SetShortcuts(Platform::GlobalShortcuts::GlobalShortcuts& shortcuts) { shortcuts_ = &shortcuts; }
  Platform::GlobalShortcuts::GlobalShortcuts* Shortcuts() const { return shortcuts_; }

  // Registers `service` as the one object of type T. A second registration
  // of the same type is refused (false) and the first one stays.
  template <class T>
  bool Manage(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    for (const auto& [type, held] : managed_)
      if (type == std::type_index(typeid(T))) return false;
    managed_.emplace_back(std::type_index(typeid(T)), std::move(service));
    return true;
  }

  // The registered object of type T, or null when there is none yet.
  template <class T>
  std::shared_ptr<T> Find() const {
    std::lock_guard lock(mutex_);
    for (const auto& [type, held] : managed_)
      if (type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(held);
    return nullptr;
  }

  // The registered object of type T. Its absence is a defect (every service
  // is registered before any page or window event can ask for it): the
  // process stops with the type's name.
  template <class T>
  std::shared_ptr<T> Get() const {
    std::shared_ptr<T> found = Find<T>();
    if (!found) MissingService(typeid(T).name());
    return found;
  }

  // The registered types, in the order of registration.
  std::vector<std::type_index> ManagedOrder() const;

  // Tasks the services own (the UI-asset watcher, the overlay keeper, the
  // market refresh jobs): cancelled when the services go, so the run time
  // can run dry. Ended ones are dropped as new ones come.
  void KeepTask(Platform::Runtime::TaskHandle task);
  // Cancels the kept tasks and waits for their end; before the shell goes
  // (tests). From a plain thread, never from a task.
  void StopKeptTasks();

  // Keeps the tracking worker's owner to the end of the services.
  void OwnTrackingWorker(Tracking::Worker::TrackingWorkerOwner owner);

  // Ends every thread the services own, in this order: the kept tasks are
  // cancelled and joined; the tracking worker is stopped and its thread
  // joined, so nothing of it starts work on the run time or publishes after
  // this; then the run time's tasks and blocking jobs run to their end and
  // its threads are joined. Main calls it once the event loop has ended (and
  // on a failed start), tests before the shell goes; the end of the services
  // calls it too. From a plain thread, never from a task; safe twice.
  void EndThreads();

 private:
  [[noreturn]] static void MissingService(const char* type_name);

  Platform::Shell::Shell* shell_ = nullptr;
  Platform::GlobalShortcuts::GlobalShortcuts* shortcuts_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed_;  // Guarded by mutex_.
  std::vector<Platform::Runtime::TaskHandle> kept_;                          // Guarded by mutex_.
  std::optional<Tracking::Worker::TrackingWorkerOwner> tracking_worker_;      // Guarded by mutex_.
  // Last: its pools run dry before the services above go.
  Platform::Runtime::Runtime runtime_;
};

using ServicesHandle = std::shared_ptr<SharedServices>;
using WeakServices = std::weak_ptr<SharedServices>;

}  // namespace Desktop::Services
