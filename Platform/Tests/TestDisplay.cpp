// TestDisplay: the shared Xvfb, its end, and the RandR screen size.

#include "Platform/Tests/TestDisplay.hpp"

#include "Platform/Tests/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

// Last: the X11 headers' macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Platform::Testing {
namespace {

struct ScreenSize {
  int Width = 0;
  int Height = 0;
};

// "<width>x<height>x24" within the largest screen.
std::optional<ScreenSize> ParseScreen(std::string_view screen) {
  ScreenSize size;
  int depth = 0;
  char tail = 0;
  if (std::sscanf(std::string(screen).c_str(), "%dx%dx%d%c", &size.Width, &size.Height, &depth, &tail) != 3 ||
      depth != 24 || size.Width < 1 || size.Height < 1 || size.Width > kLargestScreenWidth ||
      size.Height > kLargestScreenHeight)
    return std::nullopt;
  return size;
}

// The server lives until the test program's global tear-down; GTK's and
// WebKit's connections are left to the process's end, which follows.
class ServerEnd final : public ::testing::Environment {
 public:
  explicit ServerEnd(std::unique_ptr<XvfbServer>& server) : server_(server) {}
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<XvfbServer>& server_;
};

std::unique_ptr<XvfbServer>& SharedServer() {
  static std::unique_ptr<XvfbServer> server;
  return server;
}

RRMode FindOrAddMode(Display* display, Window root, XRRScreenResources* resources, RROutput output,
                     ScreenSize size) {
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    if (static_cast<int>(mode.width) == size.Width && static_cast<int>(mode.height) == size.Height) return mode.id;
  }
  std::string name = std::to_string(size.Width) + "x" + std::to_string(size.Height);
  XRRModeInfo info{};
  info.width = static_cast<unsigned>(size.Width);
  info.height = static_cast<unsigned>(size.Height);
  info.hTotal = info.width;
  info.vTotal = info.height;
  info.dotClock = 60ul * info.hTotal * info.vTotal;
  info.name = name.data();
  info.nameLength = static_cast<unsigned>(name.size());
  const RRMode mode = XRRCreateMode(display, root, &info);
  XRRAddOutputMode(display, output, mode);
  return mode;
}

// Sets the screen and its one monitor to `size`: the monitor is switched off,
// the screen resized, and the monitor switched on with the new mode, as a
// display settings tool does (the screen must always hold the monitor).
std::optional<std::string> SetScreenSize(const std::string& name, ScreenSize size) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return "cannot open the display " + name;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  std::optional<std::string> failure;
  if (resources == nullptr || resources->ncrtc < 1 || resources->noutput < 1) {
    failure = "the X server has no RandR monitor";
  } else {
    RROutput output = resources->outputs[0];
    const RRMode mode = FindOrAddMode(display, root, resources, output, size);
    XGrabServer(display);
    XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
    // Millimetres for 96 dots per inch.
    XRRSetScreenSize(display, root, size.Width, size.Height, size.Width * 254 / 960, size.Height * 254 / 960);
    if (XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1) !=
        0)
      failure = "the X server refused the screen size";
    XRRSetOutputPrimary(display, root, output);
    XUngrabServer(display);
    XSync(display, 0);
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return failure;
}

}  // namespace

std::optional<std::string> UseTestScreen(std::string_view screen) {
  const auto size = ParseScreen(screen);
  if (!size) return "unsupported test screen " + std::string(screen);
  std::unique_ptr<XvfbServer>& server = SharedServer();
  if (!server) {
    server = std::make_unique<XvfbServer>(std::to_string(kLargestScreenWidth) + "x" +
                                          std::to_string(kLargestScreenHeight) + "x24");
    if (!server->Running()) {
      server.reset();
      return "Xvfb did not start";
    }
    ::testing::AddGlobalTestEnvironment(new ServerEnd(server));
  }
  return SetScreenSize(server->Display(), *size);
}

}  // namespace Platform::Testing
