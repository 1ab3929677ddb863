#pragma once
// CommandError: the one error value of the program, a PascalCase code for
// programs and a sentence for people. Plain value type; any thread.

#include "Logic/Source/ErrorCodes.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace Logic {

struct CommandError {
  std::string Code;
  std::string Message;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// Copies both texts. Cannot fail.
inline CommandError NewCommandError(std::string_view code, std::string_view message) {
  return CommandError{std::string(code), std::string(message)};
}

// Takes the freshly formatted message over without copying it.
inline CommandError NewCommandErrorOwned(std::string_view code, std::string&& message) {
  return CommandError{std::string(code), std::move(message)};
}

// Copies a message that stays with its owner.
inline CommandError NewCommandErrorCopied(std::string_view code, const std::string& message) {
  return CommandError{std::string(code), message};
}

// The display text: the message alone.
inline const std::string& DisplayText(const CommandError& error) { return error.Message; }

// A window-code failure described by its own text (taken over, not copied).
inline CommandError WindowEffectError(std::string message) {
  return NewCommandErrorOwned(ErrorCodes::kWindowEffect, std::move(message));
}

}  // namespace Logic
