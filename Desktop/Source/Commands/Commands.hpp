#pragma once
// Commands: the host's command table. It matches the command name byte for
// byte, looks up the shared services the command takes, decodes its JSON
// arguments in the command's order, runs the handler (inline on the main
// thread for the few quick reads, as a task of the run time for the rest)
// and sends back its JSON result or its CommandError. The first failing
// argument rejects the call before any handler runs. The caller's window
// comes from the shell, never from the arguments.
// Thread: DispatchCommand on the main thread; task handlers on the run time.

#include "Desktop/Source/Services/Services.hpp"
#include "Platform/Source/Shell.hpp"

#include <string_view>

namespace Desktop::Commands {

// "state not managed for field `{key}` on command `{command}`. You must call `.manage()` ..."
std::string StateNotManagedText(std::string_view key, std::string_view command);

// Whether `name` is a command of the table.
bool IsKnownCommand(std::string_view name);

// False when the name is not in the table (the shell then rejects the call).
bool DispatchCommand(Services::SharedServices& services, Platform::Shell::CommandCall&& call);

}  // namespace Desktop::Commands
