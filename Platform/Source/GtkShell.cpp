// GtkShell: windows, web views, the command channel, events and URI schemes on
// GTK 3 and WebKitGTK 4.1.

#include "Platform/Source/GtkShell.hpp"

#include "Platform/Source/ErrorCodes.hpp"
#include "Platform/Source/GObjectRef.hpp"
#include "Platform/Source/HostScript.hpp"
#include "Platform/Source/MainThreadCall.hpp"
#include "Platform/Source/PageServing.hpp"
#include "Platform/Source/ThreadChecker.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace Platform::GtkShell {

namespace {

using GObjects::GObjectRef;

// Used twice in CreateWindow, to register the handler and as the detail of the signal it raises;
// the two must agree or messages never reach OnScriptMessage. WebKit shows the handler to the page
// under this name.
constexpr std::string_view kMessageHandler = "dravel";
// HandleMessage answers these two commands itself; other names that start with "plugin:" are
// refused there.
constexpr std::string_view kListenCommand = "plugin:event|listen";
constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";

// Only the message is encoded as a JSON string. The code is pasted between quotes as it is, so it
// must hold nothing that JSON would need escaped.
std::string ErrorJson(std::string_view code, std::string_view message) {
  return "{\"Code\":\"" + std::string(code) + "\",\"Message\":" +
         HostScript::JsonStringLiteral(message) + "}";
}

// An event name the host may emit: letters, digits, "-", "_", ":" and "/".
bool IsValidEventName(std::string_view name) {
  // The length is 1 to 128 bytes. The same rule serves the page's subscriptions and the host's
  // Emit and EmitAll, so a name that can be emitted can also be listened to.
  if (name.empty() || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == ':' || c == '/';
  });
}

}  // namespace

// One window: its widgets, its content manager and its page's subscriptions.
// Thread: main.
struct WindowRecord {
  // The record is the user data of its window's signals, and the handlers find their way to the
  // shell through this pointer. Not owning.
  GtkShellImpl* Owner = nullptr;
  std::string Label;
  GtkWidget* Window = nullptr;  // Owned by GTK; destroyed through Destroy().
  WebKitWebView* View = nullptr;
  GObjectRef<WebKitUserContentManager> Content;
  std::set<std::string> Subscriptions;
  // In physical pixels. OnConfigure compares against it to tell a move from a mere resize; it
  // means nothing until HasPosition is true.
  sh::Position LastPosition;
  bool HasPosition = false;
  // Copied from GTK's window-state events, the only writer; IsMinimized reads it.
  bool Iconified = false;
  bool Transparent = false;
  bool Fixed = false;  // The user may not resize it; only the program does.
  // The page's address while its load waits for the first window's showing.
  std::optional<std::string> HeldUrl;
};

class GtkShellImpl;

// The way back to the shell for a reply or response that may finish after
// the shell has gone (a command task ending at the services' close, say):
// replies hold this, never the shell, and the shell's end clears it.
struct ReplyRoute {
  std::mutex Mutex;
  GtkShellImpl* Shell = nullptr;  // Guarded by Mutex; null once the shell is gone.
};

class GtkShellImpl {
 public:
  // The route points at this object from its construction on, so the shell must stay at one
  // address.
  explicit GtkShellImpl(GtkShellConfig config) : config_(std::move(config)) { reply_route_->Shell = this; }
  ~GtkShellImpl() { CloseReplyRoute(); }
  // Taking the mutex waits out a FinishOnMain that is just posting. Called by the end of GtkShell
  // and again by this class's destructor; the second call only sets null once more.
  void CloseReplyRoute() {
    std::lock_guard lock(reply_route_->Mutex);
    reply_route_->Shell = nullptr;
  }
  // Runs `finish` on the main thread: at once when called there, else posted.
  // Nothing runs once the shell has gone.
  static void FinishOnMain(const std::shared_ptr<ReplyRoute>& route, std::function<void()> finish) {
    {
      // Held across the check and the post, so the shell and its poster cannot go between the two.
      // It is released before `finish` runs on the main thread, so `finish` may itself lead back
      // to the route without a deadlock.
      std::lock_guard lock(route->Mutex);
      if (route->Shell == nullptr) return;
      if (std::this_thread::get_id() != route->Shell->main_thread_) {
        Logic::IgnoreError(route->Shell->poster_.Post(std::move(finish)),
                           "a reply or response whose loop has stopped is dropped with the page");
        return;
      }
    }
    // On the main thread, where the shell ends: it cannot go meanwhile.
    finish();
  }

  bool Initialise();
  int Run();

  GtkShellConfig config_;
  // The thread that constructs the shell counts as the main thread from then on.
  std::thread::id main_thread_ = std::this_thread::get_id();
  GObjectRef<WebKitWebContext> context_;
  // The window table, reached only through Windows(). Main thread (checked).
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  DRAVEL_THREAD_CHECKER(main_thread_checker_);
  MainThread::Poster poster_;
  // Shared, so an unanswered reply can outlive the shell and still find the null that tells it to
  // do nothing.
  std::shared_ptr<ReplyRoute> reply_route_ = std::make_shared<ReplyRoute>();
  int exit_code_ = 0;
  // Remembers an exit asked for before the loop runs, when there is no loop to quit; Run then
  // skips gtk_main.
  bool quitting_ = false;
  // With HoldPagesUntilFirstShown, the window made first (the main window)
  // until it is first shown or gone: the pages of windows made meanwhile
  // wait. Main thread.
  std::optional<std::string> first_window_;

  // Loads `uri` into the window, or, for a hidden window, holds it while the
  // first window is still starting.
  void LoadPage(WindowRecord& record, std::string uri, bool hidden) {
    // The first window is never held back by itself. With a hidden "main" made first and a hidden
    // "settings" next, "main" loads at once and "settings" keeps its address in HeldUrl; a visible
    // window loads at once in either case.
    if (hidden && first_window_ && *first_window_ != record.Label) {
      record.HeldUrl = std::move(uri);
      return;
    }
    // Forgets an address held earlier, which ReleaseHeldPages would otherwise load over this newer
    // page.
    record.HeldUrl.reset();
    webkit_web_view_load_uri(record.View, uri.c_str());
  }
  // The first window has been shown or has gone: the held pages load, in
  // the order of their windows' labels.
  void ReleaseHeldPages(std::string_view label) {
    // Called at each map and destroy of a window, but acts only once for the first window: later
    // calls find first_window_ empty.
    if (!first_window_ || *first_window_ != label) return;
    // Cleared before the loads, so that from here on LoadPage holds nothing back.
    first_window_.reset();
    for (auto& [other_label, record] : Windows()) {
      if (!record->HeldUrl) continue;
      const std::string uri = std::move(*record->HeldUrl);
      // A moved-from optional still counts as set, and Url would go on answering with the empty
      // rest.
      record->HeldUrl.reset();
      webkit_web_view_load_uri(record->View, uri.c_str());
    }
  }

  // The one way to the table, so that a use from another thread is caught by the checker instead
  // of racing with GTK's callbacks.
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>>& Windows() {
    DRAVEL_CHECK_THREAD(main_thread_checker_);
    return windows_;
  }

  // The pointer is good only until the window is destroyed; look it up again in each main-thread
  // task rather than keeping it. Null when no window has the label.
  WindowRecord* Find(std::string_view label) {
    auto it = Windows().find(label);
    return it == Windows().end() ? nullptr : it->second.get();
  }
  // A linear search, as the table is keyed by label. Null for a view that is in no record, which
  // HandleSchemeRequest turns into an empty label.
  WindowRecord* FindByView(WebKitWebView* view) {
    for (auto& [label, record] : Windows()) {
      if (record->View == view) return record.get();
    }
    return nullptr;
  }

  sh::ShellResult<void> CreateWindow(const sh::WindowSettings& settings);
  std::string ResolveUrl(std::string_view url) const;
  void DeliverEvent(WindowRecord& record, std::string_view event, const std::string& payload);
  void HandleMessage(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* reply);
  void HandleSchemeRequest(WebKitURISchemeRequest* request);
  // Without a handler a close is allowed. Only OnDelete looks at the answer; for the other kinds
  // of event it is ignored.
  sh::CloseAction RaiseEvent(const sh::WindowEvent& event) {
    if (!config_.WindowEvents) return sh::CloseAction::Allow;
    return config_.WindowEvents(event);
  }
};

namespace {

// At least 1, since SetSize and SetPosition divide by it.
int ScaleOf(const WindowRecord& record) {
  const int scale = gtk_widget_get_scale_factor(record.Window);
  return scale < 1 ? 1 : scale;
}

// Holds a window the user may not resize at exactly this size (logical
// pixels): the page asks for it, and the window manager may offer no other.
void HoldSize(WindowRecord& record, int width, int height) {
  gtk_widget_set_size_request(GTK_WIDGET(record.View), width, height);
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(record.Window), nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// GDK measures in logical pixels, while sh::Monitor carries physical ones, so sizes and origins
// alike are multiplied by the scale: a 1920x1080 monitor at x 1920 with scale 2 becomes 3840x2160
// at x 3840.
sh::Monitor DescribeMonitor(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  sh::Monitor result;
  // GDK may know no model; the name then keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor)) result.Name = model;
  result.FullSize = {static_cast<uint32_t>(geometry.width * scale),
                     static_cast<uint32_t>(geometry.height * scale)};
  result.Origin = {geometry.x * scale, geometry.y * scale};
  result.WorkOrigin = {work.x * scale, work.y * scale};
  result.WorkSize = {static_cast<uint32_t>(work.width * scale),
                     static_cast<uint32_t>(work.height * scale)};
  result.ScaleFactor = scale;
  return result;
}

// The reply to a page's message, kept until the command answers. Main thread.
struct PendingReply {
  // Its own reference, because the answer is a new script value that must be made in the page's
  // context, possibly long after the message itself is gone.
  GObjectRef<JSCContext> Context;
  WebKitScriptMessageReply* Reply = nullptr;
  // Gives back the reply's reference when no answer was ever sent; after FinishReply the pointer
  // is null and nothing is left to do.
  ~PendingReply() {
    if (Reply != nullptr) webkit_script_message_reply_unref(Reply);
  }
};

// May run once per pending reply, on the main thread: it gives up the reply object, and a second
// run would hand WebKit a null.
void FinishReply(PendingReply& pending, bool ok, const std::string& json) {
  // The first character tells the page how the command went and the rest is JSON: a successful
  // listen answers "1null", a failure "0" followed by the object from ErrorJson.
  const std::string text = (ok ? "1" : "0") + json;
  GObjectRef<JSCValue> value(jsc_value_new_string(pending.Context.get(), text.c_str()));
  webkit_script_message_reply_return_value(pending.Reply, value.get());
  webkit_script_message_reply_unref(pending.Reply);
  pending.Reply = nullptr;
}

// Only ever clears `ok`, never sets it, so several reads can share one flag that the caller starts
// as true. A property that is missing or not a string yields an empty text.
std::string StringProperty(JSCValue* object, const char* name, bool& ok) {
  GObjectRef<JSCValue> property(jsc_value_object_get_property(object, name));
  if (!property || !jsc_value_is_string(property.get())) {
    ok = false;
    return {};
  }
  // The caller owns the text JavaScriptCore returns, hence the copy and the g_free.
  char* text = jsc_value_to_string(property.get());
  std::string result = text == nullptr ? std::string() : std::string(text);
  g_free(text);
  return result;
}

// TRUE tells WebKit that the message is handled and its reply will be given, perhaps later;
// HandleMessage takes its own reference to the reply for that.
gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->Owner->HandleMessage(*record, value, reply);
  return TRUE;
}

// Asks the handler before closing. It returns TRUE on both paths, so GTK's own destruction never
// runs and the window goes only through the call below. RequestClose calls this too, with a null
// event.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  const sh::CloseAction action = record->Owner->RaiseEvent(
      sh::WindowEvent{.Label = record->Label, .Kind = sh::WindowEventKind::CloseRequested});
  if (action == sh::CloseAction::Prevent) return TRUE;
  // Runs OnDestroy before it returns, which frees the record: nothing may touch `record` after
  // this line.
  gtk_widget_destroy(record->Window);
  return TRUE;
}

// However the first window comes to be shown, the pages held for it load.
void OnMap(GtkWidget*, gpointer data) {
  // GTK also maps a window again after a hide; those later calls find nothing held and do nothing.
  auto* record = static_cast<WindowRecord*>(data);
  record->Owner->ReleaseHeldPages(record->Label);
}

// The single place where a window destroyed during the shell's life leaves the table, whether by
// the user, by Destroy or by RequestClose.
void OnDestroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  GtkShellImpl* owner = record->Owner;
  const std::string label = record->Label;
  auto it = owner->Windows().find(label);
  // Acts only while the table still holds this very record; a different window under the same
  // label is left alone.
  if (it == owner->Windows().end() || it->second.get() != record) return;
  // Keeps the record alive until this handler returns, while its table entry goes first. A handler
  // of the Destroyed event thus finds the label free and may create a window with it again.
  std::unique_ptr<WindowRecord> keep = std::move(it->second);
  owner->Windows().erase(it);
  // When the first window goes without ever being shown, its map signal never comes, and the held
  // pages would wait for good.
  owner->ReleaseHeldPages(label);
  owner->RaiseEvent(sh::WindowEvent{.Label = label, .Kind = sh::WindowEventKind::Destroyed});
}

// GTK sends this for moves and resizes alike; only a changed position raises Moved. The event's
// logical coordinates become physical: x 100 at scale 2 is reported as 200. FALSE lets GTK go on
// handling the event.
gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  const sh::Position position{event->x * scale, event->y * scale};
  // HasPosition makes the first position count as a move, even when it equals LastPosition's
  // starting value.
  if (!record->HasPosition || !(record->LastPosition == position)) {
    record->HasPosition = true;
    record->LastPosition = position;
    record->Owner->RaiseEvent(sh::WindowEvent{
        .Label = record->Label, .Kind = sh::WindowEventKind::Moved, .NewPosition = position});
  }
  return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // new_window_state is the whole state after the change, so the flag is right even when the event
  // was about something else, such as maximising.
  record->Iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// FALSE here and in OnFocusOut lets GTK pass the focus on to its widgets; the event is only
// observed.
gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->Owner->RaiseEvent(sh::WindowEvent{.Label = record->Label, .Kind = sh::WindowEventKind::Focused});
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->Owner->RaiseEvent(sh::WindowEvent{.Label = record->Label, .Kind = sh::WindowEventKind::Unfocused});
  return FALSE;
}

// One callback for the page scheme and the added ones alike; `data` is the shell that Initialise
// registered.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkShellImpl*>(data)->HandleSchemeRequest(request);
}

// Finishes a WebKit scheme request; WebKit's request objects are main-thread only.
void FinishSchemeRequest(WebKitURISchemeRequest* request, const sh::SchemeResponse& response) {
  // The page's own files are read where they are built into the program: a
  // copy of each would only stay behind in the heap once WebKit is done.
  const std::string_view body = response.BodyBytes();
  // g_bytes_new copies the body, because `response` may be gone before WebKit has read it. The
  // static kind is read in place, so StaticBody must refer to bytes that last as long as the
  // program.
  GBytes* bytes = response.StaticBody.empty() ? g_bytes_new(body.data(), body.size())
                                              : g_bytes_new_static(body.data(), body.size());
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes by now.
  g_bytes_unref(bytes);
  GObjectRef<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), response.Status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.Headers) {
    // WebKit takes the content type through a call of its own, apart from the header list. Header
    // names ignore case, so "content-type" counts as well; the header is also appended below like
    // the others.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

// Must be called before the first web view starts a web process, since the process inherits the
// environment as it is then. The last argument FALSE keeps a value already set outside, so either
// setting can be overridden for a trial.
void TuneWebProcesses() {
  // The page's WebAssembly parses and allocates in a few large functions;
  // the optimizing tier's compilations keep some 25 MiB of the web process
  // resident for good, and the baseline tier's code renders the pages as
  // fast. So WebAssembly stays in the baseline tier.
  g_setenv("JSC_useOMGJIT", "0", FALSE);
  // The engine starts a WebAssembly compiler thread for every processor but
  // one; each keeps its own heap cache and working memory resident, while
  // the pages' one small module compiles as fast on one.
  g_setenv("JSC_numberOfWasmCompilerThreads", "1", FALSE);
}

// Must succeed before windows are made, as CreateWindow uses the web context set up here. Without
// a display it returns false before the poster or WebKit has been started.
bool GtkShellImpl::Initialise() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  poster_.Start();
  context_ = GObjectRef<WebKitWebContext>(webkit_web_context_new());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // The page's own scheme and the added ones are registered alike; HandleSchemeRequest tells them
  // apart when a request arrives.
  std::vector<std::string> schemes{config_.PageScheme};
  for (const auto& [scheme, handler] : config_.Schemes) schemes.push_back(scheme);
  for (const std::string& scheme : schemes) {
    // WebKit treats unknown schemes as insecure, which keeps some web features from the pages, and
    // cross-origin requests to a custom scheme work only when it is marked for CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), OnSchemeRequest, this,
                                           nullptr);
  }
  return true;
}

// Blocks until RequestExit ends the loop, or returns directly when the exit was asked for earlier.
// The poster is stopped only after the loop, as tasks posted later would have nothing to run them.
int GtkShellImpl::Run() {
  if (!quitting_) gtk_main();
  poster_.Stop();
  return exit_code_;
}

// An address with "://" in it is kept as given. Otherwise leading slashes are dropped and the rest
// is put under the page scheme, so "/index.html" and "index.html" lead to the same page and an
// empty text to the root.
std::string GtkShellImpl::ResolveUrl(std::string_view url) const {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return config_.PageScheme + "://localhost/" + std::string(url);
}

// The label and parent are checked before any widget is made, so a refused call leaves nothing
// behind. Then come the scripts, the window, the view and the signals, and last the table entry,
// the page and the showing.
sh::ShellResult<void> GtkShellImpl::CreateWindow(const sh::WindowSettings& settings) {
  if (settings.Label.empty()) return sh::ShellFail("A window needs a label.");
  if (Find(settings.Label) != nullptr)
    return sh::ShellFail("A window with the label " + settings.Label + " already exists.");
  WindowRecord* parent = nullptr;
  if (!settings.Parent.empty()) {
    parent = Find(settings.Parent);
    if (parent == nullptr) return sh::ShellFail(sh::WindowNotFoundText(settings.Parent));
  }
  auto record = std::make_unique<WindowRecord>();
  record->Owner = this;
  record->Label = settings.Label;
  record->Transparent = settings.Transparent;
  record->Content = GObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new());
  // Added before the StartScripts, and like them run at document start, so the host object is
  // there before those scripts and the page's own. Only the top frame gets them; embedded frames
  // do not.
  WebKitUserScript* script = webkit_user_script_new(
      HostScript::HostObjectScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(record->Content.get(), script);
  // The content manager keeps its own reference to the script.
  webkit_user_script_unref(script);
  for (const std::string& source : config_.StartScripts) {
    WebKitUserScript* start = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(record->Content.get(), start);
    webkit_user_script_unref(start);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(
      record->Content.get(), std::string(kMessageHandler).c_str(), nullptr);
  // The part after "::" is the signal's detail: it limits the callback to messages sent to this
  // handler.
  const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
  g_signal_connect(record->Content.get(), signal.c_str(), G_CALLBACK(OnScriptMessage), record.get());

  record->Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(record->Window);
  gtk_window_set_title(window, settings.Title.c_str());
  gtk_window_set_decorated(window, settings.Decorations);
  // GTK gives a window it may not resize its child's natural size, which for
  // a web view is the page's last layout: such a window could grow but never
  // shrink again. So GTK may resize every window, and one the user may not
  // resize has its size held by its hints (minimum and maximum alike).
  record->Fixed = !settings.Resizable;
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_keep_above(window, settings.AlwaysOnTop);
  gtk_window_set_accept_focus(window, settings.Focusable);
  gtk_window_set_skip_taskbar_hint(window, settings.SkipTaskbar);
  gtk_window_set_deletable(window, settings.Closable);
  if (parent != nullptr) gtk_window_set_transient_for(window, GTK_WINDOW(parent->Window));
  // Rounded to whole logical pixels and never below 1: a width of 799.6 becomes 800 and 0.2
  // becomes 1.
  const int width = std::max(1, static_cast<int>(std::lround(settings.Width)));
  const int height = std::max(1, static_cast<int>(std::lround(settings.Height)));
  gtk_window_set_default_size(window, width, height);
  // Transparency takes three steps: a visual with an alpha channel, chosen before the window is
  // realized, no background painted by GTK, and the clear view background further down. On a
  // screen without such a visual the window keeps its default one.
  if (settings.Transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(record->Window));
    if (visual != nullptr) gtk_widget_set_visual(record->Window, visual);
    gtk_widget_set_app_paintable(record->Window, TRUE);
  }

  // Every window shows one of the program's own pages, so all of them share
  // one web process: a process of its own would cost each window a whole
  // WebKit start (loading, the script engine, the fonts) and its memory.
  WebKitWebView* related = nullptr;
  // Which view is taken does not matter, as a related view shares its web process; the first in
  // label order serves. Only a window made while the table is empty takes the other branch and
  // uses context_.
  for (const auto& [other_label, other] : Windows()) {
    if (other->View != nullptr) {
      related = other->View;
      break;
    }
  }
  // A related view brings its web context; WebKit refuses both at once.
  record->View = related != nullptr
                     ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", record->Content.get(), nullptr))
                     : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                    "user-content-manager", record->Content.get(), nullptr));
  WebKitSettings* view_settings = webkit_web_view_get_settings(record->View);
  webkit_settings_set_enable_javascript(view_settings, TRUE);
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  if (settings.Transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(record->View, &clear);
  }
  // Before the first showing, so that a fixed window never appears at another size.
  if (record->Fixed) HoldSize(*record, width, height);
  gtk_container_add(GTK_CONTAINER(record->Window), GTK_WIDGET(record->View));
  gtk_widget_show(GTK_WIDGET(record->View));

  // The signals get the address of the heap object, which stays the same when the unique_ptr moves
  // into the table below.
  WindowRecord* raw = record.get();
  g_signal_connect(raw->Window, "delete-event", G_CALLBACK(OnDelete), raw);
  g_signal_connect(raw->Window, "destroy", G_CALLBACK(OnDestroy), raw);
  g_signal_connect(raw->Window, "map", G_CALLBACK(OnMap), raw);
  g_signal_connect(raw->Window, "configure-event", G_CALLBACK(OnConfigure), raw);
  g_signal_connect(raw->Window, "window-state-event", G_CALLBACK(OnWindowState), raw);
  g_signal_connect(raw->Window, "focus-in-event", G_CALLBACK(OnFocusIn), raw);
  g_signal_connect(raw->Window, "focus-out-event", G_CALLBACK(OnFocusOut), raw);
  // Has to be asked before the new record enters the table, while Windows() can still be empty. A
  // first window made visible starts no holding at all, as there is no later showing to wait for.
  if (config_.HoldPagesUntilFirstShown && Windows().empty() && !settings.Visible) first_window_ = settings.Label;
  // In the table before the page loads and the window shows, because the callbacks these set off,
  // such as OnMap and HandleSchemeRequest, look windows up there.
  Windows().emplace(settings.Label, std::move(record));

  // A visible window counts as not hidden here, so its page loads at once although gtk_widget_show
  // follows only on the next line.
  LoadPage(*raw, ResolveUrl(settings.Url), !settings.Visible);
  if (settings.Visible) gtk_widget_show(raw->Window);
  return {};
}

void GtkShellImpl::DeliverEvent(WindowRecord& record, std::string_view event,
                                const std::string& payload) {
  // An event the page has not subscribed to is dropped, not kept for a later listen.
  if (!record.Subscriptions.contains(std::string(event))) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // Name and payload travel as function arguments, not as part of the script text, so no quote or
  // line break in them can change the script.
  g_variant_dict_insert(&arguments, "name", "s", std::string(event).c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
  const std::string body = HostScript::DeliverFunctionBody();
  // Nobody waits for the outcome: without a callback, an error in the page's listener goes
  // unnoticed here. g_variant_dict_end also empties the dictionary, so it needs no clean-up.
  webkit_web_view_call_async_javascript_function(
      record.View, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Each path ends in an answer to the page: malformed messages, subscriptions and plugin names are
// answered here on the spot, the rest through a CommandReply that the command table may keep and
// use later.
void GtkShellImpl::HandleMessage(WindowRecord& record, JSCValue* value,
                                 WebKitScriptMessageReply* reply) {
  // Shared, because the reply's callback and the task it may post to the main thread both hold it.
  auto pending = std::make_shared<PendingReply>();
  // jsc_value_get_context only lends its result, hence the added reference; the reply is
  // referenced for the same reason, as both must outlast this signal.
  pending->Context = GObjectRef<JSCContext>(jsc_value_get_context(value), GObjects::AddRef);
  pending->Reply = webkit_script_message_reply_ref(reply);
  bool ok = jsc_value_is_object(value);
  const std::string name = ok ? StringProperty(value, "cmd", ok) : std::string();
  const std::string arguments = ok ? StringProperty(value, "args", ok) : std::string();
  if (!ok) {
    FinishReply(*pending, false, ErrorJson(ErrorCodes::kInvalidCommand, "The command message is malformed."));
    return;
  }
  if (name == kListenCommand || name == kUnlistenCommand) {
    // Only windows whose labels are listed in EventLabels may subscribe; for others the set stays
    // empty and DeliverEvent sends them nothing.
    const bool allowed = std::find(config_.EventLabels.begin(), config_.EventLabels.end(),
                                   record.Label) != config_.EventLabels.end();
    bool has_event = true;
    // has_event need not be looked at: a missing or non-string event arrives as an empty name,
    // which IsValidEventName refuses.
    const std::string event = StringProperty(value, "event", has_event);
    if (!allowed) {
      FinishReply(*pending, false,
                  ErrorJson(ErrorCodes::kCommandRejected, name + " not allowed on window " + record.Label + "."));
      return;
    }
    if (!IsValidEventName(event)) {
      FinishReply(*pending, false, ErrorJson(ErrorCodes::kInvalidCommand, "The event name is invalid."));
      return;
    }
    // A set, so listening twice to a name keeps one entry, and removing a name that is not there
    // does no harm.
    if (name == kListenCommand) record.Subscriptions.insert(event);
    else record.Subscriptions.erase(event);
    FinishReply(*pending, true, "null");
    return;
  }
  // Stops the remaining plugin names here, so the command table is never asked for them.
  if (name.starts_with("plugin:")) {
    FinishReply(*pending, false, ErrorJson(ErrorCodes::kCommandRejected, name + " not allowed."));
    return;
  }
  // Holds the route and not `this`, since a command may answer from another thread or after the
  // shell's end; FinishOnMain sorts out both.
  sh::CommandReply command_reply([route = reply_route_, pending](bool reply_ok, std::string json) {
    FinishOnMain(
        route, [pending, reply_ok, json = std::move(json)]() { FinishReply(*pending, reply_ok, json); });
  });
  sh::CommandCall call{.Label = record.Label, .Name = name, .ArgumentsJson = arguments,
                       .Reply = std::move(command_reply)};
  if (!config_.Commands || !config_.Commands(std::move(call))) {
    // The table did not take the call, so `call` still holds the reply.
    call.Reply.Reject(ErrorJson(ErrorCodes::kUnknownCommand, "Command " + name + " not found."));
  }
}

void GtkShellImpl::HandleSchemeRequest(WebKitURISchemeRequest* request) {
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // May be null when the view is no longer in the table; the handler then gets an empty label.
  WindowRecord* record = FindByView(webkit_uri_scheme_request_get_web_view(request));
  // Compared first, so an entry in Schemes under the page's own scheme would never be asked. Pages
  // are served directly, without the handler table.
  if (scheme == config_.PageScheme) {
    FinishSchemeRequest(request, PageServing::ServePage(config_.Pages, config_.ContentSecurityPolicy,
                                                        path == nullptr ? "" : path));
    return;
  }
  auto handler = config_.Schemes.find(scheme);
  if (handler == config_.Schemes.end()) {
    FinishSchemeRequest(request, sh::SchemeResponse{.Status = 404, .Headers = {{"Content-Type", "text/plain"}}});
    return;
  }
  // The request must outlive this callback, as the handler may respond later. The last holder to
  // go drops the reference, whether or not an answer was given.
  auto held = std::shared_ptr<WebKitURISchemeRequest>(
      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  sh::SchemeResponder responder([route = reply_route_, held](sh::SchemeResponse response) {
    FinishOnMain(
        route, [held, response = std::move(response)]() { FinishSchemeRequest(held.get(), response); });
  });
  // Copies of the texts, because WebKit's strings belong to the request and the handler may keep
  // its SchemeRequest longer.
  sh::SchemeRequest incoming{.Scheme = scheme,
                             .Uri = uri == nullptr ? "" : uri,
                             .Path = path == nullptr ? "" : path,
                             .Label = record == nullptr ? "" : record->Label};
  handler->second(std::move(incoming), std::move(responder));
}

// ---- GtkShell: every operation hops to the main thread first. ----

GtkShell::GtkShell(std::unique_ptr<GtkShellImpl> impl) : impl_(std::move(impl)) {}

// Belongs on the main thread, where the window table may be touched. The route is closed first, so
// that replies still under way find no shell.
GtkShell::~GtkShell() {
  impl_->CloseReplyRoute();
  for (auto& [label, record] : impl_->Windows()) {
    // With the handlers gone, destroying the window does not run OnDestroy, which would erase
    // entries from the table this loop walks over and raise Destroyed events during the shell's
    // end.
    g_signal_handlers_disconnect_by_data(record->Window, record.get());
    gtk_widget_destroy(record->Window);
  }
  impl_->Windows().clear();
}

// Call it on the thread that will also call Run: GTK is initialised here, and the shell records
// the calling thread as its main thread.
sh::ShellResult<std::unique_ptr<GtkShell>> GtkShell::Create(GtkShellConfig config) {
  auto impl = std::make_unique<GtkShellImpl>(std::move(config));
  if (!impl->Initialise()) return sh::ShellFail("No display is available for the windows.");
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

int GtkShell::Run() { return impl_->Run(); }

// Queues the task and returns without waiting for it; fails when the poster no longer takes tasks.
sh::ShellResult<void> GtkShell::PostToMain(std::function<void()> task) {
  return impl_->poster_.Post(std::move(task));
}

bool GtkShell::OnMainThread() const { return std::this_thread::get_id() == impl_->main_thread_; }

template <class T, class F>
static sh::ShellResult<T> OnMain(GtkShellImpl& impl, F&& body) {
  return MainThread::Call<T>(impl.poster_, impl.main_thread_, std::forward<F>(body));
}

// Runs `body` (WindowRecord*) on the main thread with the label's window; the
// caller waits for it, so `body` may capture by reference.
template <class T, class F>
static sh::ShellResult<T> WithWindow(GtkShellImpl& impl, std::string_view label, F&& body) {
  // The lookup happens in the same main-thread task as `body`, so the window cannot be destroyed
  // between the two.
  return OnMain<T>(impl, [&impl, &body, label = std::string(label)]() -> sh::ShellResult<T> {
    WindowRecord* record = impl.Find(label);
    if (record == nullptr) return sh::ShellFail(sh::WindowNotFoundText(label));
    return body(record);
  });
}

sh::ShellResult<void> GtkShell::CreateWindow(const sh::WindowSettings& settings) {
  return OnMain<void>(*impl_, [this, settings]() { return impl_->CreateWindow(settings); });
}

// A failed hop to the main thread also answers false, so false does not prove that the label is
// free.
bool GtkShell::HasWindow(std::string_view label) {
  auto found = OnMain<bool>(*impl_, [this, label = std::string(label)]() -> sh::ShellResult<bool> {
    return impl_->Find(label) != nullptr;
  });
  return found && *found;
}

sh::ShellResult<void> GtkShell::Show(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // Showing maps the window, and OnMap then loads the pages held for the first window.
    gtk_widget_show(record->Window);
    return {};
  });
}

sh::ShellResult<void> GtkShell::Hide(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    gtk_widget_hide(record->Window);
    return {};
  });
}

sh::ShellResult<void> GtkShell::Destroy(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // Closes without asking: no CloseRequested is raised, but OnDestroy still reports Destroyed.
    // The record is freed during this call.
    gtk_widget_destroy(record->Window);
    return {};
  });
}

sh::ShellResult<void> GtkShell::RequestClose(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // The same path as the window's close button, so the handler may prevent it. The call succeeds
    // either way; use HasWindow to learn whether the window has gone.
    OnDelete(record->Window, nullptr, record);
    return {};
  });
}

sh::ShellResult<void> GtkShell::Minimize(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // Only a request to the window manager; IsMinimized changes once its state event has arrived.
    gtk_window_iconify(GTK_WINDOW(record->Window));
    return {};
  });
}

sh::ShellResult<void> GtkShell::Focus(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    gtk_window_present(GTK_WINDOW(record->Window));
    // Activating the window is not enough for typing: the view must hold the focus inside it for
    // keys to reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(record->View));
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetSize(std::string_view label, sh::Size size) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    const int scale = ScaleOf(*record);
    // Takes physical pixels and gives GTK logical ones, rounding down but never below 1: at scale
    // 2 a width of 801 becomes 400 and a width of 1 stays 1.
    const int width = std::max<int>(1, static_cast<int>(size.Width / scale));
    const int height = std::max<int>(1, static_cast<int>(size.Height / scale));
    // Before the resize: the old hints still name the old size as minimum and maximum, and would
    // hold the window there.
    if (record->Fixed) HoldSize(*record, width, height);
    gtk_window_set_default_size(GTK_WINDOW(record->Window), width, height);
    gtk_window_resize(GTK_WINDOW(record->Window), width, height);
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetPosition(std::string_view label, sh::Position position) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    const int scale = ScaleOf(*record);
    // Physical to logical, cut to whole pixels: at scale 2 an x of 201 moves the window to 100,
    // which OuterPosition reads back as 200.
    gtk_window_move(GTK_WINDOW(record->Window), position.X / scale, position.Y / scale);
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetZoom(std::string_view label, double zoom) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // Written as !(zoom > 0) so that NaN, for which each comparison is false, is refused along
    // with zero and negatives; infinity needs the second test.
    if (!(zoom > 0) || !std::isfinite(zoom)) return sh::ShellFail("The zoom factor must be positive.");
    webkit_web_view_set_zoom_level(record->View, zoom);
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetAlwaysOnTop(std::string_view label, bool on_top) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    gtk_window_set_keep_above(GTK_WINDOW(record->Window), on_top);
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetFocusable(std::string_view label, bool focusable) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    gtk_window_set_accept_focus(GTK_WINDOW(record->Window), focusable);
    // Accepting focus and taking it on showing are separate hints; both are set so that an
    // unfocusable window does not grab the focus when it appears either.
    gtk_window_set_focus_on_map(GTK_WINDOW(record->Window), focusable);
    return {};
  });
}

sh::ShellResult<void> GtkShell::SetIgnoreCursorEvents(std::string_view label, bool ignore) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    if (ignore) {
      // An empty input region lets clicks pass through to whatever lies below, while the window is
      // still drawn. GTK keeps its own copy, so the region can be freed at once; a null region
      // makes the whole window react again.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(record->Window, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(record->Window, nullptr);
    }
    return {};
  });
}

sh::ShellResult<void> GtkShell::StartDrag(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(record->Window));
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr) return sh::ShellFail("No pointer is available to drag the window.");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The page asks after its press; when the button is already up (a click)
    // there is nothing to drag, and a window manager would start a move that
    // lasts until the next click.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &buttons);
    // Not an error: a plain click simply moves nothing.
    if ((buttons & GDK_BUTTON1_MASK) == 0) return {};
    // The 1 is the left button, the one just tested; x and y are the pointer's place on the root
    // window, as GTK expects here.
    gtk_window_begin_move_drag(GTK_WINDOW(record->Window), 1, x, y, gtk_get_current_event_time());
    return {};
  });
}

sh::ShellResult<void> GtkShell::Raise(std::string_view label) {
  return WithWindow<void>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<void> {
    // Restacking only: gtk_window_present would ask the window manager to
    // activate the window and take the focus from the game.
    gtk_window_set_keep_above(GTK_WINDOW(record->Window), TRUE);
    // A window that was never realized has no native window to restack; it then has only the
    // keep-above hint. That hint remains after the call, until SetAlwaysOnTop clears it.
    if (GdkWindow* native = gtk_widget_get_window(record->Window)) gdk_window_raise(native);
    return {};
  });
}

sh::ShellResult<void> GtkShell::Navigate(std::string_view label, std::string_view url) {
  return OnMain<void>(*impl_, [this, label = std::string(label), url = std::string(url)]() -> sh::ShellResult<void> {
    WindowRecord* record = impl_->Find(label);
    if (record == nullptr) return sh::ShellFail(sh::WindowNotFoundText(label));
    // Judges by whether the window is visible now, so a window still hidden while the first one
    // starts has its new address held in place of the earlier one.
    impl_->LoadPage(*record, impl_->ResolveUrl(url), !gtk_widget_get_visible(record->Window));
    return {};
  });
}

sh::ShellResult<std::string> GtkShell::Url(std::string_view label) {
  return WithWindow<std::string>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<std::string> {
    // A held page answers with the address it is going to load, so callers need not know about the
    // holding. Before any load WebKit has no address, and the result is empty.
    if (record->HeldUrl) return *record->HeldUrl;
    const char* uri = webkit_web_view_get_uri(record->View);
    return std::string(uri == nullptr ? "" : uri);
  });
}

sh::ShellResult<sh::Position> GtkShell::OuterPosition(std::string_view label) {
  return WithWindow<sh::Position>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<sh::Position> {
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(record->Window), &x, &y);
    const int scale = ScaleOf(*record);
    return sh::Position{x * scale, y * scale};
  });
}

sh::ShellResult<sh::Size> GtkShell::OuterSize(std::string_view label) {
  return WithWindow<sh::Size>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<sh::Size> {
    int width = 0;
    int height = 0;
    // GTK leaves out the frame that a window manager draws around the window. The logical size is
    // scaled up to physical pixels, so 400x300 at scale 2 gives 800x600.
    gtk_window_get_size(GTK_WINDOW(record->Window), &width, &height);
    const int scale = ScaleOf(*record);
    return sh::Size{static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale)};
  });
}

sh::ShellResult<bool> GtkShell::IsMinimized(std::string_view label) {
  // The state last reported by a window-state event, not a fresh question to the window manager.
  return WithWindow<bool>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<bool> { return record->Iconified; });
}

sh::ShellResult<bool> GtkShell::IsVisible(std::string_view label) {
  // Tells whether the window has been shown and not hidden since; a minimised window still counts
  // as visible.
  return WithWindow<bool>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<bool> { return static_cast<bool>(gtk_widget_get_visible(record->Window)); });
}

sh::ShellResult<std::optional<sh::Monitor>> GtkShell::CurrentMonitor(std::string_view label) {
  return WithWindow<std::optional<sh::Monitor>>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<std::optional<sh::Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(record->Window);
    GdkWindow* native = gtk_widget_get_window(record->Window);
    GdkMonitor* monitor = nullptr;
    // A window that was never realized has no native window to ask about, so the monitor is found
    // from the position GTK has noted for it. Both calls work in logical pixels, so nothing is
    // scaled.
    if (native != nullptr) {
      monitor = gdk_display_get_monitor_at_window(display, native);
    } else {
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(record->Window), &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    // No monitor found is a success with an empty value, apart from the error for an unknown
    // label.
    if (monitor == nullptr) return std::optional<sh::Monitor>();
    return std::optional<sh::Monitor>(DescribeMonitor(monitor));
  });
}

sh::ShellResult<std::optional<sh::Monitor>> GtkShell::PrimaryMonitor() {
  return OnMain<std::optional<sh::Monitor>>(*impl_, []() -> sh::ShellResult<std::optional<sh::Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return sh::ShellFail("No display is available.");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Without a primary output (a plain X server), the first monitor stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::optional<sh::Monitor>();
    return std::optional<sh::Monitor>(DescribeMonitor(monitor));
  });
}

sh::ShellResult<std::vector<sh::Monitor>> GtkShell::AvailableMonitors() {
  return OnMain<std::vector<sh::Monitor>>(*impl_, []() -> sh::ShellResult<std::vector<sh::Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return sh::ShellFail("No display is available.");
    std::vector<sh::Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) monitors.push_back(DescribeMonitor(gdk_display_get_monitor(display, i)));
    return monitors;
  });
}

sh::ShellResult<void> GtkShell::Emit(std::string_view label, std::string_view event,
                                     std::string payload_json) {
  // Checked on the calling thread, before any hop. A window that exists but has not subscribed is
  // no error: DeliverEvent drops the event and the call succeeds.
  if (!IsValidEventName(event)) return sh::ShellFail("The event name is invalid.");
  return OnMain<void>(*impl_, [this, label = std::string(label), event = std::string(event),
                               payload = std::move(payload_json)]() -> sh::ShellResult<void> {
    WindowRecord* record = impl_->Find(label);
    if (record == nullptr) return sh::ShellFail(sh::WindowNotFoundText(label));
    impl_->DeliverEvent(*record, event, payload);
    return {};
  });
}

sh::ShellResult<void> GtkShell::EmitAll(std::string_view event, std::string payload_json) {
  if (!IsValidEventName(event)) return sh::ShellFail("The event name is invalid.");
  return OnMain<void>(*impl_, [this, event = std::string(event),
                               payload = std::move(payload_json)]() -> sh::ShellResult<void> {
    // Each window's own subscriptions decide whether its page gets the event; with no windows the
    // call still succeeds.
    for (auto& [label, record] : impl_->Windows()) impl_->DeliverEvent(*record, event, payload);
    return {};
  });
}

void GtkShell::RequestExit(int exit_code) {
  auto quit = [this, exit_code]() {
    // The code is set before the loop is told to quit, since Run returns it right afterwards.
    impl_->exit_code_ = exit_code;
    impl_->quitting_ = true;
    // gtk_main_quit needs a running loop; before that, the quitting_ flag alone makes Run return.
    if (gtk_main_level() > 0) gtk_main_quit();
  };
  if (OnMainThread()) {
    quit();
    return;
  }
  Logic::IgnoreError(impl_->poster_.Post(quit), "a loop that has stopped has nothing left to quit");
}

sh::ShellResult<std::string> GtkShell::EvaluateScript(std::string_view label, std::string_view script) {
  // The result is delivered by the main loop, so waiting for it on that very thread would never
  // end.
  if (OnMainThread()) return sh::ShellFail("EvaluateScript waits for the page; call it off the main thread.");
  // Carries the result from the main thread to the waiting caller; shared by this function, the
  // posted task and WebKit's callback.
  auto state = std::make_shared<MainThread::OneShot<sh::ShellResult<std::string>>>();
  auto posted = PostToMain([this, label = std::string(label), script = std::string(script), state]() {
    WindowRecord* record = impl_->Find(label);
    if (record == nullptr) {
      state->Send(sh::ShellFail(sh::WindowNotFoundText(label)));
      return;
    }
    const std::string body = "return JSON.stringify(await (async () => {" + script + "})()) ?? 'null';";
    // WebKit's callback takes one plain pointer, so a heap copy of the shared pointer goes along
    // and keeps the channel alive until the callback has run.
    auto* holder = new std::shared_ptr<MainThread::OneShot<sh::ShellResult<std::string>>>(state);
    webkit_web_view_call_async_javascript_function(
        record->View, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the heap copy back at once, so it is freed on the failure path as well as on
          // success.
          std::unique_ptr<std::shared_ptr<MainThread::OneShot<sh::ShellResult<std::string>>>> own(
              static_cast<std::shared_ptr<MainThread::OneShot<sh::ShellResult<std::string>>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          // Null when the script threw or the call itself failed; the text then comes from
          // WebKit's error, which has to be freed here.
          if (value == nullptr) {
            (*own)->Send(sh::ShellFail(error != nullptr ? error->message : "The script failed."));
            if (error != nullptr) g_error_free(error);
            return;
          }
          char* text = jsc_value_to_string(value);
          (*own)->Send(std::string(text == nullptr ? "null" : text));
          g_free(text);
          g_object_unref(value);
        },
        holder);
  });
  if (!posted) return Logic::Unexpected(posted.error());
  // Blocks until the callback sends. An empty result means that no answer can come any more,
  // unlike a script error, which arrives as a received failure.
  auto received = state->Receive();
  if (!received) return sh::ShellFail("The window event loop has stopped.");
  return std::move(*received);
}

sh::ShellResult<GtkShell::WindowFacts> GtkShell::Facts(std::string_view label) {
  return WithWindow<WindowFacts>(*impl_, label, [&](WindowRecord* record) -> sh::ShellResult<WindowFacts> {
    WindowFacts facts;
    facts.Mapped = gtk_widget_get_mapped(record->Window);
    facts.Decorated = gtk_window_get_decorated(GTK_WINDOW(record->Window));
    GdkVisual* visual = gtk_widget_get_visual(record->Window);
    // The visual the window really has is compared with the screen's alpha-capable one, so this
    // shows whether the transparency set up in CreateWindow took hold.
    facts.RgbaVisual = visual != nullptr && visual == gdk_screen_get_rgba_visual(gtk_widget_get_screen(record->Window));
    GdkRGBA background{};
    webkit_web_view_get_background_color(record->View, &background);
    facts.BackgroundAlpha = background.alpha;
    facts.Zoom = webkit_web_view_get_zoom_level(record->View);
    facts.KeepAbove = false;
    // Read from the native window's state rather than from the hint given to GTK, so it tells what
    // is in effect; it stays false for a window that was never realized.
    if (GdkWindow* native = gtk_widget_get_window(record->Window)) {
      facts.KeepAbove = (gdk_window_get_state(native) & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    facts.AcceptFocus = gtk_window_get_accept_focus(GTK_WINDOW(record->Window));
    return facts;
  });
}

}  // namespace Platform::GtkShell
