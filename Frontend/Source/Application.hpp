#pragma once
// Application: the page's application layer. It owns the InterfaceState, issues
// the first reads and every tracker command through the DesktopBridge, follows the
// window's host events, turns the document layer's dispatches into commands or
// state changes, and re-renders the document whenever the state changes.
// Thread: the page's one thread.

#include "Frontend/Source/DesktopBridge.hpp"
#include "Frontend/Source/InterfaceState.hpp"
#include "Frontend/Source/Reactive.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace Frontend::Application {

// The document layer as the application layer calls it.
class DocumentPort {
 public:
  virtual ~DocumentPort() = default;
  virtual void Setup(std::string_view role) = 0;
  // `snapshot_json` and `editor_json` are JSON texts ("null" for none).
  virtual void Render(std::string_view role, std::string_view snapshot_json,
                      std::string_view editor_json, std::string_view error, bool busy) = 0;
};

inline constexpr std::string_view kRequestFailed = "Desktop request failed.";
inline constexpr std::string_view kSubscriptionFailed = "Invalid event subscription.";

class Application {
 public:
  Application(Reactive::Scope& scope, DesktopBridge::HostPort& host, DocumentPort& document,
              std::string_view role);

  // Mounts the document, subscribes to the window's events and issues the first reads.
  void Start();
  // One dispatch of the document layer: its kind, its payload as JSON text and,
  // for a text payload, the text itself.
  void Dispatch(std::string_view kind, std::string_view payload_json, std::string_view payload_text);

  DesktopBridge::DesktopBridge& Bridge() { return bridge_; }
  const InterfaceState::InterfaceState& State() const { return state_; }

 private:
  void SendTrackerCommand(std::string request_json);
  void Invoke(std::string_view command, std::string arguments_json, bool tracker);
  bool AcceptSnapshot(const DesktopBridge::HostReply& reply);  // False when refused.
  void ShowFailure(const DesktopBridge::HostReply& reply);
  void Follow(std::string_view event, bool snapshot);
  void Commit(bool remove);

  Reactive::Scope& scope_;
  InterfaceState::InterfaceState state_;
  DesktopBridge::DesktopBridge bridge_;
  DocumentPort& document_;
  std::unique_ptr<Reactive::Effect> render_;
};

}  // namespace Frontend::Application
