#pragma once
// ErrorCodes: the codes of the errors the pure library makes, named once so
// that every layer above creates and compares them through these names. The
// code is for programs; the sentence beside it at each use is for people.
// Plain constants; any thread.

#include <string_view>

namespace Logic::ErrorCodes {

// A decimal text that is not a number of the asked form or leaves its range.
inline constexpr std::string_view kInvalidDecimal = "InvalidDecimal";
// An adapter description with a control character in it.
inline constexpr std::string_view kCaptureAdapter = "CaptureAdapter";
// A market region (or other market record) that the program does not know.
inline constexpr std::string_view kMarketData = "MarketData";
// A failure outside the program met by the window code: the shell, a file, a
// shortcut registration.
inline constexpr std::string_view kWindowEffect = "WindowEffect";

}  // namespace Logic::ErrorCodes
