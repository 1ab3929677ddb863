#pragma once
// WindowFitting: turns a page's logical layout size into a physical window size and
// a web-view zoom for one monitor (scaled with the monitor's height and the user's
// interface scale, bounded by the work area), and the table of layout sizes per
// window. Thread: FitWindowToMonitor on the main thread; the rest is pure.

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Desktop::WindowFitting {

// A page's logical size; the border is added on each side.
struct LayoutSize {
  double Width = 0;
  double Height = 0;
  double Border = 0;
  friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

inline constexpr double kPageBorder = 4.0;
inline constexpr double kMinimumReportHeight = 535.0;

// The layout of "main", "spots" and "report" (the report at `report_height`,
// see ReportLayoutHeight); none for other labels.
std::optional<LayoutSize> PageLayout(std::string_view label, double report_height);

// The report's logical height: the larger of the placement height and 535 (NaN: 535).
double ReportLayoutHeight(double placement_height);

// The HUD's logical size (border 0).
LayoutSize HudLayout(bool custom_placement, bool music_visualizer);

struct WindowFit {
  double Zoom = 1.0;
  Platform::Shell::Size Physical;
};

// The zoom and physical size of a page of `width` x `height` plus `border` on each
// side, at `ui_scale` percent, on `monitor`.
WindowFit ComputeWindowFit(uint16_t ui_scale, double width, double height, double border,
                           const Platform::Shell::Monitor& monitor);

// Resizes `label` to the fit and sets its zoom; returns the zoom. A shell failure
// gives a "WindowEffect" error with the shell's text (the size may already have
// changed when the zoom fails).
Logic::Expected<double> FitWindowToMonitor(Platform::Shell::Shell& shell, std::string_view label,
                                           uint16_t ui_scale, double width, double height,
                                           double border, const Platform::Shell::Monitor& monitor);

}  // namespace Desktop::WindowFitting
