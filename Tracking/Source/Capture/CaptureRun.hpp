#pragma once
// CaptureRun: the tracking state's record of the admitted capture run (its
// identity, the last applied pickup number, how the last run ended and the
// capture detail text) and its operations. Owned by the tracking state.
// Thread: the tracking worker.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::CaptureRun {

inline constexpr size_t kMaxDetailBytes = 512;

enum class CaptureStage {
  Starting,  // run admitted, startup not yet acknowledged
  Ready,     // the worker acknowledged startup; events are applied
  Stopped,
  Failed,
};

struct CaptureRunIdentity {
  std::string RunId;
  std::string SessionId;
  friend bool operator==(const CaptureRunIdentity&, const CaptureRunIdentity&) = default;
};

struct CaptureRunState {
  std::optional<uint64_t> LastSequence;
  std::optional<CaptureRunIdentity> Run;
  std::optional<Logic::CommandError> Failure;
  std::optional<std::string> Detail;  // at most 512 bytes, no control characters
  bool FailureFlag = false;           // kept and reported unchanged
  std::optional<CaptureStage> Stage;  // none before the first run
  bool Live = false;                  // opened as a live capture (else development); a restart keeps it
};

// The record the capture-start hook receives when a recovery restarts capture.
struct CaptureStartRequest {
  std::string RunId;
  std::string SessionId;
  std::string Adapter;
  uint64_t Generation = 0;
  friend bool operator==(const CaptureStartRequest&, const CaptureStartRequest&) = default;
};

// What snapshots and diagnostics report: everything but Run.
struct CaptureRunStatusRecord {
  std::optional<uint64_t> LastSequence;
  std::optional<Logic::CommandError> Failure;
  std::optional<std::string> Detail;
  bool FailureFlag = false;
  std::optional<CaptureStage> Stage;
  friend bool operator==(const CaptureRunStatusRecord&, const CaptureRunStatusRecord&) = default;
};

// Starts a new run with a fresh random version-4 identity for `session_id`:
// Stage Starting, nothing of the last run kept. Returns copies of the pair.
CaptureRunIdentity BeginCaptureRun(CaptureRunState& state, std::string_view session_id);

// For a pickup numbered `sequence`: true to apply it (it follows the last one),
// false to ignore it (a repeat, or 0), or "CaptureNotReady" before the Ready
// event and "CaptureSequence" for a gap. Changes nothing; the caller stores
// LastSequence after applying.
[[nodiscard]] Logic::Expected<bool> CheckPickupSequence(const CaptureRunState& state, uint64_t sequence);

void FailCaptureRun(CaptureRunState& state, Logic::CommandError error, bool flag);
void StopCaptureRun(CaptureRunState& state);
// Control characters become blanks; the text is cut to 512 bytes at a
// character boundary.
void SetCaptureRunDetail(CaptureRunState& state, std::string_view text);
CaptureRunStatusRecord CaptureRunStatus(const CaptureRunState& state);

// The detail rule on its own.
std::string CleanCaptureDetail(std::string_view text);

}  // namespace Tracking::CaptureRun
