// Application: first reads, events, dispatches and rendering of one window's page.

#include "Frontend/Source/Application.hpp"

#include "Frontend/Source/HostChecks.hpp"

#include <charconv>

namespace Frontend::Application {

namespace {

using DesktopBridge::HostReply;
using InterfaceState::JsonQuote;

// The Message of the host's CommandError, else the fixed sentence.
std::string FailureText(std::string_view json) {
  auto error = HostChecks::ReadHostError(json);
  return error ? std::move(error->Message) : std::string(kRequestFailed);
}

// The error of a failed check; none when the value passed.
template <class T>
std::optional<Logic::CommandError> Refusal(const Logic::Expected<T>& checked) {
  if (checked) return std::nullopt;
  return checked.error();
}

bool IsObjectText(std::string_view json) { return !json.empty() && json.front() == '{'; }
bool IsBoolText(std::string_view json) { return json == "true" || json == "false"; }

// The document layer's dispatches that become one host command whose reply (or
// {"Error": message}) goes to one document export.
struct StatusRequest {
  std::string_view Kind;
  std::string_view Command;
  std::string_view Export;
};
constexpr StatusRequest kStatusRequests[] = {
    {"diagnostics", "RunDiagnostics", "DiagnosticStatus"},
    {"signature-fetch", "FetchLatestSignature", "SignatureUpdateStatus"},
};

}  // namespace

Application::Application(Reactive::Scope& scope, DesktopBridge::HostPort& host, DocumentPort& document,
                         std::string_view role, std::string_view report_id)
    : scope_(scope), state_(scope, role), report_id_(report_id), bridge_(host), document_(document) {}

void Application::Start() {
  document_.Setup(state_.Role);
  SendFirstRequests();
  // One first render, once the first reads are out: the host works on them
  // meanwhile, and the render already shows them in flight (a render before
  // them would be drawn again at once).
  render_ = std::make_unique<Reactive::Effect>(scope_, [this] {
    const auto& snapshot = state_.Snapshot.Get();
    const auto& editor = state_.Editor.Get();
    const std::string editor_json = editor ? InterfaceState::EditorJson(*editor) : "null";
    document_.Render(state_.Role, snapshot ? *snapshot : "null", editor_json, state_.ErrorText.Get(),
                     state_.Busy());
  });
}

void Application::SendFirstRequests() {
  if (state_.Role == "hud") {
    Follow("hud-state", true);
    Invoke("read_hud", "{}", true);
    return;
  }
  Follow("tracking-state", true);
  Follow("tracking-error", false);
  if (state_.Role == "report") {
    Request("read_saved_report", "{\"id\":" + JsonQuote(report_id_) + "}",
            [this](const std::string& json) {
              // The report's Session is a snapshot; it is refused the same way.
              if (const auto refusal = Refusal(HostChecks::CheckSavedSessionReport(json))) {
                state_.ErrorText.Set(std::string(HostChecks::kInvalidSnapshotPrefix) + refusal->Message);
                return;
              }
              document_.Deliver("report", json);
            },
            [this](const std::string& message) { state_.ErrorText.Set(message); });
    return;
  }
  // The subscriptions go before the reads: a read can start work whose events
  // come before its reply (the main window's catalogue read starts a price
  // refresh), and the host drops an event sent before it has the subscription.
  ListenTo("catalogue-updated", [this](const std::string&) { ReadCatalogue(); });
  if (state_.Role == "main") FollowMainWindowEvents();
  SendTrackerCommand(R"({"Action":"Read"})");
  ReadCatalogue();
  if (state_.Role == "main") StartMainWindow();
}

// The main window's own events: market, capture network and activity log.
void Application::FollowMainWindowEvents() {
  ListenTo("market-status", [this](const std::string& json) { document_.Deliver("marketStatus", json); });
  ListenTo("capture-network", [this](const std::string& json) { DeliverCaptureNetwork(json); });
  // One entry per event; the document layer takes entries as a list.
  ListenTo("activity-log", [this](const std::string& json) { document_.Deliver("ActivityLogStatus", "[" + json + "]"); });
}

// The main window's own reads: market, activity log and capture network.
void Application::StartMainWindow() {
  Request("read_market_status", "{}", [this](const std::string& json) { document_.Deliver("marketStatus", json); },
          [this](const std::string& message) { document_.Deliver("marketError", JsonQuote(message)); });
  RequestStatus("ReadActivityLog", "{}", "ActivityLogStatus");
  Request("ReadCaptureNetwork", "{}", [this](const std::string& json) { DeliverCaptureNetwork(json); },
          [this](const std::string& message) { state_.ErrorText.Set(message); });
}

void Application::Follow(std::string_view event, bool snapshot) {
  ListenTo(event, [this, snapshot](const std::string& json) {
    if (snapshot) {
      AcceptSnapshot(HostReply{true, json});
      return;
    }
    state_.ErrorText.Set(FailureText(json));
  });
}

void Application::ListenTo(std::string_view event, JsonHandler on_payload) {
  bridge_.Listen(
      event, [on_payload = std::move(on_payload)](const HostReply& payload) { on_payload(payload.Json); },
      [this](const std::string&) { state_.ErrorText.Set(std::string(kSubscriptionFailed)); });
}

void Application::Request(std::string_view command, std::string arguments_json, JsonHandler on_value,
                          std::function<void(const std::string& message)> on_failure) {
  bridge_.Invoke(command, arguments_json,
                 [this, on_value = std::move(on_value), on_failure = std::move(on_failure)](HostReply reply) {
                   scope_.Batch([&] {
                     if (reply.Ok) {
                       on_value(reply.Json);
                     } else {
                       on_failure(FailureText(reply.Json));
                     }
                   });
                 });
}

void Application::RequestStatus(std::string_view command, std::string arguments_json, std::string_view name) {
  const std::string target(name);
  Request(
      command, std::move(arguments_json), [this, target](const std::string& json) { document_.Deliver(target, json); },
      [this, target](const std::string& message) {
        document_.Deliver(target, "{\"Error\":" + JsonQuote(message) + "}");
      });
}

void Application::ReadCatalogue() {
  // A catalogue that does not read as the host writes it counts as a failure.
  Request(
      "read_catalogue", "{}",
      [this](const std::string& json) {
        if (HostChecks::CheckCatalogueReply(json)) {
          document_.Deliver("catalogue", json);
          return;
        }
        document_.Deliver("catalogueFailure", "null");
      },
      [this](const std::string&) { document_.Deliver("catalogueFailure", "null"); });
}

void Application::DeliverCaptureNetwork(const std::string& json) {
  if (const auto refusal = Refusal(HostChecks::CheckCaptureNetworkSnapshot(json))) {
    state_.ErrorText.Set(refusal->Message);
    return;
  }
  document_.Deliver("CaptureStatus", json);
}

void Application::SendTrackerCommand(std::string request_json, std::function<void()> on_success) {
  Invoke("tracking_command", "{\"request\":" + request_json + "}", true, std::move(on_success));
}

void Application::Invoke(std::string_view command, std::string arguments_json, bool tracker,
                         std::function<void()> on_success) {
  if (tracker) state_.InFlight.Set(state_.InFlight.Peek() + 1);
  bridge_.Invoke(command, arguments_json, [this, tracker, on_success = std::move(on_success)](HostReply reply) {
    scope_.Batch([&] {
      if (tracker) state_.InFlight.Set(state_.InFlight.Peek() - 1);
      if (!reply.Ok) {
        ShowFailure(reply);
        return;
      }
      if (!tracker || !AcceptSnapshot(reply)) return;
      state_.ErrorText.Set("");
      if (on_success) on_success();
    });
  });
}

bool Application::AcceptSnapshot(const HostReply& reply) {
  const auto refusal = state_.Role == "hud" ? Refusal(HostChecks::CheckHudSnapshot(reply.Json))
                                            : Refusal(HostChecks::CheckTrackingSnapshot(reply.Json));
  if (refusal) {
    state_.ErrorText.Set(std::string(HostChecks::kInvalidSnapshotPrefix) + refusal->Message);
    return false;
  }
  state_.Snapshot.Set(reply.Json);
  return true;
}

void Application::ShowFailure(const HostReply& reply) { state_.ErrorText.Set(FailureText(reply.Json)); }

// A new draft starts from the row's quantity, and its unit price when the row
// carries an override (else empty: the session default applies).
void Application::OpenEditor(uint32_t item_id) {
  InterfaceState::EditorDraft draft{.ItemId = item_id};
  if (const auto& json = state_.Snapshot.Peek()) {
    if (auto snapshot = HostChecks::CheckTrackingSnapshot(*json)) {
      for (const auto& row : snapshot->Loot) {
        if (row.ItemId != item_id) continue;
        draft.Quantity = row.Quantity;
        if (row.HasPriceOverride && row.UnitPrice) draft.UnitPrice = *row.UnitPrice;
      }
    }
  }
  state_.Editor.Set(std::move(draft));
}

void Application::Commit(bool remove) {
  const auto& draft = state_.Editor.Peek();
  if (!draft) return;
  std::string request = "{\"Action\":\"EditLoot\",\"ItemId\":" + std::to_string(draft->ItemId);
  if (remove) {
    request += ",\"Quantity\":null,\"UnitPrice\":null}";
  } else {
    request += ",\"Quantity\":" + JsonQuote(draft->Quantity) + ",\"UnitPrice\":" +
               (draft->UnitPrice.empty() ? std::string("null") : JsonQuote(draft->UnitPrice)) + "}";
  }
  // A successful edit closes the editor; a refused one keeps the draft open.
  SendTrackerCommand(std::move(request), [this] { state_.Editor.Set(std::nullopt); });
}

// The dispatches that only ask the host; false for the others.
bool Application::DispatchHostRequest(std::string_view kind, std::string_view payload_json) {
  for (const StatusRequest& status : kStatusRequests) {
    if (kind == status.Kind) {
      RequestStatus(status.Command, "{}", status.Export);
      return true;
    }
  }
  const auto capture = [this](std::string_view command, std::string arguments) {
    Request(command, std::move(arguments), [this](const std::string& json) { DeliverCaptureNetwork(json); },
            [this](const std::string& message) { state_.ErrorText.Set(message); });
  };
  if (kind == "window") {
    if (IsObjectText(payload_json)) Invoke("window_action", std::string(payload_json), false);
  } else if (kind == "hud-drag") {
    Invoke("hud_drag", "{}", false);
  } else if (kind == "market-refresh") {
    Request("refresh_market", "{}", [this](const std::string& json) { document_.Deliver("marketStatus", json); },
            [this](const std::string&) { document_.Deliver("marketError", JsonQuote(kRefreshFailed)); });
  } else if (kind == "capture-refresh") {
    if (IsBoolText(payload_json)) capture("RefreshCaptureAdapters", "{\"probe\":" + std::string(payload_json) + "}");
  } else if (kind == "capture-exitlag") {
    if (IsBoolText(payload_json)) capture("SetCaptureExitLag", "{\"enabled\":" + std::string(payload_json) + "}");
  } else if (kind == "capture-select") {
    // The payload is the JSON the document layer wrote: an id's string or null.
    if (payload_json == "null" || payload_json.starts_with('"'))
      capture("SelectCaptureAdapter", "{\"adapter\":" + std::string(payload_json) + "}");
  } else if (kind == "catalogue-refresh") {
    ReadCatalogue();
  } else {
    return false;
  }
  return true;
}

void Application::Dispatch(std::string_view kind, std::string_view payload_json,
                           std::string_view payload_text) {
  if (DispatchHostRequest(kind, payload_json)) return;
  if (kind == "command") {
    if (IsObjectText(payload_json)) SendTrackerCommand(std::string(payload_json));
  } else if (kind == "edit") {
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(payload_json.data(), payload_json.data() + payload_json.size(), id);
    if (error == std::errc() && end == payload_json.data() + payload_json.size()) OpenEditor(id);
  } else if (kind == "quantity" || kind == "price") {
    auto draft = state_.Editor.Peek();
    if (!draft) return;
    (kind == "quantity" ? draft->Quantity : draft->UnitPrice) = std::string(payload_text);
    state_.Editor.Set(std::move(draft));
  } else if (kind == "commit") {
    if (!state_.Busy()) Commit(payload_json == "true");
  } else if (kind == "cancel") {
    if (!state_.Busy()) state_.Editor.Set(std::nullopt);
  } else if (kind == "error") {
    state_.ErrorText.Set(std::string(payload_text));
  }
}

}  // namespace Frontend::Application
