// InterfaceState: role names and the JSON texts the state hands to the document layer.

#include "Frontend/Source/InterfaceState.hpp"

#include <cstdio>

namespace Frontend::InterfaceState {

std::string NormaliseRole(std::string_view role) {
  if (role == "hud" || role == "spots" || role == "report") return std::string(role);
  return "main";
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string EditorJson(const EditorDraft& draft) {
  return "{\"ItemId\":" + std::to_string(draft.ItemId) + ",\"Quantity\":" + JsonQuote(draft.Quantity) +
         ",\"UnitPrice\":" + JsonQuote(draft.UnitPrice) + "}";
}

}  // namespace Frontend::InterfaceState
