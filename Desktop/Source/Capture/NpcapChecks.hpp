#pragma once
// NpcapChecks: whether the packet-capture driver's service "npcap" is
// installed and running, asked of the system's service tool
// (SystemRoot/System32/sc.exe query npcap) and published in the capture
// status; the path of its capture library for the diagnostics; and the
// identity bound of the report window. Thread: any task.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Desktop::NpcapChecks {

inline constexpr int kServiceMissingExitCode = 1060;  // the tool's "no such service"
inline constexpr uint32_t kServiceRunningState = 4;
inline constexpr size_t kMaxServiceOutputBytes = 65'536;  // more is read and dropped
inline constexpr size_t kMaxReportIdentityBytes = 80;

struct NpcapState {
  std::optional<bool> Installed;
  std::optional<bool> Running;
  friend bool operator==(const NpcapState&, const NpcapState&) = default;
};

// The decision from the tool's exit code and its output (decoded as UTF-8):
// 0 is installed, running read from the first "STATE : <number> ..." line
// (none when no line has a number); 1060 is neither; any other code is
// undetermined.
NpcapState DecideNpcapState(int exit_code, std::string_view output);

// Runs "query npcap" under `system_root` within `limit` from the start (the
// tool is killed when the time passes) and decides; none for both when the
// tool cannot be started, read or does not exit normally in time.
Platform::Runtime::Task<NpcapState> QueryServiceTool(Platform::Runtime::Runtime& runtime,
                                                     std::filesystem::path system_root,
                                                     Platform::Runtime::Duration limit);

// Reads SystemRoot (absent: none for both, nothing started), queries the
// tool within the owner's limit and stores the pair with StoreNpcapState.
// Never fails.
Platform::Runtime::Task<void> QueryNpcapService(CaptureNetwork::OwnerHandle owner);

// SystemRoot joined with "System32/Npcap/wpcap.dll"; none without a root.
// Nothing is checked on disk.
std::optional<std::filesystem::path> NpcapLibraryPath(std::optional<std::string_view> system_root);

// The text when it has 1 to 80 bytes, else none.
std::optional<std::string> KeepBoundedIdentity(std::optional<std::string> text);

}  // namespace Desktop::NpcapChecks
