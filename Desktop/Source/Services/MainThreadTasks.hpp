#pragma once
// MainThreadTasks: runs a closure on the shell's main thread from a task of the run
// time and awaits its one result over a one-shot reply. Thread: called from tasks.
//
//   std::function<Expected<void>()> place = [label] { return Place(label); };
//   auto placed = co_await RunOnMainThread<void>(shell, std::move(place), "Window preparation interrupted.");
//
// g++ 12 may destroy a temporary of a co_await expression twice: callers pass
// named values only (the body is moved from a named std::function).

#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Desktop::MainThreadTasks {

// A failed post gives "WindowEffect" with the shell's text; a closure dropped
// before it replied gives "WindowEffect" with `dropped_message`.
template <class T>
Platform::Runtime::Task<Logic::Expected<T>> RunOnMainThread(Platform::Shell::Shell& shell,
                                                           std::function<Logic::Expected<T>()> body,
                                                           std::string_view dropped_message) {
  auto [sender, receiver] = Platform::Channels::MakeOneShot<Logic::Expected<T>>();
  auto held = std::make_shared<Platform::Channels::OneShotSender<Logic::Expected<T>>>(std::move(sender));
  auto posted = shell.PostToMain([held, body = std::move(body)]() { held->Send(body()); });
  if (!posted) co_return Logic::Unexpected(WindowErrors::WindowEffectErrorFromFramework(posted.error()));
  std::optional<Logic::Expected<T>> value = co_await receiver.Receive();
  if (!value) co_return Logic::Unexpected(Logic::WindowEffectError(std::string(dropped_message)));
  co_return std::move(*value);
}

}  // namespace Desktop::MainThreadTasks
