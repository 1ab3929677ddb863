// NpcapChecks: the service query, its decision and the library path.

#include "Desktop/Source/Capture/NpcapChecks.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Platform/Source/ChildProcess.hpp"

#include <array>
#include <cstdlib>

namespace Desktop::NpcapChecks {
namespace {

using Logic::DecimalText::TrimWhiteSpace;
using Logic::DecimalText::WhiteSpaceLengthAt;
using Platform::Runtime::Task;

// The first white-space separated word of `text`.
std::string_view FirstWord(std::string_view text) {
  text = TrimWhiteSpace(text);
  for (size_t at = 0; at < text.size(); ++at)
    if (WhiteSpaceLengthAt(text, at) > 0) return text.substr(0, at);
  return text;
}

// The state number of one "STATE : 4 RUNNING" line, or none when the line is
// no such line.
std::optional<uint32_t> StateOfLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (TrimWhiteSpace(line.substr(0, colon)) != "STATE") return std::nullopt;
  const std::string_view word = FirstWord(line.substr(colon + 1));
  if (word.empty()) return std::nullopt;
  return Logic::DecimalText::ParseLenientU32(word);
}

std::optional<bool> RunningFromOutput(std::string_view output) {
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto state = StateOfLine(line)) return *state == kServiceRunningState;
  }
  return std::nullopt;
}

struct ToolAnswer {
  int ExitCode = 0;
  std::string Output;
};

// Reads the tool's output to its end (stderr after stdout; the tool writes
// little there), waits for it and keeps its exit code.
Task<void> CollectToolAnswer(Platform::ChildProcess::Child child, std::shared_ptr<std::optional<ToolAnswer>> out) {
  auto input = child.TakeStdin();
  if (input) input->Close();
  auto output = child.TakeStdout();
  auto errors = child.TakeStderr();
  if (!output || !errors) co_return;
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    auto read = co_await output->ReadSome(buffer);
    if (!read) co_return;
    if (*read == 0) break;
    const size_t room = kMaxServiceOutputBytes - text.size();
    text.append(buffer.data(), std::min(room, *read));
  }
  for (;;) {
    auto read = co_await errors->ReadSome(buffer);
    if (!read || *read == 0) break;
  }
  co_await child.WaitForExit();
  if (auto code = child.ExitCode()) *out = ToolAnswer{*code, std::move(text)};
}

}  // namespace

NpcapState DecideNpcapState(int exit_code, std::string_view output) {
  // Invalid UTF-8 needs no replacing first: a malformed byte is never white
  // space, a colon, a digit or a letter of "STATE", so it decides nothing.
  if (exit_code == 0) return {true, RunningFromOutput(output)};
  if (exit_code == kServiceMissingExitCode) return {false, false};
  return {};
}

Task<NpcapState> QueryServiceTool(Platform::Runtime::Runtime& runtime, std::filesystem::path system_root,
                                  Platform::Runtime::Duration limit) {
  const std::filesystem::path program = system_root / "System32" / "sc.exe";
  Platform::ChildProcess::SpawnOptions options{program.string(), {"query", "npcap"}, {}};
  auto child = Platform::ChildProcess::Child::Spawn(runtime.MakeStrand(), options);
  if (!child) co_return NpcapState{};
  auto answer = std::make_shared<std::optional<ToolAnswer>>();
  Platform::Runtime::TaskHandle task = runtime.Spawn(CollectToolAnswer(std::move(*child), answer));
  if (!co_await task.JoinFor(limit)) {
    task.Cancel();  // Dropping the child kills the tool.
    co_await task.Join();
    co_return NpcapState{};
  }
  if (!*answer) co_return NpcapState{};
  co_return DecideNpcapState((*answer)->ExitCode, (*answer)->Output);
}

Task<void> QueryNpcapService(CaptureNetwork::OwnerHandle owner) {
  NpcapState state;
  if (const char* root = std::getenv("SystemRoot"))
    state = co_await QueryServiceTool(owner->RunTime(), root, owner->Options().ServiceQueryLimit);
  CaptureNetwork::StoreNpcapState(*owner, state.Installed, state.Running);
}

std::optional<std::filesystem::path> NpcapLibraryPath(std::optional<std::string_view> system_root) {
  if (!system_root) return std::nullopt;
  return std::filesystem::path(*system_root) / "System32" / "Npcap" / "wpcap.dll";
}

std::optional<std::string> KeepBoundedIdentity(std::optional<std::string> text) {
  if (!text || text->empty() || text->size() > kMaxReportIdentityBytes) return std::nullopt;
  return text;
}

}  // namespace Desktop::NpcapChecks
