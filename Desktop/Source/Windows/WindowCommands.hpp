#pragma once
// WindowCommands: `window_action`, the command through which a page drags, closes
// or minimises its own window, and ReportPlacement, the report window's logical
// height shared with the report's layout step. Thread: window_action runs as a
// task; its shell operations hop to the main thread.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/PoisonMutex.hpp"
#include "Platform/Source/Shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Desktop::WindowCommands {

// The report window's logical height; 0 at start.
class ReportPlacement {
 public:
  Platform::PoisonMutex::PoisonMutex<double> Height{0.0};
};

inline constexpr std::string_view kActionUnavailable = "Window action unavailable.";

// Whether `label` may use `action` ("drag", "close", "minimize", "spots", "report").
bool IsActionAllowed(std::string_view action, std::string_view label);

// "drag", "close" and "minimize" on the calling window. "spots" and "report" open
// windows this program does not have yet and are refused like unknown actions.
Logic::Expected<void> RunWindowAction(Platform::Shell::Shell& shell, std::string_view label,
                                      std::string_view action, const std::optional<std::string>& id);

}  // namespace Desktop::WindowCommands
