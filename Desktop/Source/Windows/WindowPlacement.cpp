// WindowPlacement: placing windows and remembering where they were.

#include "Desktop/Source/Windows/WindowPlacement.hpp"

#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"

#include <algorithm>
#include <limits>

namespace Desktop::WindowPlacement {

namespace {

using Platform::PoisonMutex::WindowEffectErrorFromPoison;
using Platform::Shell::Monitor;

constexpr std::string_view kPlacementUnavailable = "Window placement unavailable.";
constexpr std::string_view kNoMonitor = "No monitor available for the window.";

// The edges are half-open, so on adjoining monitors a corner belongs to exactly one: with origin X
// 1920 and width 1920, 1920 to 3839 are held and 3840 is not. The sums are made in 64 bits because
// origin plus size can exceed a 32-bit integer. It tests the full size, not the work area, so a
// corner outside the work area still finds its monitor.
bool Holds(const Monitor& monitor, Position position) {
  const int64_t x = position.X;
  const int64_t y = position.Y;
  return monitor.Origin.X <= x && x < int64_t{monitor.Origin.X} + monitor.FullSize.Width &&
         monitor.Origin.Y <= y && y < int64_t{monitor.Origin.Y} + monitor.FullSize.Height;
}

// How far a window of `outer` can move inside a work area of `work` along one axis.
int64_t Slack(uint32_t work, uint32_t outer) { return work > outer ? int64_t{work} - outer : 0; }

// One axis of ClampIntoWorkArea without a position: centred in the work area.
int32_t CentreAxis(int32_t start, uint32_t work, uint32_t outer) {
  // Work 1920 and outer 800 leave a slack of 1120, so from start 0 the window lands at 560. A
  // window larger than the work area has slack 0 and begins at the start edge. The cap comes
  // before the cast so that the value fits in 32 bits.
  return static_cast<int32_t>(std::min<int64_t>(start + Slack(work, outer) / 2, std::numeric_limits<int32_t>::max()));
}

// One axis of ClampIntoWorkArea with a position: kept inside the work area.
int32_t ClampAxis(int32_t given, int32_t start, uint32_t work, uint32_t outer) {
  if (given < start) return start;
  // With start 0, work 1920 and outer 800, a given 1500 becomes 1120, the last place where the
  // whole window fits. An oversized window has slack 0, so it is pinned to the start edge and
  // overhangs at the far side.
  int64_t value = std::min<int64_t>(given, start + Slack(work, outer));
  value = std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::string_view> PositionFileName(std::string_view label) {
  if (label == "main") return "WindowPosition.json.gz";
  if (label == "spots") return "SpotWindowPosition.json.gz";
  if (label == "report") return "ReportWindowPosition.json.gz";
  return std::nullopt;
}

PlacementSet EmptyPlacementSet(const std::filesystem::path& folder) {
  PlacementSet set;
  // Each label here must also be known to PositionFileName, because its result is dereferenced
  // unchecked.
  for (std::string_view label : {"main", "spots", "report"}) {
    set.Entries.emplace(std::string(label),
                        std::make_shared<PlacementEntry>(folder / *PositionFileName(label), std::nullopt));
  }
  return set;
}

Position ClampIntoWorkArea(std::optional<Position> position, Position work_origin, Size work_size,
                           Size outer) {
  if (!position)
    return Position{CentreAxis(work_origin.X, work_size.Width, outer.Width),
                    CentreAxis(work_origin.Y, work_size.Height, outer.Height)};
  return Position{ClampAxis(position->X, work_origin.X, work_size.Width, outer.Width),
                  ClampAxis(position->Y, work_origin.Y, work_size.Height, outer.Height)};
}

// Any failing step returns early and leaves the entry's Position and Placed as they were, even if
// the window has already been refitted.
Logic::Expected<void> PlaceWindow(Platform::Shell::Shell& shell, const PlacementSet& placements,
                                  std::string_view label, uint16_t ui_scale, double width, double height) {
  const std::shared_ptr<PlacementEntry> entry = placements.Find(label);
  if (!entry) return Logic::Unexpected(Logic::WindowEffectError(std::string(kPlacementUnavailable)));
  std::optional<Position> position;
  bool placed = false;
  {
    // The fields are copied out under a short lock, which is released before the shell calls and
    // taken again only to record the result.
    auto locked = entry->State.Lock();
    if (!locked) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
    position = locked->Value().Position;
    placed = locked->Value().Placed;
  }
  // Once placed, the window's real position counts rather than the recorded one. A minimized
  // window is left alone, and that is reported as success.
  if (placed) {
    if (TRY(WindowErrors::FromShell(shell.IsMinimized(label)))) return {};
    position = TRY(WindowErrors::FromShell(shell.OuterPosition(label)));
  }
  const std::vector<Monitor> monitors = TRY(WindowErrors::FromShell(shell.AvailableMonitors()));
  std::optional<Monitor> monitor;
  if (position) {
    // A position that no present monitor holds, for instance after a monitor was unplugged, is
    // dropped. The window is then centred on the primary monitor instead of being clamped.
    auto holder = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return Holds(m, *position); });
    if (holder != monitors.end()) monitor = *holder;
    else position.reset();
  }
  if (!monitor) monitor = TRY(WindowErrors::FromShell(shell.PrimaryMonitor()));
  if (!monitor) return Logic::Unexpected(Logic::WindowEffectError(std::string(kNoMonitor)));
  // Fitting must come before the size is read, since the clamp needs the outer size the window has
  // after it.
  TRY(WindowFitting::FitWindowToMonitor(shell, label, ui_scale, width, height, WindowFitting::kPageBorder, *monitor));
  const Size outer = TRY(WindowErrors::FromShell(shell.OuterSize(label)));
  const Position target = ClampIntoWorkArea(position, monitor->WorkOrigin, monitor->WorkSize, outer);
  const Position current = TRY(WindowErrors::FromShell(shell.OuterPosition(label)));
  if (!(current == target)) TRY_VOID(WindowErrors::FromShell(shell.SetPosition(label, target)));
  auto locked = entry->State.Lock();
  if (!locked) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
  // MoveRevision stays as it is and no save is started here. Setting Placed makes RecordWindowMove
  // accept moves from now on, and a move event that merely repeats this target is ignored there as
  // unchanged.
  locked->Value().Position = target;
  locked->Value().Placed = true;
  return {};
}

}  // namespace Desktop::WindowPlacement
