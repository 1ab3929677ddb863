// Application: first reads, events, dispatches and rendering of one window's page.

#include "Frontend/Source/Application.hpp"

#include "Frontend/Source/HostChecks.hpp"

#include <charconv>

namespace Frontend::Application {

namespace {

using DesktopBridge::HostReply;

// The Message of the host's CommandError, else the fixed sentence.
std::string FailureText(std::string_view json) {
  auto error = HostChecks::ReadHostError(json);
  return error ? std::move(error->Message) : std::string(kRequestFailed);
}

// The error of a failed check; none when the snapshot passed.
template <class T>
std::optional<Logic::CommandError> Refusal(const Logic::Expected<T>& checked) {
  if (checked) return std::nullopt;
  return checked.error();
}

bool IsObjectText(std::string_view json) { return !json.empty() && json.front() == '{'; }

}  // namespace

Application::Application(Reactive::Scope& scope, DesktopBridge::HostPort& host,
                         DocumentPort& document, std::string_view role)
    : scope_(scope), state_(scope, role), bridge_(host), document_(document) {}

void Application::Start() {
  document_.Setup(state_.Role);
  render_ = std::make_unique<Reactive::Effect>(scope_, [this] {
    const auto& snapshot = state_.Snapshot.Get();
    const auto& editor = state_.Editor.Get();
    const std::string editor_json = editor ? InterfaceState::EditorJson(*editor) : "null";
    document_.Render(state_.Role, snapshot ? *snapshot : "null", editor_json, state_.ErrorText.Get(),
                     state_.Busy());
  });
  if (state_.Role == "hud") {
    Follow("hud-state", true);
    Invoke("read_hud", "{}", true);
    return;
  }
  Follow("tracking-state", true);
  Follow("tracking-error", false);
  if (state_.Role == "main" || state_.Role == "spots") {
    SendTrackerCommand(R"({"Action":"Read"})");
  }
}

void Application::Follow(std::string_view event, bool snapshot) {
  bridge_.Listen(
      event,
      [this, snapshot](const HostReply& payload) {
        if (snapshot) {
          AcceptSnapshot(payload);
          return;
        }
        state_.ErrorText.Set(FailureText(payload.Json));
      },
      [this](const std::string&) { state_.ErrorText.Set(std::string(kSubscriptionFailed)); });
}

void Application::SendTrackerCommand(std::string request_json) {
  Invoke("tracking_command", "{\"request\":" + request_json + "}", true);
}

void Application::Invoke(std::string_view command, std::string arguments_json, bool tracker) {
  if (tracker) state_.InFlight.Set(state_.InFlight.Peek() + 1);
  bridge_.Invoke(command, arguments_json, [this, tracker](HostReply reply) {
    scope_.Batch([&] {
      if (tracker) state_.InFlight.Set(state_.InFlight.Peek() - 1);
      if (!reply.Ok) {
        ShowFailure(reply);
        return;
      }
      if (tracker && AcceptSnapshot(reply)) state_.ErrorText.Set("");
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

void Application::Commit(bool remove) {
  const auto& draft = state_.Editor.Peek();
  if (!draft) return;
  std::string request = "{\"Action\":\"EditLoot\",\"ItemId\":" + std::to_string(draft->ItemId);
  if (remove) {
    request += ",\"Quantity\":null,\"UnitPrice\":null}";
  } else {
    request += ",\"Quantity\":" + InterfaceState::JsonQuote(draft->Quantity) + ",\"UnitPrice\":" +
               (draft->UnitPrice.empty() ? std::string("null") : InterfaceState::JsonQuote(draft->UnitPrice)) +
               "}";
  }
  SendTrackerCommand(std::move(request));
}

void Application::Dispatch(std::string_view kind, std::string_view payload_json,
                           std::string_view payload_text) {
  if (kind == "command") {
    if (IsObjectText(payload_json)) SendTrackerCommand(std::string(payload_json));
  } else if (kind == "window") {
    if (IsObjectText(payload_json)) Invoke("window_action", std::string(payload_json), false);
  } else if (kind == "hud-drag") {
    Invoke("hud_drag", "{}", false);
  } else if (kind == "edit") {
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(payload_json.data(), payload_json.data() + payload_json.size(), id);
    if (error == std::errc() && end == payload_json.data() + payload_json.size()) {
      state_.Editor.Set(InterfaceState::EditorDraft{.ItemId = id});
    }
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
