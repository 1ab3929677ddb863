#pragma once
// Commands: the host's command table. It matches the command name byte for byte,
// decodes the arguments, runs the handler (a task of the run time for every
// command here) and sends back its JSON result or its CommandError. The caller's
// window comes from the shell, never from the arguments. Thread: DispatchCommand
// on the main thread; handlers as tasks.

#include "Desktop/Source/UiAssets.hpp"
#include "Desktop/Source/WindowHandshake.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Source/Shell.hpp"

namespace Desktop::Commands {

struct CommandServices {
  Platform::Shell::Shell* Shell = nullptr;
  Platform::Runtime::Runtime* Runtime = nullptr;
  WindowHandshake::HandshakeServices Handshake;
  const UiAssets::AssetOwner* Assets = nullptr;
};

// False when the name is not in the table (the shell then rejects the call).
bool DispatchCommand(const CommandServices& services, Platform::Shell::CommandCall&& call);

}  // namespace Desktop::Commands
