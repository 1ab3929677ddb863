// WasmMain: the WebAssembly entry of the page's application layer. It connects the
// Application to the page's script glue (ApplicationGlue.mjs): calls into the
// script go through the `Module.dravel` object the glue installs, calls from the
// script come in through the exported Dravel* functions. Thread: the page's one.

#include "Frontend/Source/Application.hpp"

#include <emscripten.h>

#include <cstdint>
#include <memory>

// clang-format off
EM_JS(void, DravelHostInvoke, (uint32_t id, const char* command, const char* args), {
  Module.dravel.invoke(id, UTF8ToString(command), UTF8ToString(args));
});
// UTF8ToString copies the text into a script string, so the C++ buffer need not outlive the call.
// It stops at the first zero byte.
EM_JS(void, DravelHostListen, (uint32_t id, const char* event), {
  Module.dravel.listen(id, UTF8ToString(event));
});
EM_JS(void, DravelDocumentSetup, (const char* role), {
  Module.dravel.setup(UTF8ToString(role));
});
// The snapshot and editor arrive as JSON texts, with "null" standing for none. A bool crosses as
// an int here, and `busy !== 0` gives the script a real boolean again.
EM_JS(void, DravelDocumentRender, (const char* role, const char* snapshot, const char* editor,
                                   const char* error, int busy), {
  Module.dravel.render(UTF8ToString(role), UTF8ToString(snapshot), UTF8ToString(editor),
                       UTF8ToString(error), busy !== 0);
});
EM_JS(void, DravelDocumentDeliver, (const char* name, const char* value), {
  Module.dravel.deliver(UTF8ToString(name), UTF8ToString(value));
});
// clang-format on

namespace {

using Frontend::Application::Application;
using Frontend::Application::DocumentPort;
using Frontend::DesktopBridge::HostPort;
using Frontend::DesktopBridge::HostReply;

class ScriptHost final : public HostPort {
 public:
  // A string_view need not end in a zero byte, which UTF8ToString relies on. The temporary
  // std::string adds one and lives until the call returns.
  void Invoke(uint32_t id, std::string_view command, std::string_view arguments) override {
    DravelHostInvoke(id, std::string(command).c_str(), std::string(arguments).c_str());
  }
  void Listen(uint32_t id, std::string_view event) override {
    DravelHostListen(id, std::string(event).c_str());
  }
};

class ScriptDocument final : public DocumentPort {
 public:
  void Setup(std::string_view role) override { DravelDocumentSetup(std::string(role).c_str()); }
  void Render(std::string_view role, std::string_view snapshot, std::string_view editor,
              std::string_view error, bool busy) override {
    DravelDocumentRender(std::string(role).c_str(), std::string(snapshot).c_str(),
                         std::string(editor).c_str(), std::string(error).c_str(), busy ? 1 : 0);
  }
  void Deliver(std::string_view name, std::string_view value) override {
    DravelDocumentDeliver(std::string(name).c_str(), std::string(value).c_str());
  }
};

// The page's one application, created by DravelStart.
struct Page {
  // Members are destroyed in reverse order, so App goes first and the Scope outlives the
  // application's signals and effects, as Reactive requires. Keep App last.
  Frontend::Reactive::Scope Scope;
  ScriptHost Host;
  ScriptDocument Document;
  std::unique_ptr<Application> App;
};

// The static is built on the first call, and later calls return the same object, so the exported
// functions share one Page.
Page& ThePage() {
  static Page page;
  return page;
}

}  // namespace

extern "C" {

// A second call returns early and keeps the running application. App is stored before Start()
// runs, so a script call that comes back in during Start() already finds it.
EMSCRIPTEN_KEEPALIVE void DravelStart(const char* role, const char* report_id) {
  Page& page = ThePage();
  if (page.App) return;
  page.App = std::make_unique<Application>(page.Scope, page.Host, page.Document, role, report_id);
  page.App->Start();
}

// Without an application the reply is dropped. `id` is the number that Invoke handed to the
// script.
EMSCRIPTEN_KEEPALIVE void DravelReply(uint32_t id, int ok, const char* json) {
  if (ThePage().App) ThePage().App->Bridge().OnReply(id, HostReply{ok != 0, json});
}

// An event has no failure flag of its own, so it is wrapped as a successful reply. `id` is the
// subscription's number from Listen.
EMSCRIPTEN_KEEPALIVE void DravelEvent(uint32_t id, const char* json) {
  if (ThePage().App) ThePage().App->Bridge().OnEvent(id, HostReply{true, json});
}

EMSCRIPTEN_KEEPALIVE void DravelListenFailed(uint32_t id, const char* message) {
  if (ThePage().App) ThePage().App->Bridge().OnListenFailed(id, message);
}

// `json` is the payload as JSON and `text` the same input as plain text: typing 1.5 as a quantity
// gives "1.5" with quotes in the first and without them in the second.
EMSCRIPTEN_KEEPALIVE void DravelDispatch(const char* kind, const char* json, const char* text) {
  if (ThePage().App) ThePage().App->Dispatch(kind, json, text);
}

}  // extern "C"

// Nothing is started here. The application exists only once the script calls DravelStart.
int main() { return 0; }
