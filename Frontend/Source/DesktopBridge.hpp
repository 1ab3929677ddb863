#pragma once
// DesktopBridge: the application layer's door to the host: commands with JSON
// arguments and one reply each, and event subscriptions, over a HostPort (the
// page's host-bridge script in the browser, a fake in tests). Thread: the page's
// one thread; replies and events arrive as calls from the script.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Frontend::DesktopBridge {

// One reply: the value's JSON text, or the rejection's JSON text (a CommandError
// when the host or the bridge refused with one). Events arrive the same way.
struct HostReply {
  bool Ok = false;
  std::string Json;
};

// What the bridge asks of the script side; each call is answered later through
// DesktopBridge::OnReply / OnEvent / OnListenFailed with the same id.
class HostPort {
 public:
  virtual ~HostPort() = default;
  virtual void Invoke(uint32_t id, std::string_view command, std::string_view arguments_json) = 0;
  virtual void Listen(uint32_t id, std::string_view event) = 0;
};

class DesktopBridge {
 public:
  explicit DesktopBridge(HostPort& port) : port_(port) {}

  void Invoke(std::string_view command, std::string_view arguments_json,
              std::function<void(HostReply)> done);
  // `on_event` gets every payload of `event` as JSON text;
  // `on_failure` gets the reason once if the subscription fails.
  void Listen(std::string_view event, std::function<void(const HostReply&)> on_event,
              std::function<void(const std::string&)> on_failure);

  void OnReply(uint32_t id, HostReply reply);
  void OnEvent(uint32_t id, const HostReply& payload);
  void OnListenFailed(uint32_t id, const std::string& message);

 private:
  struct Subscription {
    std::function<void(const HostReply&)> OnEvent;
    std::function<void(const std::string&)> OnFailure;
  };
  HostPort& port_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, std::function<void(HostReply)>> pending_;
  std::map<uint32_t, Subscription> subscriptions_;
};

}  // namespace Frontend::DesktopBridge
