#pragma once
// WindowErrors: the "WindowEffect" errors that carry the shell's or the
// store's own text. Plain functions; any thread.

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"

#include <type_traits>
#include <utility>

namespace Desktop::WindowErrors {

// "WindowEffect" with the shell's error text.
inline Logic::CommandError WindowEffectErrorFromFramework(const Platform::Shell::ShellError& error) {
  return Logic::NewCommandErrorCopied(Logic::ErrorCodes::kWindowEffect, error.Text);
}

// "WindowEffect" with the storage error's text form; consumes the storage error.
inline Logic::CommandError WindowEffectErrorFromStorage(Tracking::StorageError::StorageError error) {
  const Tracking::StorageError::StorageError consumed = std::move(error);
  return Logic::WindowEffectError(Tracking::StorageError::StorageErrorText(consumed));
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
