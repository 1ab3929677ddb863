#pragma once
// TestDisplay: the one X server of a test program. GTK and WebKit set up
// their display once per process and keep it to the end (WebKit holds on to
// it), so every test of a program that shows windows, in the process or in
// a program it starts, uses this one Xvfb: the first starts it, each sets
// the screen size it needs (RandR), and it ends with the test program (at
// the global tear-down, or with the process if that ends early). Test-only;
// the main thread (the test's own) calls it.

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Testing {

// The largest screen a test may ask for: Xvfb starts with it.
inline constexpr int kLargestScreenWidth = 2560;
inline constexpr int kLargestScreenHeight = 1440;

// Points DISPLAY (and the GTK and WebKit settings) at the program's Xvfb,
// starting it on first use, and makes its screen `screen` ("1920x1080x24",
// depth 24, at most the largest size). Returns why it could not.
[[nodiscard]] std::optional<std::string> UseTestScreen(std::string_view screen);

}  // namespace Platform::Testing
