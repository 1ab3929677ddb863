// ApplicationGlue: connects the WebAssembly application layer to the host bridge
// and the document layer. The module calls `Module.dravel.*`; replies, events and
// dispatches go back through its exported Dravel* functions. Strings cross as
// UTF-8 in the module's memory.

import * as Dom from "./Dom.mjs";
import { invokeCommand, listenEvent } from "./HostBridge.mjs";

const messageOf = (value) =>
  value && typeof value === "object" && typeof value.Message === "string" ? value.Message : "";

// A failure of the bridge itself (no desktop host, say) becomes a CommandError
// like the host's own refusals; the host's values pass unchanged.
const bridgeError = (error) =>
  error instanceof Error ? { Code: "BridgeError", Message: error.message } : error;

// Strings enter the module's memory as UTF-8 in one native pass, whatever their size.
const utf8 = new TextEncoder();
const kDirectUnits = 64 * 1024;

const jsonOf = (value) => {
  const text = JSON.stringify(value === undefined ? null : value);
  return text === undefined ? "null" : text;
};

// First reads a window does not need for its presentation: the main window
// shows nothing of the item catalogue or of the capture network when it is
// revealed, so they are sent once the presentation has ended, and neither
// checking the catalogue nor listing the adapters through the capture worker
// holds up the reveal.
const kAfterPresentation = { main: new Set(["read_catalogue", "ReadCaptureNetwork"]) };

// The document layer's exports the application layer hands values to.
const kDeliveries = new Set(["catalogue", "catalogueFailure", "report", "marketStatus", "marketError",
  "CaptureStatus", "DiagnosticStatus", "SignatureUpdateStatus", "ActivityLogStatus"]);

export function startApplication(createModule, wasmName) {
  let module = null;
  const withStrings = (texts, body) => {
    const pointers = texts.map((text) => {
      // A text of up to kDirectUnits UTF-16 units is encoded straight into
      // the module's memory, in room for three bytes a unit (the most one
      // takes); a longer one is encoded first and gets just its own size.
      if (text.length <= kDirectUnits) {
        const room = text.length * 3;
        const pointer = module._malloc(room + 1);
        // The view is taken after the allocation, which may have grown the memory.
        const { written } = utf8.encodeInto(text, module.HEAPU8.subarray(pointer, pointer + room));
        module.HEAPU8[pointer + written] = 0;
        return pointer;
      }
      const bytes = utf8.encode(text);
      const pointer = module._malloc(bytes.length + 1);
      module.HEAPU8.set(bytes, pointer);
      module.HEAPU8[pointer + bytes.length] = 0;
      return pointer;
    });
    try {
      body(...pointers);
    } finally {
      pointers.forEach((pointer) => module._free(pointer));
    }
  };
  const dispatch = (kind, payload) => {
    if (!module) return;
    const text = typeof payload === "string" ? payload : "";
    withStrings([String(kind), jsonOf(payload), text], (k, j, t) => module._DravelDispatch(k, j, t));
  };
  // Hands a command's reply, or its failure, to the application layer.
  const answer = (id, reply) =>
    reply.then(
      (value) => withStrings([jsonOf(value)], (j) => module._DravelReply(id, 1, j)),
      (error) => withStrings([jsonOf(bridgeError(error))], (j) => module._DravelReply(id, 0, j)));
  // The event the application layer is checking. A render it causes that
  // shows this very text shows the event's own payload, which the text was
  // written from, instead of parsing the text again; any other text (an
  // earlier snapshot after a refusal, say) is parsed.
  let delivering = null;
  const dravel = {
    invoke(id, command, argumentsJson) {
      const args = JSON.parse(argumentsJson);
      const send = () => invokeCommand(command, args);
      answer(id, kAfterPresentation[Dom.role()]?.has(command) ? Dom.presented().then(send) : send());
    },
    listen(id, name) {
      listenEvent(name, (payload) => {
        const text = jsonOf(payload);
        delivering = payload !== null && typeof payload === "object" ? { text, payload } : null;
        try {
          withStrings([text], (j) => module._DravelEvent(id, j));
        } finally {
          delivering = null;
        }
      }).then(
        (unlisten) => Dom.keepSubscription(unlisten),
        (error) => withStrings([error instanceof Error ? error.message : messageOf(error)],
                               (m) => module._DravelListenFailed(id, m)));
    },
    setup(role) {
      Dom.setup(role, dispatch);
    },
    render(role, snapshot, editor, error, busy) {
      const value = delivering !== null && delivering.text === snapshot ? delivering.payload : JSON.parse(snapshot);
      Dom.render(role, value, JSON.parse(editor), error, busy);
    },
    deliver(name, value) {
      const receive = kDeliveries.has(name) ? Dom[name] : null;
      if (typeof receive === "function") receive(JSON.parse(value));
    },
  };
  return createModule({
    dravel,
    locateFile: (path) => (path.endsWith(".wasm") ? wasmName : path),
  }).then((instance) => {
    module = instance;
    withStrings([Dom.role(), Dom.reportId()], (role, id) => module._DravelStart(role, id));
    return instance;
  });
}
