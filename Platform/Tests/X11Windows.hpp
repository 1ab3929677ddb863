#pragma once
// X11Windows: what a test asks of another process's windows on the X server of
// DISPLAY (an XvfbServer): whether a top-level window of a given title is on
// screen, and the close request a window manager sends when the user closes
// it (WM_DELETE_WINDOW). Test-only. Include it last: the X11 headers define
// macros (None, Status, Bool, ...) that clash with names of other headers.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    return FindChild([&](Window window) {
      char* name = nullptr;
      if (XFetchName(display_, window, &name) == 0 || name == nullptr) return false;
      const bool match = title == name;
      XFree(name);
      return match;
    });
  }

  // The first child of the root window whose _NET_WM_NAME (UTF-8) is `title`.
  std::optional<Window> FindByNetName(std::string_view title) const {
    return FindChild([&](Window window) { return NetName(window) == title; });
  }

  // The window's _NET_WM_NAME (UTF-8); empty when it has none.
  std::string NetName(Window window) const {
    if (display_ == nullptr) return {};
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) !=
            Success || data == nullptr)
      return {};
    std::string name(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return name;
  }

  // The window manager's clients (_NET_CLIENT_LIST_STACKING), bottom first.
  std::vector<Window> ClientStacking() const {
    std::vector<Window> clients;
    if (display_ == nullptr) return clients;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom stacking = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), stacking, 0, 4096, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success && data != nullptr) {
      const auto* windows = reinterpret_cast<const Window*>(data);
      clients.assign(windows, windows + items);
      XFree(data);
    }
    return clients;
  }

  // The client of the window manager whose _NET_WM_NAME is `title`.
  std::optional<Window> FindClient(std::string_view title) const {
    for (const Window window : ClientStacking())
      if (NetName(window) == title) return window;
    return std::nullopt;
  }

  // The atom names of the window's _NET_WM_STATE.
  std::vector<std::string> NetWmState(Window window) const {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    if (XGetWindowProperty(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success && data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < items; ++i) {
        char* name = XGetAtomName(display_, atoms[i]);
        if (name != nullptr) {
          names.emplace_back(name);
          XFree(name);
        }
      }
      XFree(data);
    }
    return names;
  }

  // Whether `window` takes no pointer input at all (an empty input shape).
  bool HasEmptyInputShape(Window window) const {
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
    if (rectangles != nullptr) XFree(rectangles);
    return count == 0;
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

  // The first child of the root window for which `matches` holds.
  template <class Matches>
  std::optional<Window> FindChild(Matches&& matches) const {
    if (display_ == nullptr) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i)
      if (matches(children[i])) found = children[i];
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
};

}  // namespace Platform::Testing
