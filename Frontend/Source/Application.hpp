#pragma once
// Application: the page's application layer. It owns the InterfaceState, issues
// the first reads and every tracker command through the DesktopBridge, follows the
// window's host events, checks what the host sends (HostChecks), turns the
// document layer's dispatches into commands or state changes, hands the other
// replies to the document layer, and re-renders the document whenever the state
// changes. Thread: the page's one thread.

#include "Frontend/Source/DesktopBridge.hpp"
#include "Frontend/Source/InterfaceState.hpp"
#include "Frontend/Source/Reactive.hpp"

#include <functional>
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
  // Hands a value to the document layer's export `name`: "catalogue",
  // "catalogueFailure", "report", "marketStatus", "marketError", "CaptureStatus",
  // "DiagnosticStatus", "SignatureUpdateStatus" or "ActivityLogStatus".
  virtual void Deliver(std::string_view name, std::string_view value_json) = 0;
};

inline constexpr std::string_view kRequestFailed = "Desktop request failed.";
// What the market panel shows when a price refresh could not be requested.
inline constexpr std::string_view kRefreshFailed =
    "Could not refresh item prices. Previous saved prices are unchanged. Try again.";
inline constexpr std::string_view kSubscriptionFailed = "Invalid event subscription.";

class Application {
 public:
  // `report_id` is the saved session a report window shows (its URL's "id").
  Application(Reactive::Scope& scope, DesktopBridge::HostPort& host, DocumentPort& document,
              std::string_view role, std::string_view report_id = "");

  // Mounts the document, subscribes to the window's events and issues the first reads.
  void Start();
  // One dispatch of the document layer: its kind, its payload as JSON text and,
  // for a text payload, the text itself.
  void Dispatch(std::string_view kind, std::string_view payload_json, std::string_view payload_text);

  DesktopBridge::DesktopBridge& Bridge() { return bridge_; }
  const InterfaceState::InterfaceState& State() const { return state_; }

 private:
  using JsonHandler = std::function<void(const std::string& json)>;

  // The window's subscriptions and first reads, in the order the host sees them.
  void SendFirstRequests();
  void FollowMainWindowEvents();
  void StartMainWindow();
  // `on_success` runs after the reply's snapshot was accepted.
  void SendTrackerCommand(std::string request_json, std::function<void()> on_success = {});
  void Invoke(std::string_view command, std::string arguments_json, bool tracker,
              std::function<void()> on_success = {});
  // A command whose reply goes to `on_value`, its refusal's text to `on_failure`.
  void Request(std::string_view command, std::string arguments_json, JsonHandler on_value,
               std::function<void(const std::string& message)> on_failure);
  // A reply for the document export `name`; a refusal goes there as {"Error": message}.
  void RequestStatus(std::string_view command, std::string arguments_json, std::string_view name);
  void ListenTo(std::string_view event, JsonHandler on_payload);
  void ReadCatalogue();
  void DeliverCaptureNetwork(const std::string& json);
  bool AcceptSnapshot(const DesktopBridge::HostReply& reply);  // False when refused.
  void ShowFailure(const DesktopBridge::HostReply& reply);
  void Follow(std::string_view event, bool snapshot);
  bool DispatchHostRequest(std::string_view kind, std::string_view payload_json);
  void OpenEditor(uint32_t item_id);
  void Commit(bool remove);

  Reactive::Scope& scope_;
  InterfaceState::InterfaceState state_;
  const std::string report_id_;
  DesktopBridge::DesktopBridge bridge_;
  DocumentPort& document_;
  std::unique_ptr<Reactive::Effect> render_;
};

}  // namespace Frontend::Application
