// WindowCommands: the window actions of the pages.

#include "Desktop/Source/Windows/WindowCommands.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"

namespace Desktop::WindowCommands {

bool IsActionAllowed(std::string_view action, std::string_view label) {
  if (action == "drag") return label == "main" || label == "spots" || label == "report";
  if (action == "close") return label != "hud";
  if (action == "minimize" || action == "spots" || action == "report") return label == "main";
  return false;
}

Logic::Expected<void> RunWindowAction(Platform::Shell::Shell& shell, std::string_view label,
                                      std::string_view action, const std::optional<std::string>&) {
  if (!IsActionAllowed(action, label)) return Logic::Fail(ErrorCodes::kCommandRejected, kActionUnavailable);
  if (action == "drag") return WindowErrors::FromShell(shell.StartDrag(label));
  if (action == "close") return WindowErrors::FromShell(shell.RequestClose(label));
  if (action == "minimize") return WindowErrors::FromShell(shell.Minimize(label));
  return Logic::Fail(ErrorCodes::kCommandRejected, kActionUnavailable);
}

}  // namespace Desktop::WindowCommands
