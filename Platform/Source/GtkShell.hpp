#pragma once
// GtkShell: the Shell on GTK 3 and WebKitGTK 4.1 (X11). Every window holds one web
// view with its own user content manager, so a command's caller is known from the
// view that sent it. Pages come from the embedded files through the page scheme.
// Thread: constructed on the thread that then calls Run() (the main thread); every
// Shell operation may be called from any thread (see Shell.hpp).

#include "Platform/Source/EmbeddedFiles.hpp"
#include "Platform/Source/Shell.hpp"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform::GtkShell {

namespace sh = ::Platform::Shell;

// The script engine's options for the web processes this process starts: they
// read them from the environment they inherit. Sets only what the environment
// does not already set. Process entry, before any thread (the environment is
// not meant to change under running threads).
void TuneWebProcesses();

struct GtkShellConfig {
  // The scheme of the embedded pages: "<PageScheme>://localhost/index.html".
  std::string PageScheme = "dravel";
  std::span<const EmbeddedFiles::EmbeddedFile> Pages;
  std::string ContentSecurityPolicy;
  // Further custom schemes ("venk-ui", "venk-icon") and their handlers.
  std::map<std::string, sh::SchemeHandler> Schemes;
  sh::CommandHandler Commands;
  sh::WindowEventHandler WindowEvents;
  // Labels whose pages may subscribe to events; any other page is refused.
  std::vector<std::string> EventLabels;
  // Scripts every page runs at document start, after the host object and
  // before its own scripts (a test's clock, say). The program sets none.
  std::vector<std::string> StartScripts;
  // The program's: the pages of windows made while the first window is still
  // hidden load once it is first shown (or gone), so the web process the
  // windows share starts the first page alone.
  bool HoldPagesUntilFirstShown = false;
};

class GtkShellImpl;

class GtkShell final : public sh::Shell {
 public:
  // Initialises GTK on the calling thread. Fails without a display.
  static sh::ShellResult<std::unique_ptr<GtkShell>> Create(GtkShellConfig config);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the event loop until RequestExit(); returns its exit code. Main thread.
  int Run();

  // Runs `script` in the page of `label` and returns its result as JSON text
  // ("null" for none). For tests and diagnostics; any thread but the main thread
  // when the result is awaited.
  sh::ShellResult<std::string> EvaluateScript(std::string_view label,
                                                             std::string_view script);
  // Whether the window's widget is mapped, its decorations flag, whether it uses an
  // RGBA visual, and the web view's background alpha. For tests.
  struct WindowFacts {
    bool Mapped = false;
    bool Decorated = true;
    bool RgbaVisual = false;
    double BackgroundAlpha = 1.0;
    double Zoom = 1.0;
    bool KeepAbove = false;
    bool AcceptFocus = true;
  };
  sh::ShellResult<WindowFacts> Facts(std::string_view label);

  using ShellResultVoid = sh::ShellResult<void>;
  ShellResultVoid PostToMain(std::function<void()> task) override;
  bool OnMainThread() const override;
  ShellResultVoid CreateWindow(const sh::WindowSettings& settings) override;
  bool HasWindow(std::string_view label) override;
  ShellResultVoid Show(std::string_view label) override;
  ShellResultVoid Hide(std::string_view label) override;
  ShellResultVoid Destroy(std::string_view label) override;
  ShellResultVoid RequestClose(std::string_view label) override;
  ShellResultVoid Minimize(std::string_view label) override;
  ShellResultVoid Focus(std::string_view label) override;
  ShellResultVoid SetSize(std::string_view label, sh::Size size) override;
  ShellResultVoid SetPosition(std::string_view label, sh::Position position) override;
  ShellResultVoid SetZoom(std::string_view label, double zoom) override;
  ShellResultVoid SetAlwaysOnTop(std::string_view label, bool on_top) override;
  ShellResultVoid SetFocusable(std::string_view label, bool focusable) override;
  ShellResultVoid SetIgnoreCursorEvents(std::string_view label, bool ignore) override;
  ShellResultVoid StartDrag(std::string_view label) override;
  ShellResultVoid Raise(std::string_view label) override;
  ShellResultVoid Navigate(std::string_view label, std::string_view url) override;
  sh::ShellResult<std::string> Url(std::string_view label) override;
  sh::ShellResult<sh::Position> OuterPosition(std::string_view label) override;
  sh::ShellResult<sh::Size> OuterSize(std::string_view label) override;
  sh::ShellResult<bool> IsMinimized(std::string_view label) override;
  sh::ShellResult<bool> IsVisible(std::string_view label) override;
  sh::ShellResult<std::optional<sh::Monitor>> CurrentMonitor(
      std::string_view label) override;
  sh::ShellResult<std::optional<sh::Monitor>> PrimaryMonitor() override;
  sh::ShellResult<std::vector<sh::Monitor>> AvailableMonitors() override;
  ShellResultVoid Emit(std::string_view label, std::string_view event, std::string payload_json) override;
  ShellResultVoid EmitAll(std::string_view event, std::string payload_json) override;
  void RequestExit(int exit_code) override;

 private:
  explicit GtkShell(std::unique_ptr<GtkShellImpl> impl);
  std::unique_ptr<GtkShellImpl> impl_;
};

}  // namespace Platform::GtkShell
