#pragma once
// CaptureAdapters: the owner's adapter operations: a plain listing, and a
// probe that also makes the adapter the worker found the tracker's chosen
// capture adapter. Thread: any task of the run time.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"

#include <span>
#include <string_view>

namespace Desktop::CaptureAdapters {

using CaptureNetwork::AdapterScan;
using CaptureNetwork::CaptureNetworkSnapshot;
using CaptureNetwork::OwnerHandle;
using CaptureNetwork::Scan;
using Platform::Runtime::Task;

inline constexpr std::string_view kDetailReady = "Npcap: Ready.";
inline constexpr std::string_view kDetailNoAdapters = "Npcap initialized, but no adapters are available.";

// True when the list holds an adapter with exactly this id that is up and
// not a loopback adapter.
bool FindUsableAdapter(std::span<const Tracking::CaptureProtocol::CaptureAdapter> adapters, std::string_view id);

// One listing or probe with the status around it: tries the operation permit
// once ("CaptureBusy" "An adapter operation is already running."), refuses
// while closing, refuses a probe while tracking runs or recovers
// ("PauseRequired" "Pause before probing adapters."), publishes Busy, the
// Npcap state and finally the scan or the error's message.
Task<Logic::Expected<CaptureNetworkSnapshot>> RunCaptureAdapterOperation(OwnerHandle owner, Scan scan);

// The scan alone, through the worker (started when none runs); changes no
// status field. A probe that names a usable adapter stores it as the
// tracker's choice. Runs under a permit its caller holds.
Task<Logic::Expected<AdapterScan>> ProbeCaptureAdapters(OwnerHandle owner, Scan scan);

}  // namespace Desktop::CaptureAdapters
