#pragma once
// DesktopRun: the desktop run of the program: builds the application context,
// configures the shell with the page schemes, the command table and the window
// events, opens the main window on the embedded page and runs the event loop on
// the calling (main) thread until the program exits. Thread: main.

namespace Desktop::DesktopRun {

// Returns only when the shell cannot start (exit code 101); otherwise the process
// ends inside, with the loop's exit code.
int RunDesktop();

}  // namespace Desktop::DesktopRun
