// WorkerCaptureTracker: the awaited requests of the capture owner.

#include "Desktop/Source/WorkerCaptureTracker.hpp"

namespace Desktop::WorkerCaptureTracker {

using Logic::Expected;
using Platform::Runtime::Task;

// The request is taken by value so that it lives in the coroutine until it is moved on. The
// coroutine reaches worker_ through this object, which must therefore still exist when the task
// runs.
Task<Expected<Tracking::SnapshotRecords::TrackingSnapshot>> WorkerCaptureTracker::SendTrackingCommand(
    Tracking::Requests::CommandRequest request) {
  co_return co_await worker_.SendTrackingCommand(std::move(request));
}

Task<Expected<std::optional<std::string>>> WorkerCaptureTracker::RequestSelectedAdapter() {
  co_return co_await worker_.RequestSelectedAdapter();
}

Task<Expected<bool>> WorkerCaptureTracker::RequestExitLag() { co_return co_await worker_.RequestExitLag(); }

Task<Expected<void>> WorkerCaptureTracker::RequestAdapterChange(std::string adapter) {
  std::optional<std::string> chosen = std::move(adapter);
  // The worker replies with an optional adapter name, but the interface promises only success or
  // failure, so the name is dropped and just the error is passed on.
  const Expected<std::optional<std::string>> stored = co_await worker_.RequestAdapterChange(std::move(chosen));
  if (!stored) co_return Logic::Unexpected(stored.error());
  co_return Expected<void>();
}

}  // namespace Desktop::WorkerCaptureTracker
