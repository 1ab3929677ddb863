#pragma once
// CaptureChecks: the limits and value rules of the capture worker protocol,
// applied to every request before it is written, to every decoded worker
// message, and again by the tracking engine to every envelope it applies.
// Pure functions that change nothing; any thread.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <cstddef>
#include <string_view>

namespace Tracking::CaptureChecks {

inline constexpr size_t kMaxIdentityBytes = 80;      // RequestId, RunId, reply Failure Code
inline constexpr size_t kMaxDetailBytes = 512;       // Failure and Probe Detail
inline constexpr size_t kMaxPickupEntries = 128;
inline constexpr size_t kMaxAdapters = 256;
inline constexpr uint16_t kMaxProductiveConnections = 8;

// 1 to 80 bytes of UTF-8 without a control character.
bool IsIdentityText(std::string_view text);

// Version 4 and a good RequestId; Start and Stop also their RunId, Start its
// Adapter. The first failed test decides the error.
[[nodiscard]] Logic::Expected<void> ValidateCaptureWorkerRequest(
    const CaptureProtocol::CaptureWorkerRequest& request);

// Version, RunId, then the rules of the event's kind.
[[nodiscard]] Logic::Expected<void> ValidateCaptureEnvelope(const CaptureProtocol::CaptureEnvelope& envelope);

// An event: ValidateCaptureEnvelope. A reply: version and RequestId, then the
// rules of its outcome.
[[nodiscard]] Logic::Expected<void> ValidateCaptureWorkerMessage(
    const CaptureProtocol::CaptureWorkerMessage& message);

}  // namespace Tracking::CaptureChecks
