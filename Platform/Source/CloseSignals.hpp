#pragma once
// CloseSignals: SIGTERM, SIGINT and SIGHUP taken as the system asking the
// program to close. While a CloseSignals lives they no longer end the
// process: each one reaches the GLib main loop through GLib's Unix signal
// source and runs the handler there, on the main thread, between events,
// where it may do what a window event may. Signals that come while the
// handler's loop does not run wait for it; several of one kind may come as
// one. Dropping it gives the three signals their default behaviour back.
// Thread: main (made, dropped and handled there).
//
//   CloseSignals signals([&](int) { BeginCloseLikeTheWindow(); });
//   shell.Run();

#include <functional>
#include <memory>
#include <vector>

namespace Platform::CloseSignals {

class CloseSignals {
 public:
  using Handler = std::function<void(int signal)>;

  explicit CloseSignals(Handler handler);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  std::unique_ptr<Handler> handler_;  // One address for the sources' callbacks.
  std::vector<unsigned> sources_;     // GLib source ids.
};

}  // namespace Platform::CloseSignals
