// FakeShell: the in-memory window shell of the unit tests.

#include "Platform/Source/FakeShell.hpp"

namespace Platform::FakeShell {

// Keeps windows as records in a map and carries out shell calls by changing them. Operations on an
// existing window go through Find, which either yields the record or the error to return, so an
// injected failure leaves the window untouched. Closures from PostToMain wait in a queue until
// RunPosted takes them. Stacking and FocusedWindow are kept in step beside the map, while emitted
// events are appended to a list under a lock of their own.
sh::ShellResult<FakeWindow*> FakeShell::Find(std::string_view label) {
  // Checked before the label, so the injected failure also wins over an unknown window. Calls that
  // bypass Find, such as CreateWindow, PrimaryMonitor and EmitAll, leave it pending.
  if (FailNext) {
    std::string text = std::move(*FailNext);
    // Moving the text out leaves the optional engaged; without the reset, the next call would fail
    // too.
    FailNext.reset();
    return sh::ShellFail(std::move(text));
  }
  auto it = Windows.find(std::string(label));
  if (it == Windows.end()) return sh::ShellFail(sh::WindowNotFoundText(label));
  // Map nodes do not move, so the pointer stays good while other windows come and go, until this
  // one is erased.
  return &it->second;
}

sh::ShellResult<void> FakeShell::PostToMain(std::function<void()> task) {
  if (Stopped) return sh::ShellFail("The window event loop has stopped.");
  std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(task));
  return {};
}

size_t FakeShell::RunPosted() {
  size_t count = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers just the taking of one task. Run under it, a task that calls PostToMain
      // would lock the same mutex again and hang.
      std::lock_guard lock(posted_mutex_);
      // The queue is looked at afresh after each task. With A and C queued and A posting B, the
      // order is A, C, B and the result is 3; a task that keeps reposting itself never lets this
      // return.
      if (posted_.empty()) return count;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++count;
  }
}

void FakeShell::PutOnTop(std::string_view label) {
  // Erasing first keeps a label in the list at most once: raising a in [a, b, c] gives [b, c, a].
  std::erase(Stacking, label);
  Stacking.emplace_back(label);
}

sh::ShellResult<void> FakeShell::CreateWindow(const sh::WindowSettings& settings) {
  if (Windows.contains(settings.Label))
    return sh::ShellFail("A window with the label " + settings.Label + " already exists.");
  // An empty parent means a window without one; a named parent must already exist.
  if (!settings.Parent.empty() && !Windows.contains(settings.Parent))
    return sh::ShellFail(sh::WindowNotFoundText(settings.Parent));
  FakeWindow window;
  // Settings keeps the values from creation, while the fields copied below are the live state that
  // later operations change.
  window.Settings = settings;
  window.Url = settings.Url;
  window.Visible = settings.Visible;
  window.AlwaysOnTop = settings.AlwaysOnTop;
  window.Focusable = settings.Focusable;
  window.Size = {static_cast<uint32_t>(settings.Width), static_cast<uint32_t>(settings.Height)};
  Windows.emplace(settings.Label, std::move(window));
  // A window created hidden has no place in Stacking until it is shown, focused or raised.
  if (settings.Visible) PutOnTop(settings.Label);
  return {};
}

// Each use must name a `label` parameter, since the macro looks the window up by it. TRY returns
// early on failure, so the body runs with a valid `window`. Statements in the body are parted by
// semicolons, as a comma outside parentheses would start another macro argument.
#define FAKE_OPERATION(name, parameters, body)             \
  sh::ShellResult<void> FakeShell::name parameters {       \
    FakeWindow* window = TRY(Find(label));                 \
    body;                                                  \
    return {};                                             \
  }

FAKE_OPERATION(Show, (std::string_view label), window->Visible = true; PutOnTop(label))
FAKE_OPERATION(Hide, (std::string_view label), window->Visible = false)
FAKE_OPERATION(Minimize, (std::string_view label), window->Minimized = true)
FAKE_OPERATION(Focus, (std::string_view label), window->Focused = true; FocusedWindow = std::string(label);
               PutOnTop(label))
FAKE_OPERATION(Raise, (std::string_view label), window->AlwaysOnTop = true; PutOnTop(label))
FAKE_OPERATION(SetSize, (std::string_view label, sh::Size size), window->Size = size)
FAKE_OPERATION(SetPosition, (std::string_view label, sh::Position position), window->Position = position)
FAKE_OPERATION(SetZoom, (std::string_view label, double zoom), window->Zoom = zoom)
FAKE_OPERATION(SetAlwaysOnTop, (std::string_view label, bool on_top), window->AlwaysOnTop = on_top)
FAKE_OPERATION(SetFocusable, (std::string_view label, bool focusable), window->Focusable = focusable)
FAKE_OPERATION(SetIgnoreCursorEvents, (std::string_view label, bool ignore), window->IgnoresCursor = ignore)
FAKE_OPERATION(StartDrag, (std::string_view label), ++window->Drags)
FAKE_OPERATION(RequestClose, (std::string_view label), ++window->CloseRequests)
FAKE_OPERATION(Navigate, (std::string_view label, std::string_view url), window->Url = std::string(url))

#undef FAKE_OPERATION

sh::ShellResult<void> FakeShell::Destroy(std::string_view label) {
  // The record is not needed here; the call rejects unknown labels and lets FailNext apply before
  // anything is erased.
  TRY(Find(label));
  Windows.erase(std::string(label));
  std::erase(Stacking, label);
  if (FocusedWindow == label) FocusedWindow.reset();
  return {};
}

sh::ShellResult<std::string> FakeShell::Url(std::string_view label) { return TRY(Find(label))->Url; }
sh::ShellResult<sh::Position> FakeShell::OuterPosition(std::string_view label) {
  return TRY(Find(label))->Position;
}
sh::ShellResult<sh::Size> FakeShell::OuterSize(std::string_view label) { return TRY(Find(label))->Size; }
sh::ShellResult<bool> FakeShell::IsMinimized(std::string_view label) { return TRY(Find(label))->Minimized; }
sh::ShellResult<bool> FakeShell::IsVisible(std::string_view label) { return TRY(Find(label))->Visible; }
sh::ShellResult<std::optional<sh::Monitor>> FakeShell::CurrentMonitor(std::string_view label) {
  return TRY(Find(label))->Monitor;
}

sh::ShellResult<std::optional<sh::Monitor>> FakeShell::PrimaryMonitor() {
  if (Monitors.empty() || NoPrimary) return std::optional<sh::Monitor>();
  return std::optional<sh::Monitor>(Monitors.front());
}

sh::ShellResult<std::vector<sh::Monitor>> FakeShell::AvailableMonitors() { return Monitors; }

sh::ShellResult<void> FakeShell::Emit(std::string_view label, std::string_view event, std::string payload_json) {
  // An event for an unknown window is refused and leaves no record.
  TRY(Find(label));
  std::lock_guard lock(events_mutex_);
  Events.push_back({std::string(label), std::string(event), std::move(payload_json)});
  return {};
}

sh::ShellResult<void> FakeShell::EmitAll(std::string_view event, std::string payload_json) {
  std::lock_guard lock(events_mutex_);
  // One entry stands for the whole broadcast, however many windows exist, even none.
  Events.push_back({"", std::string(event), std::move(payload_json)});
  return {};
}

}  // namespace Platform::FakeShell
