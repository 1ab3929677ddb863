#pragma once
// WindowManagerSession: openbox on the test's X server (DISPLAY), for the
// tests whose subject only a window manager gives meaning to: stacking layers,
// skip-taskbar, the input hint and focus on click. Started on construction,
// stopped and reaped on destruction; a test process that ends early takes it
// along. Test-only; construct on the test thread once DISPLAY is set.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <thread>

namespace Platform::Testing {

class WindowManagerSession {
 public:
  WindowManagerSession() {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  WindowManagerSession(const WindowManagerSession&) = delete;
  WindowManagerSession& operator=(const WindowManagerSession&) = delete;
  ~WindowManagerSession() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Whether the window manager has announced itself on the root window
  // (_NET_SUPPORTING_WM_CHECK) within `limit`.
  bool AwaitRunning(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < end) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                             &after, &data) == Success && data != nullptr) {
        running = items == 1;
        XFree(data);
      }
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    return running;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace Platform::Testing
