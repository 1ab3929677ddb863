#pragma once
// CommandFrame: what every page command of the bridge has in common: reading
// its JSON arguments with the argument-failure texts the pages expect, the
// calling-window test against a command's allow-list, and the reply forms
// (a record's JSON text, the {"Code","Message"} rejection, an argument
// failure as a JSON string). The calling window always comes from the shell,
// never from the arguments. Pure; any thread.
//
//   CommandArguments arguments("SetCaptureExitLag", call.ArgumentsJson);
//   auto enabled = arguments.Bool("enabled");
//   if (!enabled) return call.Reply.Reject(ArgumentFailureJson(enabled.error()));
//   if (auto refused = CheckCaller(kCaptureSettingsAccess, call.Label); !refused) ...

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Shell.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/Requests.hpp"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Desktop::CommandFrame {

// An argument failure: the text the page receives as a JSON string.
struct ArgumentFailure {
  std::string Text;
  friend bool operator==(const ArgumentFailure&, const ArgumentFailure&) = default;
};

template <class T>
using Argument = Logic::Expected<T, ArgumentFailure>;

// "command {command} missing required key {key}"
ArgumentFailure MissingKey(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {message}"
ArgumentFailure InvalidArgument(std::string_view command, std::string_view key, std::string_view message);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
ArgumentFailure BytesPayload(std::string_view command, std::string_view key);

// The arguments of one call, read key by key in the command's order. A text
// that is not a JSON object reads like a raw byte payload: every key read
// fails with BytesPayload. Keys the command does not read are ignored. The
// member named `byte_list_key`, when given, is read straight into bytes as
// it is parsed (a file's content: no JSON value per element).
class CommandArguments {
 public:
  CommandArguments(std::string_view command, std::string_view arguments_json, std::string_view byte_list_key = {});

  Argument<bool> Bool(std::string_view key) const;                          // true or false
  Argument<std::string> Text(std::string_view key) const;                   // a string
  Argument<std::optional<std::string>> OptionalText(std::string_view key) const;  // absent, null or a string
  Argument<Tracking::Requests::CommandRequest> Request(std::string_view key) const;  // a CommandRequest
  // An array of numbers 0 to 255, one byte each; taken out of the arguments.
  Argument<std::string> ByteList(std::string_view key);

 private:
  Argument<const Tracking::Json::Value*> Find(std::string_view key, bool required) const;

  std::string command_;
  std::optional<Tracking::Json::Value> arguments_;  // Absent when not a JSON object.
  std::string byte_list_key_;
  std::optional<Logic::Expected<std::string, Tracking::Json::Error>> byte_list_;  // The key's array, read.
};

// Who may call a command, and the sentence of a refused call.
struct CommandAccess {
  std::span<const std::string_view> Allowed;  // Window labels, compared byte for byte.
  std::string_view Rejection;
};

// The allow-lists of the commands whose callers do not depend on their
// arguments (tracking_command and window_action decide per request).
inline constexpr std::string_view kMainWindow[] = {"main"};
inline constexpr std::string_view kMainAndReport[] = {"main", "report"};
inline constexpr std::string_view kMainAndSpots[] = {"main", "spots"};
inline constexpr std::string_view kHudWindow[] = {"hud"};
// SetCaptureExitLag, SelectCaptureAdapter, RefreshCaptureAdapters, ReadCaptureNetwork, RunDiagnostics.
inline constexpr CommandAccess kCaptureSettingsAccess{kMainWindow, "Capture settings are restricted to the main window."};
inline constexpr CommandAccess kMarketCancelAccess{kMainWindow, "Market cancellation access rejected."};
inline constexpr CommandAccess kMarketStatusAccess{kMainWindow, "Market status access rejected."};
inline constexpr CommandAccess kMarketRefreshAccess{kMainWindow, "Market refresh access rejected."};
inline constexpr CommandAccess kReportAccess{kMainAndReport, "Report access rejected."};
inline constexpr CommandAccess kCatalogueAccess{kMainAndSpots, "Catalogue access rejected."};
inline constexpr CommandAccess kHudAccess{kHudWindow, "HUD access rejected."};

bool IsAllowedLabel(std::span<const std::string_view> allowed, std::string_view label);
// "CommandRejected" with the command's sentence when `label` may not call it.
[[nodiscard]] Logic::Expected<void> CheckCaller(const CommandAccess& access, std::string_view label);

// The rejection value of a failed command: {"Code":...,"Message":...}.
std::string RejectCommand(const Logic::CommandError& error);
// An argument failure as the JSON string the page receives.
std::string ArgumentFailureJson(const ArgumentFailure& failure);

// Sends a command's outcome: the reply body (JSON text) or the rejection.
void Answer(Platform::Shell::CommandReply& reply, Logic::Expected<std::string> outcome);

}  // namespace Desktop::CommandFrame
