// InterfaceState: role names and the JSON texts the state hands to the document layer.

#include "Frontend/Source/InterfaceState.hpp"
#include "Logic/Source/JsonQuote.hpp"


namespace Frontend::InterfaceState {

std::string NormaliseRole(std::string_view role) {
  if (role == "hud" || role == "spots" || role == "report") return std::string(role);
  return "main";
}

std::string JsonQuote(std::string_view text) { return Logic::JsonQuote::QuoteJsonString(text); }

std::string EditorJson(const EditorDraft& draft) {
  return "{\"ItemId\":" + std::to_string(draft.ItemId) + ",\"Quantity\":" + JsonQuote(draft.Quantity) +
         ",\"UnitPrice\":" + JsonQuote(draft.UnitPrice) + "}";
}

}  // namespace Frontend::InterfaceState
