// WindowFitting: window size and zoom per monitor, and the layout table.

#include "Desktop/Source/Windows/WindowFitting.hpp"

#include "Desktop/Source/Services/WindowErrors.hpp"

#include <cmath>
#include <limits>

namespace Desktop::WindowFitting {

namespace {

// The monitor height at which a page shows at exactly the user's scale.
constexpr double kReferenceHeight = 1440.0;
// Logical pixels kept free inside the work area.
constexpr double kWorkAreaMargin = 32.0;

uint32_t SaturateToU32(double value) {
  if (!(value > 0)) return 0;  // Negative and NaN.
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<LayoutSize> PageLayout(std::string_view label, double report_height) {
  if (label == "main") return LayoutSize{601, 820, kPageBorder};
  if (label == "spots") return LayoutSize{601, 697, kPageBorder};
  if (label == "report") return LayoutSize{526, ReportLayoutHeight(report_height), kPageBorder};
  return std::nullopt;
}

double ReportLayoutHeight(double placement_height) {
  // fmax returns the other operand for a NaN.
  return std::fmax(placement_height, kMinimumReportHeight);
}

LayoutSize HudLayout(bool custom_placement, bool music_visualizer) {
  const double width = (custom_placement ? 602.0 : 502.0) + (music_visualizer ? 192.0 : 0.0);
  return LayoutSize{width, music_visualizer ? 421.0 : 361.0, 0.0};
}

WindowFit ComputeWindowFit(uint16_t ui_scale, double width, double height, double border,
                           const Platform::Shell::Monitor& monitor) {
  const double s = monitor.ScaleFactor;
  const double e = 2.0 * border;
  const double preferred = ui_scale * ((monitor.FullSize.Height / s) / kReferenceHeight) / 100.0;
  const double zx = std::fmax(monitor.WorkSize.Width / s - kWorkAreaMargin, 1.0) / (width + e);
  const double zy = std::fmax(monitor.WorkSize.Height / s - kWorkAreaMargin, 1.0) / (height + e);
  const double zoom = std::fmin(std::fmin(preferred, zx), zy);
  // The zoomed logical size is rounded up first, the physical size to nearest.
  const double physical_width = std::round(std::ceil((width + e) * zoom) * s);
  const double physical_height = std::round(std::ceil((height + e) * zoom) * s);
  return WindowFit{zoom, {SaturateToU32(physical_width), SaturateToU32(physical_height)}};
}

Logic::Expected<double> FitWindowToMonitor(Platform::Shell::Shell& shell, std::string_view label,
                                           uint16_t ui_scale, double width, double height,
                                           double border, const Platform::Shell::Monitor& monitor) {
  const WindowFit fit = ComputeWindowFit(ui_scale, width, height, border, monitor);
  TRY_VOID(WindowErrors::FromShell(shell.SetSize(label, fit.Physical)));
  TRY_VOID(WindowErrors::FromShell(shell.SetZoom(label, fit.Zoom)));
  return fit.Zoom;
}

}  // namespace Desktop::WindowFitting
