#pragma once
// Setup: the shared services of the desktop application and the start-up that
// registers them. `SharedServices` is the application's state: the run time,
// the shell, and the long-lived services looked up by type (each registered
// exactly once, in the fixed start order). `SetupApplication` is the setup
// hook: it runs once on the main thread after the main window exists and
// before the event loop dispatches anything, builds and registers every
// service, writes the first activity lines and starts the tracking worker.
// Thread: SetupApplication on the main thread; lookups from any thread.
//
//   auto services = std::make_shared<SharedServices>();
//   services->SetShell(shell);
//   services->SetShortcuts(shortcuts);
//   if (auto setup = SetupApplication(services, inputs); !setup) ...  // exit 101
//   auto owner = services->Find<CaptureNetwork::CaptureNetworkOwner>();  // null while not registered

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Services/CloseLatch.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/GlobalShortcuts.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Storage/DataDirectory.hpp"
#include "Tracking/Source/Capture/CaptureRun.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Desktop::Setup {

inline constexpr std::string_view kStartedLine = "Dravel 0.3.10 started.";
inline constexpr std::string_view kLoadingLine = "Loading saved settings and sessions.";
inline constexpr std::string_view kSeedingContext = "Offline regional prices could not be prepared.";
inline constexpr std::string_view kPositionContext = "Could not restore a window position; centering the window.";
inline constexpr std::string_view kCaptureMissingLine =
    "Capture.exe wasn't found. Copy the full app folder to use tracking.";
inline constexpr std::string_view kNoResourceFolder = "The program's own folder could not be determined.";

// The data folder as the diagnostics report shows it.
struct DataDirectoryState {
  std::filesystem::path Path;
};

// The application's shared state. Registered services live until the
// services object goes (in the program: until the process ends). Tasks of the
// run time may hold a plain reference: the run time is the last member, so it
// has run dry before anything else goes. Threads outside the run time (the
// tracking worker) hold a weak handle.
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

  // Long-lived tasks (the UI-asset watcher, the overlay keeper): cancelled
  // when the services go, so the run time can run dry.
  void KeepTask(Platform::Runtime::TaskHandle task);
  // Cancels the kept tasks and waits for their end; before the shell goes
  // (tests). From a plain thread, never from a task.
  void StopKeptTasks();

 private:
  [[noreturn]] static void MissingService(const char* type_name);

  Platform::Shell::Shell* shell_ = nullptr;
  Platform::GlobalShortcuts::GlobalShortcuts* shortcuts_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed_;  // Guarded by mutex_.
  std::vector<Platform::Runtime::TaskHandle> kept_;                          // Guarded by mutex_.
  // Last: its pools run dry before the services above go.
  Platform::Runtime::Runtime runtime_;
};

using ServicesHandle = std::shared_ptr<SharedServices>;
using WeakServices = std::weak_ptr<SharedServices>;

// The folders of a run, from the environment (tests pass a map).
using EnvironmentLookup = Tracking::DataDirectory::EnvironmentLookup;
EnvironmentLookup ProcessEnvironment();

// VENKTRACKER_DATA_DIRECTORY unchanged when set, else DefaultDataDirectory.
Tracking::StoreFiles::StoreExpected<std::filesystem::path> ResolveDataFolder(const EnvironmentLookup& environment);
// VENKTRACKER_ASSET_DIRECTORY unchanged when set (even empty), else the data
// folder's "Cache"; none when neither is known.
std::optional<std::filesystem::path> ResolveCacheFolder(const EnvironmentLookup& environment);

// What the run hands the setup hook.
struct SetupInputs {
  std::optional<Logic::CommandError> SeedingFailure;  // The price-cache seeding's failure, if any.
  std::shared_ptr<CloseLatch::CloseLatch> Latch;
};

// What tests change; the program uses the defaults.
struct SetupOptions {
  EnvironmentLookup Environment = ProcessEnvironment();
  // The program's folder; none: the running executable's folder.
  std::optional<std::filesystem::path> ResourceFolder;
  // Where "Capture.exe" is looked for; none: beside the running executable.
  std::function<Logic::Expected<std::filesystem::path>()> LocateCaptureWorker;
  CaptureNetwork::CaptureNetworkOptions CaptureNetwork;
};

// The text of a fatal setup failure (a CommandError's Message, a storage
// error's text form); the process then ends with 101.
struct SetupError {
  std::string Text;
};

// The setup hook. Fatal: no data folder, no resource folder, a tracking
// worker that cannot start. Everything else is written to the activity log.
[[nodiscard]] Logic::Expected<void, SetupError> SetupApplication(const ServicesHandle& services,
                                                                 const SetupInputs& inputs,
                                                                 const SetupOptions& options = {});

// True when `path` can be located and is an existing regular file.
bool IsCaptureWorkerPresent(const Logic::Expected<std::filesystem::path>& path);

// The tracking worker's capture-start hook: starts the run on the registered
// capture network owner without waiting, or drops the request when there is
// none (yet). Called on the tracking worker thread.
void StartCaptureHook(const WeakServices& services, Tracking::CaptureRun::CaptureStartRequest request);

}  // namespace Desktop::Setup
