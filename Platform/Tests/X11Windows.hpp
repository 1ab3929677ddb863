#pragma once
// X11Windows: what a test asks of another process's windows on the X server of
// DISPLAY (an XvfbServer): whether a top-level window of a given title is on
// screen, and the close request a window manager sends when the user closes
// it (WM_DELETE_WINDOW). Test-only. Include it last: the X11 headers define
// macros (None, Status, Bool, ...) that clash with names of other headers.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Testing {

class X11Connection {
 public:
  X11Connection() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreError); }
  ~X11Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The first child of the root window titled `title` (WM_NAME).
  std::optional<Window> FindTopLevel(std::string_view title) const {
    if (display_ == nullptr) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  bool IsShown(std::string_view title) const {
    const auto window = FindTopLevel(title);
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(display_, *window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  // Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window titled `title`.
  bool SendCloseRequest(std::string_view title) const {
    const auto window = FindTopLevel(title);
    if (!window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display_, *window, False, NoEventMask, &event) != 0;
    XFlush(display_);
    return sent;
  }

 private:
  // The other process's windows come and go while they are looked at: one
  // that went between the listing and the look fails that request
  // (BadWindow), which then reads as no such window instead of ending the
  // test process as Xlib's default handler would.
  static int IgnoreError(Display*, XErrorEvent*) { return 0; }

  Display* display_;
};

}  // namespace Platform::Testing
