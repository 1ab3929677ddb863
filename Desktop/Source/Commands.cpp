// Commands: argument decoding, task dispatch and replies.

#include "Desktop/Source/Commands.hpp"

#include "Desktop/Source/CommandFrame.hpp"
#include "Desktop/Source/MainThreadTasks.hpp"
#include "Desktop/Source/WindowCommands.hpp"

#include <optional>

namespace Desktop::Commands {

namespace {

using Logic::Expected;
using Platform::Runtime::Task;
using Platform::Shell::CommandCall;
using Platform::Shell::CommandReply;
using CommandFrame::Answer;

// Matches a call's name, reads the arguments it needs and spawns one task that owns the reply.
// Window actions go from their task to the main thread, the font listing goes to a blocking call,
// and the handshake steps are awaited in the task itself. Each task answers its reply once on
// every path. Shell, Runtime and Assets are plain pointers copied with the services, so what they
// point to must outlive the spawned tasks.
Expected<std::string> AsNull(const Expected<void>& result) {
  if (!result) return Logic::Unexpected(result.error());
  return std::string("null");
}

// The parameters are values because the task can run on after DispatchCommand has returned and its
// call object is gone.
Task<void> RunHandshake(CommandServices services, bool reveal, std::string label, std::string document_url,
                        CommandReply reply) {
  Expected<void> result;
  if (reveal) result = co_await WindowHandshake::RevealWindow(services.Handshake, label, document_url);
  else result = co_await WindowHandshake::PrepareWindow(services.Handshake, label, document_url);
  Answer(reply, AsNull(result));
}

Task<void> RunWindowAction(CommandServices services, std::string label, std::string action,
                           std::optional<std::string> id, CommandReply reply) {
  // The closure holds copies of the label, action and id, so the main thread reads nothing from
  // this coroutine's frame.
  std::function<Expected<void>()> act = [shell = services.Shell, label, action, id] {
    return WindowCommands::RunWindowAction(*shell, label, action, id);
  };
  auto result = co_await MainThreadTasks::RunOnMainThread<void>(*services.Shell, std::move(act),
                                                                "The window action was interrupted.");
  Answer(reply, AsNull(result));
}

Task<void> RunReadUiAssets(CommandServices services, std::string label, CommandReply reply) {
  if (!UiAssets::MayReadUiAssets(label)) {
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(UiAssets::kAccessRejected)));
    co_return;
  }
  const UiAssets::AssetOwner folders = *services.Assets;
  // The closure has its own copy of the folders, so the blocking read does not go through the
  // services pointer.
  auto read = [folders] { return UiAssets::ReadUiFontList(folders); };
  auto listing = co_await services.Runtime->RunBlocking(std::move(read));
  if (!listing) {
    Answer(reply, Logic::Unexpected(listing.error()));
    co_return;
  }
  Answer(reply, UiAssets::ListingJson(*listing));
}

Task<void> RunRefreshUiAssets(CommandServices services, std::string label, CommandReply reply) {
  // Narrower than the read above: only the exact label "main" passes, without asking
  // MayReadUiAssets.
  if (label != "main") {
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(UiAssets::kRefreshRejected)));
    co_return;
  }
  auto emitted = services.Shell->EmitAll(UiAssets::kChangedEvent, "null");
  if (!emitted) {
    // Only the text of the shell's error is kept; it is wrapped again as a UiAssets error.
    Answer(reply, Logic::Unexpected(UiAssets::UiAssetsError(emitted.error().Text)));
    co_return;
  }
  Answer(reply, std::string("null"));
}

}  // namespace

bool DispatchCommand(const CommandServices& services, CommandCall&& call) {
  const std::string& name = call.Name;
  const bool handshake = name == "PrepareWindow" || name == "RevealWindow";
  // This test must agree with the branches below. The refresh at the end has no name test, so a
  // name added here without a branch of its own would run the refresh.
  if (!handshake && name != "window_action" && name != "ReadUiAssets" && name != "RefreshUiAssets") return false;
  // Argument failures reach the page as a JSON string, before any work.
  const CommandFrame::CommandArguments arguments(name, call.ArgumentsJson);
  // Returns true because the call has been answered; false would make the shell reject it as well.
  auto reject = [&](const CommandFrame::ArgumentFailure& failure) {
    call.Reply.Reject(CommandFrame::ArgumentFailureJson(failure));
    return true;
  };
  if (handshake) {
    auto url = arguments.Text("documentUrl");
    if (!url) return reject(url.error());
    // Only the reply is moved out of the call, so name, which refers into it, can still be
    // compared here.
    services.Runtime->Spawn(RunHandshake(services, name == "RevealWindow", call.Label, std::move(*url), std::move(call.Reply)));
    return true;
  }
  if (name == "window_action") {
    auto action = arguments.Text("action");
    if (!action) return reject(action.error());
    auto id = arguments.OptionalText("id");
    if (!id) return reject(id.error());
    services.Runtime->Spawn(RunWindowAction(services, call.Label, std::move(*action), std::move(*id), std::move(call.Reply)));
    return true;
  }
  if (name == "ReadUiAssets") {
    services.Runtime->Spawn(RunReadUiAssets(services, call.Label, std::move(call.Reply)));
    return true;
  }
  services.Runtime->Spawn(RunRefreshUiAssets(services, call.Label, std::move(call.Reply)));
  return true;
}

}  // namespace Desktop::Commands
