#pragma once
// WindowErrors: the "WindowEffect" errors of the window code: a fixed sentence, or
// the shell's own text. Plain functions; any thread.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"

#include <string_view>

namespace Desktop::WindowErrors {

inline constexpr std::string_view kWindowEffect = "WindowEffect";

inline Logic::CommandError WindowEffectError(std::string_view message) {
  return Logic::NewCommandError(kWindowEffect, message);
}

inline Logic::CommandError WindowEffectErrorFromFramework(const Platform::Shell::ShellError& error) {
  return Logic::NewCommandErrorCopied(kWindowEffect, error.Text);
}

// Unwraps a shell result inside a function returning Logic::Expected, turning a
// shell failure into a "WindowEffect" error with the shell's text.
template <class T>
Logic::Expected<T> FromShell(Platform::Shell::ShellResult<T>&& result) {
  if (!result) return Logic::Unexpected(WindowEffectErrorFromFramework(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace Desktop::WindowErrors
