#pragma once
// ErrorCodes: the codes of the errors the page's application layer makes
// when it checks what the host sends, named once. Plain constants; any
// thread.

#include "Logic/Source/ErrorCodes.hpp"

#include <string_view>

namespace Frontend::ErrorCodes {

using Logic::ErrorCodes::kInvalidDecimal;

// A host reply that is not the JSON record it should be.
inline constexpr std::string_view kInvalidResponse = "InvalidResponse";
// A tracking snapshot past its limits or with values that cannot be shown.
inline constexpr std::string_view kInvalidSnapshot = "InvalidSnapshot";
// A capture network snapshot that cannot be shown.
inline constexpr std::string_view kCaptureSnapshot = "CaptureSnapshot";

}  // namespace Frontend::ErrorCodes
