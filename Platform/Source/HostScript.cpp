// HostScript: the page's host object and the event delivery call.

#include "Platform/Source/HostScript.hpp"
#include "Logic/Source/JsonQuote.hpp"

namespace Platform::HostScript {

namespace {

// Replies arrive as "1<json>" (resolved) or "0<json>" (rejected). Event listeners
// are kept here; the shell delivers only events the page subscribed to.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.dravel;
  if (!channel || window.__DRAVEL_HOST__) return;
  const listeners = new Map();
  let nextListener = 1;
  const send = async (message) => {
    const text = await channel.postMessage(message);
    const value = JSON.parse(String(text).slice(1));
    if (String(text).charAt(0) === "1") return value;
    throw value;
  };
  const invoke = (command, args) => {
    const object = args === undefined || args === null ? {} : args;
    return send({ cmd: String(command), args: JSON.stringify(object) });
  };
  const listen = async (event, callback) => {
    const name = String(event);
    const id = nextListener++;
    let group = listeners.get(name);
    const first = !group;
    if (first) {
      group = new Map();
      listeners.set(name, group);
    }
    group.set(id, callback);
    if (first) {
      try {
        await send({ cmd: "plugin:event|listen", args: "{}", event: name });
      } catch (error) {
        listeners.delete(name);
        throw error;
      }
    }
    return () => {
      const current = listeners.get(name);
      if (!current || !current.delete(id) || current.size > 0) return;
      listeners.delete(name);
      send({ cmd: "plugin:event|unlisten", args: "{}", event: name }).catch(() => {});
    };
  };
  const deliver = (name, payloadText) => {
    const group = listeners.get(name);
    if (!group) return;
    const payload = JSON.parse(payloadText);
    for (const callback of Array.from(group.values())) {
      try { callback({ event: name, payload }); } catch (error) { console.error(error); }
    }
  };
  const convertFileSrc = (path, scheme) =>
      String(scheme) + "://localhost/" + encodeURIComponent(String(path));
  Object.defineProperty(window, "__DRAVEL_HOST__", {
    value: Object.freeze({ invoke, listen, convertFileSrc, deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace

// The script returns at once if the page lacks the message handler or already has the host object,
// so running it twice in one page keeps the first object and its listeners.
const std::string& HostObjectScript() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid; the language makes concurrent first calls wait for one initialisation.
  static const std::string script(kScript);
  return script;
}

// The body uses name and payload as free variables, so the call must supply both as arguments. The
// payload must be JSON text, not an object, because deliver parses it: the text {"n":1} reaches
// each callback as an object whose n is 1.
std::string DeliverFunctionBody() {
  // Without the host object the body does nothing instead of throwing, and the explicit null gives
  // the call a definite result rather than undefined.
  return "if (window.__DRAVEL_HOST__) window.__DRAVEL_HOST__.deliver(name, payload); return null;";
}

// Quotes inside the text come out escaped: a"b becomes "a\"b".
std::string JsonStringLiteral(std::string_view text) { return Logic::JsonQuote::QuoteJsonString(text); }

}  // namespace Platform::HostScript
