#pragma once
// CaptureCommands: the four capture network commands of the settings page
// (SetCaptureExitLag, SelectCaptureAdapter, RefreshCaptureAdapters,
// ReadCaptureNetwork) and the JSON form of `CaptureNetworkSnapshot` they
// reply with (also the "capture-network" payload). Each command is for the main window only, and every
// failure after that test adds its "Error" line to the activity log.
// Thread: each call runs as a task of the run time.
//
//   CaptureCommandServices services{owner, &settings, &log};
//   auto status = co_await SetCaptureExitLag(services, call.Label, true);

#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Desktop::CaptureCommands {

using CaptureNetwork::CaptureNetworkSnapshot;
using CaptureNetwork::OwnerHandle;
using Platform::Runtime::Task;

inline constexpr std::string_view kExitLagContext = "Couldn't change ExitLag settings.";
inline constexpr std::string_view kSelectContext = "Couldn't select the network adapter.";
inline constexpr std::string_view kRefreshContext = "Couldn't check network adapters.";
inline constexpr std::string_view kReadContext = "Connection check failed.";

// {"Revision","Adapters":[{"Id","Name","Up","Loopback"}],"SelectedAdapter","ExitLag",
//  "Busy","Available","Detail","SignatureVersion","NpcapInstalled","NpcapRunning"}
void WriteCaptureNetworkSnapshot(Tracking::Json::Writer& writer, const CaptureNetworkSnapshot& snapshot);
std::string CaptureNetworkJson(const CaptureNetworkSnapshot& snapshot);

// The tracker's side of the capture settings: the adapter and the ExitLag
// flag stored in the preferences (texts of the refusals: the tracking worker's).
class CaptureSettings {
 public:
  virtual ~CaptureSettings() = default;
  virtual Task<Logic::Expected<bool>> RequestExitLagChange(bool enabled) = 0;
  virtual Task<Logic::Expected<std::optional<std::string>>> RequestAdapterChange(std::optional<std::string> adapter) = 0;
  virtual Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter() = 0;
  virtual Task<Logic::Expected<bool>> RequestExitLag() = 0;
};

// The tracking worker behind CaptureSettings.
class WorkerCaptureSettings final : public CaptureSettings {
 public:
  explicit WorkerCaptureSettings(Tracking::Worker::TrackingWorker worker) : worker_(std::move(worker)) {}
  Task<Logic::Expected<bool>> RequestExitLagChange(bool enabled) override;
  Task<Logic::Expected<std::optional<std::string>>> RequestAdapterChange(std::optional<std::string> adapter) override;
  Task<Logic::Expected<std::optional<std::string>>> RequestSelectedAdapter() override;
  Task<Logic::Expected<bool>> RequestExitLag() override;

 private:
  Tracking::Worker::TrackingWorker worker_;
};

struct CaptureCommandServices {
  OwnerHandle Owner;
  CaptureSettings* Settings = nullptr;
  const ActivityLog::ActivityLog* Log = nullptr;
};

Task<Logic::Expected<CaptureNetworkSnapshot>> SetCaptureExitLag(CaptureCommandServices services, std::string label,
                                                                bool enabled);
Task<Logic::Expected<CaptureNetworkSnapshot>> SelectCaptureAdapter(CaptureCommandServices services,
                                                                   std::string label,
                                                                   std::optional<std::string> adapter);
Task<Logic::Expected<CaptureNetworkSnapshot>> RefreshCaptureAdapters(CaptureCommandServices services,
                                                                     std::string label, bool probe);
// The connection check. The Npcap state, the stored preferences and the
// signature are read without the operation permit; only the adapter listing
// at its end takes it.
Task<Logic::Expected<CaptureNetworkSnapshot>> ReadCaptureNetwork(CaptureCommandServices services,
                                                                 std::string label);

// One of the four commands from its arguments to the reply; false when
// `call.Name` is none of them (the call is left untouched then).
bool IsCaptureCommand(std::string_view name);
Task<void> HandleCaptureCommand(CaptureCommandServices services, Platform::Shell::CommandCall call);

}  // namespace Desktop::CaptureCommands
