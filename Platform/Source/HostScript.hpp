#pragma once
// HostScript: the script the shell injects into every page before its own scripts
// run. It defines the host object `window.__DRAVEL_HOST__` (invoke, listen,
// convertFileSrc) over the "dravel" script message handler. Pure; any thread.

#include <string>
#include <string_view>

namespace Platform::HostScript {

// The user script's source.
const std::string& HostObjectScript();

// The body of the function the shell calls with {name, payload} to deliver one event.
std::string DeliverFunctionBody();

// `text` as a JSON string literal, quotes included.
std::string JsonStringLiteral(std::string_view text);

}  // namespace Platform::HostScript
