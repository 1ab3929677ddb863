#pragma once
// InterfaceState: what the page's application layer owns: the window's role, the
// latest accepted snapshot, the loot editor's draft, the current error text and
// the number of tracker commands in flight. Thread: the page's one thread.

#include "Frontend/Source/Reactive.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Frontend::InterfaceState {

// The loot editor's draft; the texts are what the user typed.
struct EditorDraft {
  uint32_t ItemId = 0;
  std::string Quantity;
  std::string UnitPrice;
  friend bool operator==(const EditorDraft&, const EditorDraft&) = default;
};

// "main", "hud", "spots" or "report"; anything else (or nothing) is "main".
std::string NormaliseRole(std::string_view role);

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

// The draft as the document layer reads it: {"ItemId":..,"Quantity":"..","UnitPrice":".."}.
std::string EditorJson(const EditorDraft& draft);

class InterfaceState {
 public:
  InterfaceState(Reactive::Scope& scope, std::string_view role)
      : Role(NormaliseRole(role)), Snapshot(scope), Editor(scope), ErrorText(scope), InFlight(scope, 0) {}

  bool Busy() const { return InFlight.Get() > 0; }

  const std::string Role;
  // The JSON text of the latest snapshot the page accepted (a HudSnapshot in the HUD).
  Reactive::Signal<std::optional<std::string>> Snapshot;
  Reactive::Signal<std::optional<EditorDraft>> Editor;
  Reactive::Signal<std::string> ErrorText;
  Reactive::Signal<int> InFlight;
};

}  // namespace Frontend::InterfaceState
