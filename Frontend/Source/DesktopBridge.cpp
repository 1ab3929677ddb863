// DesktopBridge: pending replies and subscriptions by id.

#include "Frontend/Source/DesktopBridge.hpp"

#include <utility>

namespace Frontend::DesktopBridge {

// Matches the script side's later calls to the callbacks that wait for them, by an id drawn from
// one counter shared by commands and subscriptions. A command's callback is used once, while a
// subscription stays until its failure is reported; unknown ids are ignored.
void DesktopBridge::Invoke(std::string_view command, std::string_view arguments_json,
                           std::function<void(HostReply)> done) {
  const uint32_t id = next_id_++;
  // Stored before the port is called, so even a reply made during that call finds its callback.
  pending_.emplace(id, std::move(done));
  port_.Invoke(id, command, arguments_json);
}

void DesktopBridge::Listen(std::string_view event, std::function<void(const HostReply&)> on_event,
                           std::function<void(const std::string&)> on_failure) {
  const uint32_t id = next_id_++;
  subscriptions_.emplace(id, Subscription{std::move(on_event), std::move(on_failure)});
  port_.Listen(id, event);
}

void DesktopBridge::OnReply(uint32_t id, HostReply reply) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto done = std::move(it->second);
  // Erased before the callback runs, so a repeated reply is ignored.
  pending_.erase(it);
  done(std::move(reply));
}

void DesktopBridge::OnEvent(uint32_t id, const HostReply& payload) {
  auto it = subscriptions_.find(id);
  if (it != subscriptions_.end()) it->second.OnEvent(payload);
}

void DesktopBridge::OnListenFailed(uint32_t id, const std::string& message) {
  auto it = subscriptions_.find(id);
  if (it == subscriptions_.end()) return;
  auto on_failure = std::move(it->second.OnFailure);
  subscriptions_.erase(it);
  on_failure(message);
}

}  // namespace Frontend::DesktopBridge
