// CaptureNetwork: the owner, its status setters, the close and the client slot.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Json/DecimalReading.hpp"

#include <filesystem>
#include <limits>
#include <system_error>

namespace Desktop::CaptureNetwork {
namespace {

// LocateCaptureExecutable only joins a folder and a name, so the file itself still has to be
// tested here. A failed folder lookup counts as an absent worker rather than as an error.
bool WorkerIsPresent() {
  auto path = CaptureWorkerClient::LocateCaptureExecutable();
  return path && IsWorkerFile(*path);
}

}  // namespace

bool IsWorkerFile(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a regular file fails the test below. The
  // error_code overload reports a failure through `error` instead of throwing.
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::is_regular_file(status);
}

std::string NextRevision(std::string_view revision) {
  // Unreadable text becomes 0, so "abc" gives "1", just as "41" gives "42".
  const uint64_t current = Tracking::DecimalReading::ReadUnsigned64WithPlus(revision).value_or(0);
  // Staying at the maximum avoids a wrap to 0, which would make the newest status look like the
  // oldest.
  const uint64_t next = current == std::numeric_limits<uint64_t>::max() ? current : current + 1;
  return Logic::DecimalText::FormatDecimalU64(next);
}

// The run time is kept by reference and must outlive the owner. The initial status is stored as
// given, without a new revision or a call to the notifier.
CaptureNetworkOwner::CaptureNetworkOwner(Platform::Runtime::Runtime& runtime, std::shared_ptr<CaptureTracker> tracker,
                                         CaptureNetworkNotifier notifier, CaptureNetworkSnapshot initial,
                                         CaptureNetworkOptions options)
    : runtime_(runtime),
      tracker_(std::move(tracker)),
      notifier_(std::move(notifier)),
      options_(std::move(options)),
      current_(std::move(initial)) {}

CaptureNetworkSnapshot CaptureNetworkOwner::Read() const {
  std::lock_guard lock(mutex_);
  return current_;
}

OwnerHandle CreateCaptureNetworkOwner(Platform::Runtime::Runtime& runtime, std::shared_ptr<CaptureTracker> tracker,
                                      CaptureNetworkNotifier notifier, CaptureNetworkOptions options) {
  CaptureNetworkSnapshot initial;
  // The file is tested once, at creation. Of the setters below only StoreCaptureAdapters touches
  // Available, and it sets it to true.
  initial.Available = WorkerIsPresent();
  initial.Detail = std::string(initial.Available ? kDetailNotChecked : kDetailWorkerMissing);
  return std::make_shared<CaptureNetworkOwner>(runtime, std::move(tracker), std::move(notifier), std::move(initial),
                                               std::move(options));
}

CaptureNetworkSnapshot ReadCaptureStatus(const CaptureNetworkOwner& owner) { return owner.Read(); }

// Update runs the lambda before it returns, so capturing parameters by reference is sound here and
// in the setters below. Version 0 is stored as "0", which stays distinct from the cleared, absent
// value.
CaptureNetworkSnapshot SetCaptureSignatureVersion(CaptureNetworkOwner& owner, uint32_t version) {
  return owner.Update([&](CaptureNetworkSnapshot& s) { s.SignatureVersion = Logic::DecimalText::FormatDecimalU64(version); });
}

CaptureNetworkSnapshot ClearCaptureSignatureVersion(CaptureNetworkOwner& owner) {
  return owner.Update([](CaptureNetworkSnapshot& s) { s.SignatureVersion.reset(); });
}

// The text is copied into the status, so the caller's buffer need only last for the call. Busy
// keeps its value, unlike in EndCaptureOperation.
CaptureNetworkSnapshot SetCaptureDetail(CaptureNetworkOwner& owner, std::string_view detail) {
  return owner.Update([&](CaptureNetworkSnapshot& s) { s.Detail = std::string(detail); });
}

CaptureNetworkSnapshot ShowCaptureSessionEnd(CaptureNetworkOwner& owner, const Logic::CommandError& error) {
  return owner.Update([&](CaptureNetworkSnapshot& s) {
    s.Detail = error.Message;
    s.Busy = false;
  });
}

CaptureNetworkSnapshot StoreCaptureExitLag(CaptureNetworkOwner& owner, bool exit_lag) {
  return owner.Update([&](CaptureNetworkSnapshot& s) { s.ExitLag = exit_lag; });
}

// An empty optional clears the choice. The id is not compared with the Adapters list.
CaptureNetworkSnapshot StoreSelectedCaptureAdapter(CaptureNetworkOwner& owner, std::optional<std::string> adapter) {
  return owner.Update([&](CaptureNetworkSnapshot& s) { s.SelectedAdapter = std::move(adapter); });
}

CaptureNetworkSnapshot StoreCaptureAdapters(CaptureNetworkOwner& owner, AdapterScan scan) {
  // All five fields change in one Update and so share one revision. Split into several, a page
  // could be shown the new adapters while Busy is still true.
  return owner.Update([&](CaptureNetworkSnapshot& s) {
    s.Adapters = std::move(scan.Adapters);
    s.SelectedAdapter = std::move(scan.SelectedAdapter);
    s.Detail = std::move(scan.Detail);
    s.Busy = false;
    s.Available = true;
  });
}

// Busy only informs the user. Exclusion comes from OperationPermit, which is not taken here, and a
// later setter has to clear Busy again.
CaptureNetworkSnapshot BeginCaptureOperation(CaptureNetworkOwner& owner, Scan scan) {
  return owner.Update([&](CaptureNetworkSnapshot& s) {
    s.Busy = true;
    s.Detail = std::string(scan == Scan::Probe ? kDetailProbing : kDetailRefreshing);
  });
}

CaptureNetworkSnapshot EndCaptureOperation(CaptureNetworkOwner& owner, std::string_view detail) {
  return owner.Update([&](CaptureNetworkSnapshot& s) {
    s.Detail = std::string(detail);
    s.Busy = false;
  });
}

// Both values are overwritten, so passing none erases an answer known before.
CaptureNetworkSnapshot StoreNpcapState(CaptureNetworkOwner& owner, std::optional<bool> installed,
                                       std::optional<bool> running) {
  return owner.Update([&](CaptureNetworkSnapshot& s) {
    s.NpcapInstalled = installed;
    s.NpcapRunning = running;
  });
}

void ReopenCaptureOwner(CaptureNetworkOwner& owner) {
  // Cleared before the lock, so an operation started right after this
  // already runs normally.
  owner.SetClosing(false);
  owner.Update([](CaptureNetworkSnapshot& s) {
    s.Busy = false;
    s.Detail = std::string(kDetailReopened);
  });
}

Task<void> CloseCaptureNetwork(OwnerHandle owner) {
  // Set before the slot is emptied, because EnsureCaptureWorkerClient tests the flag under the
  // slot lock. A call already past that test stores its client before releasing the lock, and the
  // stop below then finds that client.
  owner->SetClosing(true);
  auto barrier = owner->Tracker()->InvalidateCaptureStartup();
  co_await StopOwnerClient(owner, StopWhile::SlotReleased);
  // Awaited after the stop, since the operation holding the permit may itself be waiting for a
  // worker's answer. It is held until this task ends, which keeps new operations out during the
  // barrier wait.
  auto permit = co_await owner->OperationPermit().Acquire();
  if (barrier) co_await barrier->Receive();  // Any reply, or none, ends the wait.
}

CaptureWorkerClient::SessionEndCallback ForwardCaptureStatusText(const OwnerHandle& owner) {
  // The owner holds the client whose session calls this back, so a strong handle here could keep
  // the owner alive through its own worker. Once the owner is gone, the error is dropped.
  std::weak_ptr<CaptureNetworkOwner> weak = owner;
  return [weak](const Logic::CommandError& error) {
    if (auto strong = weak.lock()) ShowCaptureSessionEnd(*strong, error);
  };
}

Task<Logic::Expected<std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient>>> EnsureCaptureWorkerClient(
    OwnerHandle owner) {
  // The slot and the launch options are passed by reference. The `owner` handle in this
  // coroutine's frame keeps them alive while the call is suspended.
  co_return co_await CaptureWorkerClient::EnsureCaptureWorkerClient(
      owner->RunTime(), owner->ClientSlot(), owner->Tracker(), ForwardCaptureStatusText(owner),
      owner->Options().Launch);
}

Task<void> StopOwnerClient(OwnerHandle owner, StopWhile mode) {
  CaptureClientSlot& slot = owner->ClientSlot();
  // Held in an optional so that it can be released before the function ends.
  std::optional<Platform::Channels::Semaphore::Permit> lock = co_await slot.Lock.Acquire();
  // Taking the client out under the lock means a second caller finds an empty slot and has nothing
  // to stop.
  std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient> client = std::move(slot.Client);
  slot.Client.reset();
  // Once released, another task may start a new worker while the old one is still stopping. With
  // HoldingSlot, such a task waits until the stop has finished.
  if (mode == StopWhile::SlotReleased) lock.reset();
  if (client) co_await CaptureWorkerClient::StopCaptureWorkerClient(client);
}

}  // namespace Desktop::CaptureNetwork
