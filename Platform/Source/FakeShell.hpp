#pragma once
// FakeShell: an in-memory Shell for unit tests. Windows are plain records the test
// reads and sets; posted closures queue until RunPosted(); emitted events and
// drags are recorded. Thread: one test thread, which stands for the main thread
// (OnMainThread() is true everywhere unless the test names that thread in
// MainThread); PostToMain may also be called from tasks and other threads.

#include "Platform/Source/Shell.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Platform::FakeShell {

namespace sh = ::Platform::Shell;

struct FakeWindow {
  sh::WindowSettings Settings;
  std::string Url;
  bool Visible = false;
  bool Minimized = false;
  bool Focused = false;
  bool AlwaysOnTop = false;
  bool Focusable = true;
  bool IgnoresCursor = false;
  int Drags = 0;
  int CloseRequests = 0;
  sh::Size Size;
  sh::Position Position;
  double Zoom = 1.0;
  std::optional<sh::Monitor> Monitor;  // CurrentMonitor(); none by default.
};

struct EmittedEvent {
  std::string Label;  // Empty for EmitAll.
  std::string Event;
  std::string Payload;
  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeShell final : public sh::Shell {
 public:
  sh::ShellResult<void> PostToMain(std::function<void()> task) override;
  bool OnMainThread() const override { return !MainThread || *MainThread == std::this_thread::get_id(); }
  sh::ShellResult<void> CreateWindow(const sh::WindowSettings& settings) override;
  bool HasWindow(std::string_view label) override { return Windows.contains(std::string(label)); }
  sh::ShellResult<void> Show(std::string_view label) override;
  sh::ShellResult<void> Hide(std::string_view label) override;
  sh::ShellResult<void> Destroy(std::string_view label) override;
  sh::ShellResult<void> RequestClose(std::string_view label) override;
  sh::ShellResult<void> Minimize(std::string_view label) override;
  sh::ShellResult<void> Focus(std::string_view label) override;
  sh::ShellResult<void> SetSize(std::string_view label, sh::Size size) override;
  sh::ShellResult<void> SetPosition(std::string_view label, sh::Position position) override;
  sh::ShellResult<void> SetZoom(std::string_view label, double zoom) override;
  sh::ShellResult<void> SetAlwaysOnTop(std::string_view label, bool on_top) override;
  sh::ShellResult<void> SetFocusable(std::string_view label, bool focusable) override;
  sh::ShellResult<void> SetIgnoreCursorEvents(std::string_view label, bool ignore) override;
  sh::ShellResult<void> StartDrag(std::string_view label) override;
  sh::ShellResult<void> Raise(std::string_view label) override;
  sh::ShellResult<void> Navigate(std::string_view label, std::string_view url) override;
  sh::ShellResult<std::string> Url(std::string_view label) override;
  sh::ShellResult<sh::Position> OuterPosition(std::string_view label) override;
  sh::ShellResult<sh::Size> OuterSize(std::string_view label) override;
  sh::ShellResult<bool> IsMinimized(std::string_view label) override;
  sh::ShellResult<bool> IsVisible(std::string_view label) override;
  sh::ShellResult<std::optional<sh::Monitor>> CurrentMonitor(std::string_view label) override;
  sh::ShellResult<std::optional<sh::Monitor>> PrimaryMonitor() override;
  sh::ShellResult<std::vector<sh::Monitor>> AvailableMonitors() override;
  sh::ShellResult<void> Emit(std::string_view label, std::string_view event, std::string payload_json) override;
  sh::ShellResult<void> EmitAll(std::string_view event, std::string payload_json) override;
  void RequestExit(int exit_code) override { ExitCode = exit_code; }

  // Runs the posted closures in order, including ones they post; returns how many ran.
  size_t RunPosted();

  // Set by the test.
  std::map<std::string, FakeWindow> Windows;
  std::vector<sh::Monitor> Monitors;  // The first is the primary monitor, unless NoPrimary.
  bool NoPrimary = false;             // Set: PrimaryMonitor() answers none, as on some desktops.
  std::optional<std::string> FailNext;  // The next window operation fails with this text.
  bool Stopped = false;                 // PostToMain fails while set.
  std::optional<std::thread::id> MainThread;  // Set: only this thread is the main thread.

  // Recorded. Tasks may emit while the test serves the main thread, so the
  // test reads Events once they have ended.
  std::vector<EmittedEvent> Events;  // Appended under events_mutex_.
  // The stacking order of the windows, bottom first: a created or shown window
  // goes on top, as does a raised (and so kept above) or focused one;
  // FocusedWindow names the window with the keyboard focus (none at first).
  std::vector<std::string> Stacking;
  std::optional<std::string> FocusedWindow;
  std::optional<int> ExitCode;

 private:
  sh::ShellResult<FakeWindow*> Find(std::string_view label);
  void PutOnTop(std::string_view label);
  std::mutex events_mutex_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;  // Guarded by posted_mutex_.
};

}  // namespace Platform::FakeShell
