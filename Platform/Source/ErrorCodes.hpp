#pragma once
// ErrorCodes: the codes of the errors the platform layer makes itself, named
// once so that the layers above create and compare them through these names.
// Plain constants; any thread.

#include <string_view>

namespace Platform::ErrorCodes {

// A page's command or event message that cannot be read.
inline constexpr std::string_view kInvalidCommand = "InvalidCommand";
// A command or event that the calling window may not send.
inline constexpr std::string_view kCommandRejected = "CommandRejected";
// A command that no handler answers.
inline constexpr std::string_view kUnknownCommand = "UnknownCommand";

}  // namespace Platform::ErrorCodes
