// WindowCommands: the window actions of the pages.

#include "Desktop/Source/Windows/WindowCommands.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Services/MainThreadTasks.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Desktop/Source/Windows/WindowFitting.hpp"

#include <algorithm>

namespace Desktop::WindowCommands {

namespace {

using Logic::Expected;
using Platform::Runtime::Task;
using WindowErrors::FromShell;

constexpr std::string_view kSpotsLabel = "spots";
constexpr std::string_view kReportLabel = "report";
constexpr std::string_view kInterrupted = "The window action was interrupted.";
// The logical sizes placement fits the two windows to (their page, no border).
constexpr double kSpotPickerWidth = 601;
constexpr double kSpotPickerHeight = 697;
constexpr double kReportWidth = 526;
// The border placement adds on each side.
constexpr double kBorders = 2 * WindowFitting::kPageBorder;

Logic::Unexpected<Logic::CommandError> WindowEffectFailure(std::string_view message) {
  return Logic::Unexpected(Logic::WindowEffectError(std::string(message)));
}

// Taking `unsigned char` keeps the shift free of sign extension, so both digit indexes stay within
// 0 to 15 even for bytes above 0x7F. The byte 0x2F is appended as "%2F".
void AppendHexByte(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// Runs `body` on the main thread and awaits it.
Task<Expected<void>> OnMain(Platform::Shell::Shell& shell, std::function<Expected<void>()> body) {
  co_return co_await MainThreadTasks::RunOnMainThread<void>(shell, std::move(body), kInterrupted);
}

// The picker exists: shown when its page was revealed, and focused.
Expected<void> RepresentSpotPicker(const WindowActionServices& services) {
  // Showing comes first, and a failure there returns before the focus call, so the picker is
  // focused only after the show step has succeeded.
  TRY_VOID(WindowReadiness::ShowWindowIfRevealed(*services.Shell, *services.Readiness, kSpotsLabel));
  return FromShell(services.Shell->Focus(kSpotsLabel));
}

// Looks for the picker twice: once up front, which spares reading the tracker, and again inside
// the main-thread body, because another action may have created the window while this coroutine
// was suspended. Without the second look, two overlapping requests could both try to create
// "spots".
Task<Expected<void>> OpenSpotPicker(WindowActionServices services) {
  // An existing picker needs nothing of the tracker.
  if (services.Shell->HasWindow(kSpotsLabel)) {
    std::function<Expected<void>()> represent = [services] { return RepresentSpotPicker(services); };
    co_return co_await OnMain(*services.Shell, std::move(represent));
  }
  const auto snapshot = co_await services.Read();
  if (!snapshot) co_return Logic::Unexpected(snapshot.error());
  // Only the window preferences are copied out, so the closure below carries its own values and
  // does not depend on the snapshot.
  const Tracking::Config::WindowPreferences window = snapshot->Config.Window;
  std::function<Expected<void>()> open = [services, window]() -> Expected<void> {
    // Made meanwhile by an overlapping action: that one places it.
    if (services.Shell->HasWindow(kSpotsLabel)) return RepresentSpotPicker(services);
    // The settings create the window hidden, so setting always-on-top and placing it both happen
    // before the user can see it. Each step runs only if the one before it succeeded.
    TRY_VOID(FromShell(services.Shell->CreateWindow(SpotPickerSettings(window.AlwaysOnTop))));
    TRY_VOID(FromShell(services.Shell->SetAlwaysOnTop(kSpotsLabel, window.AlwaysOnTop)));
    return WindowPlacement::PlaceWindow(*services.Shell, *services.Placements, kSpotsLabel, window.UiScale,
                                        kSpotPickerWidth, kSpotPickerHeight);
  };
  co_return co_await OnMain(*services.Shell, std::move(open));
}

// The report window there is, pointed at the new report: hidden until its new
// page reveals itself, its readiness forgotten, re-navigated and re-placed.
Expected<void> RepresentReport(const WindowActionServices& services, const std::string& id, uint64_t presentation,
                               double height, uint16_t ui_scale) {
  Platform::Shell::Shell& shell = *services.Shell;
  TRY_VOID(FromShell(shell.Hide(kReportLabel)));
  // The order matters: readiness is forgotten after hiding and before navigating. Left in place,
  // the old page's readiness would count for the new one; forgotten after `Navigate`, a quick
  // reveal by the new page could be lost.
  TRY_VOID(WindowReadiness::ForgetWindowReadiness(*services.Readiness, kReportLabel));
  // The present address is read back because `WithReportQuery` keeps its base and fragment and
  // replaces only the query.
  const std::string current = TRY(FromShell(shell.Url(kReportLabel)));
  TRY_VOID(FromShell(shell.Navigate(kReportLabel, WithReportQuery(current, id, presentation))));
  return WindowPlacement::PlaceWindow(shell, *services.Placements, kReportLabel, ui_scale, kReportWidth, height);
}

// Counterpart of `RepresentReport` for when no report window exists. The id and presentation
// number travel in the first address, so no separate navigation is needed.
Expected<void> BuildReport(const WindowActionServices& services, const std::string& id, uint64_t presentation,
                           double height, const Tracking::Config::WindowPreferences& window) {
  Platform::Shell::Shell& shell = *services.Shell;
  TRY_VOID(FromShell(shell.CreateWindow(ReportWindowSettings(id, presentation, height, window.AlwaysOnTop))));
  TRY_VOID(FromShell(shell.SetAlwaysOnTop(kReportLabel, window.AlwaysOnTop)));
  return WindowPlacement::PlaceWindow(shell, *services.Placements, kReportLabel, window.UiScale, kReportWidth, height);
}

Task<Expected<void>> OpenReport(WindowActionServices services, std::optional<std::string> id) {
  // Checked before anything is asked of the tracker.
  if (!id || id->empty() || id->size() > kMaxReportIdBytes) co_return WindowEffectFailure(kInvalidReportIdentity);
  const auto report = co_await services.SavedReport(*id);
  if (!report) co_return Logic::Unexpected(report.error());
  const double height = ReportHeight(*report);
  {
    // The inner block releases the lock before the next `co_await`, so it is never held while the
    // coroutine is suspended. The height is stored before any window work, and stays stored if a
    // later step fails.
    auto locked = services.Report->Height.Lock();
    if (!locked) co_return WindowEffectFailure(kReportGeometryUnavailable);
    locked->Value() = height;
  }
  const auto snapshot = co_await services.Read();
  if (!snapshot) co_return Logic::Unexpected(snapshot.error());
  // Taken only after both reads have succeeded, so a request that fails earlier uses up no number.
  // Reusing and building a window both put it in the page's query.
  const uint64_t presentation = WindowReadiness::TakePresentationNumber(*services.Readiness);
  std::function<Expected<void>()> present = [services, id = *id, presentation, height,
                                             window = snapshot->Config.Window]() -> Expected<void> {
    // Whether to reuse or build is decided on the main thread, after the last wait, so a window
    // opened or closed during the reads is taken into account.
    if (services.Shell->HasWindow(kReportLabel))
      return RepresentReport(services, id, presentation, height, window.UiScale);
    return BuildReport(services, id, presentation, height, window);
  };
  co_return co_await OnMain(*services.Shell, std::move(present));
}

// Any action other than "drag" or "close" ends up minimizing, so callers must have passed the
// action through `IsActionAllowed` first, as `RunWindowAction` does.
Task<Expected<void>> OnCallingWindow(WindowActionServices services, std::string label, std::string action) {
  std::function<Expected<void>()> act = [shell = services.Shell, label, action]() -> Expected<void> {
    if (action == "drag") return FromShell(shell->StartDrag(label));
    if (action == "close") return FromShell(shell->RequestClose(label));
    return FromShell(shell->Minimize(label));
  };
  co_return co_await OnMain(*services.Shell, std::move(act));
}

// A window the main window opens: undecorated and transparent like it (the
// page draws its own title bar), hidden until its page reveals it.
Platform::Shell::WindowSettings ChildWindowSettings(std::string_view label, std::string url, std::string title,
                                                    double width, double height, bool always_on_top) {
  return Platform::Shell::WindowSettings{
      .Label = std::string(label),
      .Url = std::move(url),
      .Title = std::move(title),
      .Width = width + kBorders,
      .Height = height + kBorders,
      .Resizable = false,
      .Maximizable = false,
      .Visible = false,
      .Decorations = false,
      .Shadow = false,
      .Transparent = true,
      .AlwaysOnTop = always_on_top,
  };
}

}  // namespace

// The gate for every action, keyed by the calling window's label. "close" is open to any label but
// "hud", the other actions to the labels listed, and an unknown action is refused. "spots" and
// "report" are both actions and labels: as actions, only "main" may use them.
bool IsActionAllowed(std::string_view action, std::string_view label) {
  if (action == "drag") return label == "main" || label == "spots" || label == "report";
  if (action == "close") return label != "hud";
  if (action == "minimize" || action == "spots" || action == "report") return label == "main";
  return false;
}

// Loot rows are rounded up to blocks of eight, held between 2 and 8. Up to 16 rows give 535; 17
// rows make 3 blocks and 595; 57 or more reach 895. Buffs and the graph can raise that to 1250.
// The lower bound also keeps the unsigned `blocks - 2` from wrapping.
double ReportHeight(const Tracking::ReplyRecords::SavedSessionReport& report) {
  const size_t rows = report.Session.Loot.size();
  const size_t blocks = std::clamp<size_t>((rows + 7) / 8, 2, 8);
  double height = 535.0 + 60.0 * static_cast<double>(blocks - 2);
  if (!report.Buffs.empty()) height += 175.0;
  if (!report.SilverPerHourGraph.empty()) height += 180.0;
  return height;
}

// Letters and digits are escaped too, so "A1" becomes "%41%31". Output is exactly three characters
// per input byte, which is what the reservation counts on.
std::string PercentEncodeEveryByte(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) AppendHexByte(out, static_cast<unsigned char>(c));
  return out;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. "a b/c" becomes
// "a+b%2Fc".
std::string FormUrlEncode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (plain) out += c;
    else if (byte == ' ') out += '+';
    else AppendHexByte(out, byte);
  }
  return out;
}

std::string ReportPageUrl(std::string_view id, uint64_t presentation) {
  return "index.html?role=report&id=" + PercentEncodeEveryByte(id) + "&presentation=" + std::to_string(presentation);
}

// With id "B" and presentation 2, "index.html?role=report&id=%41&presentation=1#top" becomes
// "index.html?role=report&id=B&presentation=2#top".
std::string WithReportQuery(std::string_view current, std::string_view id, uint64_t presentation) {
  // `find` returns the largest `size_t` when nothing matches, so `min` turns that into the end of
  // the text and the fragment comes out empty. The "?" below is sought only ahead of the fragment,
  // so one inside the fragment is left alone.
  const size_t fragment_at = std::min(current.find('#'), current.size());
  const std::string_view fragment = current.substr(fragment_at);
  const std::string_view before_fragment = current.substr(0, fragment_at);
  const std::string_view base = before_fragment.substr(0, std::min(before_fragment.find('?'), before_fragment.size()));
  return std::string(base) + "?role=report&id=" + FormUrlEncode(id) + "&presentation=" +
         std::to_string(presentation) + std::string(fragment);
}

Platform::Shell::WindowSettings SpotPickerSettings(bool always_on_top) {
  return ChildWindowSettings(kSpotsLabel, "index.html?role=spots", "Select a Spot", kSpotPickerWidth,
                             kSpotPickerHeight, always_on_top);
}

Platform::Shell::WindowSettings ReportWindowSettings(std::string_view id, uint64_t presentation, double height,
                                                     bool always_on_top) {
  Platform::Shell::WindowSettings settings = ChildWindowSettings(
      kReportLabel, ReportPageUrl(id, presentation), "Venk's Session Report", kReportWidth, height, always_on_top);
  // Only the report is tied to the main window; the spot picker is created without a parent.
  settings.Parent = "main";
  return settings;
}

// Permission is checked before any other work. The arguments are taken by value because the
// coroutine may resume after the caller's own copies are gone. `id` matters only to "report",
// where `OpenReport` rejects a missing one.
Task<Expected<void>> RunWindowAction(WindowActionServices services, std::string label, std::string action,
                                     std::optional<std::string> id) {
  if (!IsActionAllowed(action, label)) co_return Logic::Fail(ErrorCodes::kCommandRejected, kActionUnavailable);
  if (action == "spots") co_return co_await OpenSpotPicker(std::move(services));
  if (action == "report") co_return co_await OpenReport(std::move(services), std::move(id));
  co_return co_await OnCallingWindow(std::move(services), std::move(label), std::move(action));
}

}  // namespace Desktop::WindowCommands
