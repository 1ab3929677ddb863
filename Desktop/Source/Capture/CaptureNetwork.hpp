#pragma once
// CaptureNetwork: `CaptureNetworkOwner`, the long-lived owner of everything
// about capture that is not the worker protocol: the status the user sees
// (`CaptureNetworkSnapshot`), the one worker client, the permit that lets one
// adapter or capture-start operation run at a time, and the closing flag.
// Created once by the shell's setup, shared by reference, never replaced.
// Thread: any. The status lock is short and never held while the notifier
// runs, so two concurrent changes may reach the notifier in either order;
// their revisions tell them apart.
//
//   auto owner = CreateCaptureNetworkOwner(runtime, tracker, EmitCaptureNetwork);
//   CaptureNetworkSnapshot shown = SetCaptureDetail(*owner, "Npcap: Ready.");  // published as Revision "1"

#include "Desktop/Source/Capture/CaptureTracker.hpp"
#include "Desktop/Source/Capture/CaptureWorkerClient.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::CaptureNetwork {

using namespace std::chrono_literals;
using CaptureTracker::CaptureTracker;
using CaptureWorkerClient::CaptureClientSlot;
using Platform::Runtime::Duration;
using Platform::Runtime::Task;
using Tracking::CaptureProtocol::CaptureAdapter;

inline constexpr std::string_view kDetailNotChecked = "Npcap: Not checked. Refresh adapters to check.";
inline constexpr std::string_view kDetailWorkerMissing =
    "Capture worker unavailable. Rebuild the application with its worker.";
inline constexpr std::string_view kDetailRefreshing = "Npcap: Refreshing adapters\u2026";
inline constexpr std::string_view kDetailProbing = "Npcap: Checking active adapters\u2026";
inline constexpr std::string_view kDetailReopened = "Capture stopped. Refresh adapters to reconnect.";

// The capture status as kept and as sent to the pages (its JSON writer is the
// command bridge's; it writes the fields in this order, absent values as null).
struct CaptureNetworkSnapshot {
  std::string Revision = "0";
  std::vector<CaptureAdapter> Adapters;        // of the last successful listing
  std::optional<std::string> SelectedAdapter;  // the adapter capture uses
  bool ExitLag = false;                        // as last read from the tracker
  bool Busy = false;                           // an adapter listing or probe runs
  bool Available = false;                      // "Capture.exe" is present
  std::string Detail;                          // one sentence for the user
  std::optional<std::string> SignatureVersion;  // decimal text of a u32
  std::optional<bool> NpcapInstalled;           // none while undetermined
  std::optional<bool> NpcapRunning;
  friend bool operator==(const CaptureNetworkSnapshot&, const CaptureNetworkSnapshot&) = default;
};

// The result of one adapter listing or probe.
struct AdapterScan {
  std::vector<CaptureAdapter> Adapters;
  std::optional<std::string> SelectedAdapter;
  std::string Detail;
  friend bool operator==(const AdapterScan&, const AdapterScan&) = default;
};

// Receives a copy of the status after every change, on the changing thread,
// outside the status lock.
using CaptureNetworkNotifier = std::function<void(const CaptureNetworkSnapshot&)>;

// The owner's fixed waits and how it starts the worker. Production uses the
// defaults; tests name their scenario in Launch.
struct CaptureNetworkOptions {
  CaptureWorkerClient::CaptureWorkerLaunch Launch;
  Duration WatchInterval = 100ms;     // the run watcher's checks
  Duration ServiceQueryLimit = 3s;    // the whole run of the service tool
};

// The revision after `revision`: read as an unsigned 64-bit decimal (one
// leading "+" accepted; anything unreadable counts as 0), plus 1, staying at
// the largest value.
std::string NextRevision(std::string_view revision);

class CaptureNetworkOwner {
 public:
  CaptureNetworkOwner(Platform::Runtime::Runtime& runtime, std::shared_ptr<CaptureTracker> tracker,
                      CaptureNetworkNotifier notifier, CaptureNetworkSnapshot initial,
                      CaptureNetworkOptions options = {});
  CaptureNetworkOwner(const CaptureNetworkOwner&) = delete;
  CaptureNetworkOwner& operator=(const CaptureNetworkOwner&) = delete;

  Platform::Runtime::Runtime& RunTime() const { return runtime_; }
  const std::shared_ptr<CaptureTracker>& Tracker() const { return tracker_; }
  const CaptureNetworkOptions& Options() const { return options_; }
  // The worker client, its async lock, and the closing flag (read without locking).
  CaptureClientSlot& ClientSlot() { return slot_; }
  bool IsClosing() const { return slot_.Closing; }
  void SetClosing(bool closing) { slot_.Closing = closing; }
  // One adapter operation, capture restart or coupled request at a time.
  const Platform::Channels::Semaphore& OperationPermit() const { return permit_; }

  // A copy of the status; no revision, no notification.
  CaptureNetworkSnapshot Read() const;

  // Applies `change` under the status lock, raises the revision, then calls
  // the notifier with a copy outside the lock and returns another copy.
  template <class Change>
  CaptureNetworkSnapshot Update(Change&& change) {
    CaptureNetworkSnapshot published;
    {
      std::lock_guard lock(mutex_);
      change(current_);
      current_.Revision = NextRevision(current_.Revision);
      published = current_;
    }
    if (notifier_) notifier_(published);
    return published;
  }

 private:
  Platform::Runtime::Runtime& runtime_;
  const std::shared_ptr<CaptureTracker> tracker_;
  const CaptureNetworkNotifier notifier_;
  const CaptureNetworkOptions options_;
  CaptureClientSlot slot_;
  const Platform::Channels::Semaphore permit_{1};
  mutable std::mutex mutex_;
  CaptureNetworkSnapshot current_;  // Guarded by mutex_.
};

using OwnerHandle = std::shared_ptr<CaptureNetworkOwner>;

// True when `path` names an existing regular file itself (not a folder, not
// a symbolic link, whatever it points to).
bool IsWorkerFile(const std::filesystem::path& path);

// Builds the owner: Available when "Capture.exe" beside the running
// executable is an existing regular file (a symbolic link counts as
// missing); Revision "0"; publishes nothing.
OwnerHandle CreateCaptureNetworkOwner(Platform::Runtime::Runtime& runtime, std::shared_ptr<CaptureTracker> tracker,
                                      CaptureNetworkNotifier notifier, CaptureNetworkOptions options = {});

CaptureNetworkSnapshot ReadCaptureStatus(const CaptureNetworkOwner& owner);

// The setters: each changes its fields, raises the revision, publishes once.
CaptureNetworkSnapshot SetCaptureSignatureVersion(CaptureNetworkOwner& owner, uint32_t version);
CaptureNetworkSnapshot ClearCaptureSignatureVersion(CaptureNetworkOwner& owner);
CaptureNetworkSnapshot SetCaptureDetail(CaptureNetworkOwner& owner, std::string_view detail);
// Detail = the error's Message, Busy = false.
CaptureNetworkSnapshot ShowCaptureSessionEnd(CaptureNetworkOwner& owner, const Logic::CommandError& error);
CaptureNetworkSnapshot StoreCaptureExitLag(CaptureNetworkOwner& owner, bool exit_lag);
CaptureNetworkSnapshot StoreSelectedCaptureAdapter(CaptureNetworkOwner& owner, std::optional<std::string> adapter);
// Adapters, SelectedAdapter and Detail from the scan; Busy false; Available true.
CaptureNetworkSnapshot StoreCaptureAdapters(CaptureNetworkOwner& owner, AdapterScan scan);
// Busy true with the working detail of a probe or a listing.
enum class Scan { List, Probe };
CaptureNetworkSnapshot BeginCaptureOperation(CaptureNetworkOwner& owner, Scan scan);
CaptureNetworkSnapshot EndCaptureOperation(CaptureNetworkOwner& owner, std::string_view detail);
CaptureNetworkSnapshot StoreNpcapState(CaptureNetworkOwner& owner, std::optional<bool> installed,
                                       std::optional<bool> running);
// After an abandoned close: Closing false (before the lock), Busy false, the
// reconnect detail.
void ReopenCaptureOwner(CaptureNetworkOwner& owner);

// The owner's share of the close: Closing set, capture startup invalidated,
// the worker stopped, a running operation waited for, then the barrier.
Task<void> CloseCaptureNetwork(OwnerHandle owner);

// The session-end callback of the owner's clients: shows the error's
// Message as Detail (Busy false). Holds the owner weakly.
CaptureWorkerClient::SessionEndCallback ForwardCaptureStatusText(const OwnerHandle& owner);

// The owner's live worker client, or a new "Capture.exe" replacing a stopped
// one. "CaptureStopped" / "Application is closing." while closing.
Task<Logic::Expected<std::shared_ptr<CaptureWorkerClient::CaptureWorkerClient>>> EnsureCaptureWorkerClient(
    OwnerHandle owner);

// Takes the client out of the slot and stops it (at most 3 s, then it is
// cancelled). HoldingSlot keeps the slot locked until the stop is done.
enum class StopWhile { HoldingSlot, SlotReleased };
Task<void> StopOwnerClient(OwnerHandle owner, StopWhile mode);

}  // namespace Desktop::CaptureNetwork
