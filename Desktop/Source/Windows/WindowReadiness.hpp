#pragma once
// WindowReadiness: which document of each page window has been prepared and
// revealed by the readiness handshake, and the operations that show a window only
// when the document it holds now is the revealed one. Owned as shared state
// (ReadinessOwner); its mutex is held only for the map lookup or update, never
// across a window operation. Thread: any (window operations hop to the main thread).

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Shell.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Desktop::WindowReadiness {

struct ReadinessEntry {
  std::string DocumentUrl;
  bool Revealed = false;
  friend bool operator==(const ReadinessEntry&, const ReadinessEntry&) = default;
};

using ReadinessMap = std::map<std::string, ReadinessEntry, std::less<>>;

// The shared registry, empty at start-up, and the presentation counter that
// gives every re-presented page its own address (0 at start-up).
class ReadinessOwner {
 public:
  Platform::PoisonMutex::PoisonMutex<ReadinessMap> Entries;
  std::atomic<uint64_t> Presentations = 0;
};

// The next presentation number: the counter before it is raised, taken and
// raised in one step, so two overlapping presentations never share one.
uint64_t TakePresentationNumber(ReadinessOwner& owner);

inline constexpr std::string_view kDocumentNotCurrent = "Window document is no longer current.";
inline constexpr std::string_view kNotPrepared = "Window has not been prepared.";
inline constexpr std::string_view kReadinessUnavailable = "Window readiness unavailable.";

// "main", "spots", "report" and "hud" take part in the handshake.
bool IsHandshakeLabel(std::string_view label);

// The window must take part in the handshake and hold `document_url` now.
Logic::Expected<void> CheckWindowDocument(Platform::Shell::Shell& shell, std::string_view label,
                                          std::string_view document_url);

// Records `label` as prepared with `document_url` (not yet revealed).
Logic::Expected<void> RecordPrepared(ReadinessOwner& owner, std::string_view label,
                                     std::string document_url);

// With the map locked: marks the label's entry revealed when it holds `document_url`.
Logic::Expected<void> MarkWindowRevealed(ReadinessMap& entries, std::string_view label,
                                         std::string_view document_url);

// Shows the window when the document it holds now is the revealed one; otherwise
// leaves it as it is. The HUD goes through ShowOverlayWindow.
Logic::Expected<void> ShowWindowIfRevealed(Platform::Shell::Shell& shell, ReadinessOwner& owner,
                                           std::string_view label);

// Shows an overlay and keeps it above other windows without moving the focus.
Logic::Expected<void> ShowOverlayWindow(Platform::Shell::Shell& shell, std::string_view label);

// Drops the label's entry (a missing one is no error).
Logic::Expected<void> ForgetWindowReadiness(ReadinessOwner& owner, std::string_view label);

}  // namespace Desktop::WindowReadiness
