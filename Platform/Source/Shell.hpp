#pragma once
// Shell: the desktop window shell the program sees: windows by label, the page
// command channel, events to windows, custom URI schemes and the window event loop.
// The GTK/WebKitGTK backend is GtkShell; FakeShell stands in for unit tests.
// Thread: window operations may be called from any thread; off the main thread
// they are posted to it as closures and their result comes back over a one-shot reply.

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Shell {

// The shell's own failure: a sentence, shown to people as it stands.
struct ShellError {
  std::string Text;
  friend bool operator==(const ShellError&, const ShellError&) = default;
};

template <class T>
using ShellResult = Logic::Expected<T, ShellError>;

inline Logic::Unexpected<ShellError> ShellFail(std::string text) {
  return Logic::Unexpected<ShellError>(ShellError{std::move(text)});
}

// Physical pixels, desktop coordinates.
struct Position {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  uint32_t Width = 0;
  uint32_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One monitor in physical pixels; ScaleFactor is physical pixels per logical pixel.
struct Monitor {
  std::optional<std::string> Name;
  Size FullSize;
  Position Origin;
  Position WorkOrigin;
  Size WorkSize;
  double ScaleFactor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// How a window is created. Sizes are logical pixels.
struct WindowSettings {
  std::string Label;
  std::string Url;  // Absolute, or a path of the embedded pages ("index.html?role=spots").
  std::string Title;
  double Width = 800;
  double Height = 600;
  bool Resizable = true;
  bool Minimizable = true;
  bool Maximizable = true;
  bool Closable = true;
  bool Visible = true;
  bool Decorations = true;
  bool Shadow = true;
  bool Transparent = false;
  bool AlwaysOnTop = false;
  bool Focusable = true;
  bool SkipTaskbar = false;
  bool ZoomHotkeys = false;
  // The label of the window this one belongs to (kept above it, closed with
  // it); empty for none. The parent must exist when the window is created.
  std::string Parent;
};

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
  std::string Label;
  WindowEventKind Kind = WindowEventKind::Moved;
  Position NewPosition;  // Moved only.
  Size NewSize;          // Resized only.
};

// What the window-event hook decides for a close request (ignored for other kinds).
enum class CloseAction { Allow, Prevent };

// The one reply of a page command. Move-only; Resolve or Reject at most once, from
// any thread. Dropped unsent, it rejects with {"Code":"ReplyLost",...} so a page
// never waits forever.
class CommandReply {
 public:
  using Deliver = std::function<void(bool ok, std::string json)>;
  CommandReply() = default;
  explicit CommandReply(Deliver deliver) : deliver_(std::move(deliver)) {}
  CommandReply(CommandReply&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  ~CommandReply();

  // `json` is the reply value as JSON text ("null" for none).
  void Resolve(std::string json) { Send(true, std::move(json)); }
  // `json` is the rejection value as JSON text, usually a {Code, Message} object.
  void Reject(std::string json) { Send(false, std::move(json)); }
  bool Sent() const { return !deliver_; }

 private:
  void Send(bool ok, std::string json);
  Deliver deliver_;
};

// One command a page invoked. The label comes from the web view that sent it,
// never from the arguments.
struct CommandCall {
  std::string Label;
  std::string Name;
  std::string ArgumentsJson;  // Always a JSON object text.
  CommandReply Reply;
};

// The command table: returns false when it does not know the name; the shell then
// rejects the call as an unknown command. Runs on the main thread.
using CommandHandler = std::function<bool(CommandCall&&)>;

struct SchemeRequest {
  std::string Scheme;
  std::string Uri;
  std::string Path;   // The URI's path, without query.
  std::string Label;  // The window whose page asked; empty when unknown.
};

struct SchemeResponse {
  uint16_t Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;  // In order; must include Content-Type.
  std::string Body;
  // Bytes that live as long as the program (a file built into it), served
  // in place of Body without a copy; Body is then empty.
  std::string_view StaticBody;

  std::string_view BodyBytes() const { return StaticBody.empty() ? std::string_view(Body) : StaticBody; }
};

// The one answer to a scheme request. Move-only; any thread. Dropped unsent it
// answers 500 with an empty body.
class SchemeResponder {
 public:
  using Deliver = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Deliver deliver) : deliver_(std::move(deliver)) {}
  SchemeResponder(SchemeResponder&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  SchemeResponder& operator=(SchemeResponder&& other) noexcept;
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  ~SchemeResponder();
  void Respond(SchemeResponse response);

 private:
  Deliver deliver_;
};

// A custom-scheme handler: returns at once; the responder answers later. Main thread.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

using WindowEventHandler = std::function<CloseAction(const WindowEvent&)>;

// The window operations of the shell, addressed by window label. An unknown label
// fails with "Window not found: <label>.".
class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `task` on the main thread later. Fails once the event loop has stopped.
  virtual ShellResult<void> PostToMain(std::function<void()> task) = 0;
  virtual bool OnMainThread() const = 0;

  virtual ShellResult<void> CreateWindow(const WindowSettings& settings) = 0;
  virtual bool HasWindow(std::string_view label) = 0;
  virtual ShellResult<void> Show(std::string_view label) = 0;
  virtual ShellResult<void> Hide(std::string_view label) = 0;
  virtual ShellResult<void> Destroy(std::string_view label) = 0;
  // A close request, as if the user closed the window: the window-event hook
  // decides (CloseRequested), and an allowed close destroys the window.
  virtual ShellResult<void> RequestClose(std::string_view label) = 0;
  virtual ShellResult<void> Minimize(std::string_view label) = 0;
  virtual ShellResult<void> Focus(std::string_view label) = 0;
  virtual ShellResult<void> SetSize(std::string_view label, Size size) = 0;  // Inner size, physical.
  virtual ShellResult<void> SetPosition(std::string_view label, Position position) = 0;
  virtual ShellResult<void> SetZoom(std::string_view label, double zoom) = 0;
  virtual ShellResult<void> SetAlwaysOnTop(std::string_view label, bool on_top) = 0;
  virtual ShellResult<void> SetFocusable(std::string_view label, bool focusable) = 0;
  virtual ShellResult<void> SetIgnoreCursorEvents(std::string_view label, bool ignore) = 0;
  virtual ShellResult<void> StartDrag(std::string_view label) = 0;
  // Puts the window on top of the always-on-top band without activating it:
  // the keyboard focus stays where it is.
  virtual ShellResult<void> Raise(std::string_view label) = 0;
  virtual ShellResult<void> Navigate(std::string_view label, std::string_view url) = 0;

  virtual ShellResult<std::string> Url(std::string_view label) = 0;
  virtual ShellResult<Position> OuterPosition(std::string_view label) = 0;
  virtual ShellResult<Size> OuterSize(std::string_view label) = 0;
  virtual ShellResult<bool> IsMinimized(std::string_view label) = 0;
  virtual ShellResult<bool> IsVisible(std::string_view label) = 0;
  virtual ShellResult<std::optional<Monitor>> CurrentMonitor(std::string_view label) = 0;
  virtual ShellResult<std::optional<Monitor>> PrimaryMonitor() = 0;
  virtual ShellResult<std::vector<Monitor>> AvailableMonitors() = 0;

  // Sends `event` with its JSON payload to the page of one window, or of every
  // window; only pages that subscribed to the event receive it.
  virtual ShellResult<void> Emit(std::string_view label, std::string_view event,
                                 std::string payload_json) = 0;
  virtual ShellResult<void> EmitAll(std::string_view event, std::string payload_json) = 0;

  // Ends the event loop; Run() then returns `exit_code`.
  virtual void RequestExit(int exit_code) = 0;
};

// The text of an unknown-label failure, shared by the backends.
std::string WindowNotFoundText(std::string_view label);

}  // namespace Platform::Shell
