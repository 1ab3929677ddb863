// WindowReadiness: the registry of prepared and revealed documents.

#include "Desktop/Source/Windows/WindowReadiness.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"

namespace Desktop::WindowReadiness {

namespace {

using Platform::PoisonMutex::PoisonMutex;

Logic::CommandError Unavailable() { return Logic::WindowEffectError(std::string(kReadinessUnavailable)); }

}  // namespace

uint64_t TakePresentationNumber(ReadinessOwner& owner) { return owner.Presentations.fetch_add(1); }

bool IsHandshakeLabel(std::string_view label) {
  return label == "main" || label == "spots" || label == "report" || label == "hud";
}

Logic::Expected<void> CheckWindowDocument(Platform::Shell::Shell& shell, std::string_view label,
                                          std::string_view document_url) {
  // Checked first, so the shell is never asked about a label outside the handshake. A wrong label
  // and a changed document give the same error.
  if (!IsHandshakeLabel(label)) return Logic::Fail(ErrorCodes::kCommandRejected, kDocumentNotCurrent);
  const std::string current = TRY(WindowErrors::FromShell(shell.Url(label)));
  if (current != document_url) return Logic::Fail(ErrorCodes::kCommandRejected, kDocumentNotCurrent);
  return {};
}

Logic::Expected<void> RecordPrepared(ReadinessOwner& owner, std::string_view label,
                                     std::string document_url) {
  auto locked = owner.Entries.Lock();
  if (!locked) return Logic::Unexpected(Unavailable());
  // Preparing a label again replaces its entry and clears Revealed, even for the same URL. The
  // window must then be revealed anew before ShowWindowIfRevealed will show it.
  locked->Value().insert_or_assign(std::string(label), ReadinessEntry{std::move(document_url), false});
  return {};
}

// It takes the map rather than the owner, so the caller holds the lock and can combine this with
// other work on the map. A missing entry and one for another document fail alike and change
// nothing.
Logic::Expected<void> MarkWindowRevealed(ReadinessMap& entries, std::string_view label,
                                         std::string_view document_url) {
  auto it = entries.find(label);
  if (it == entries.end() || it->second.DocumentUrl != document_url)
    return Logic::Unexpected(Logic::WindowEffectError(std::string(kNotPrepared)));
  it->second.Revealed = true;
  return {};
}

Logic::Expected<void> ShowWindowIfRevealed(Platform::Shell::Shell& shell, ReadinessOwner& owner,
                                           std::string_view label) {
  // The URL is fetched before locking, so the mutex is not held while the shell answers.
  const std::string current = TRY(WindowErrors::FromShell(shell.Url(label)));
  bool allowed = false;
  {
    auto locked = owner.Entries.Lock();
    if (!locked) return Logic::Unexpected(Unavailable());
    auto it = locked->Value().find(label);
    // The URL comparison matters as well as the flag: if the window has since moved on to another
    // document, the earlier reveal doesn't count for it.
    allowed = it != locked->Value().end() && it->second.Revealed && it->second.DocumentUrl == current;
  }
  // Not being allowed is a success without effect, so callers can't tell from the result whether
  // the window was shown.
  if (!allowed) return {};
  if (label == "hud") return ShowOverlayWindow(shell, label);
  return WindowErrors::FromShell(shell.Show(label));
}

Logic::Expected<void> ShowOverlayWindow(Platform::Shell::Shell& shell, std::string_view label) {
  TRY_VOID(WindowErrors::FromShell(shell.Show(label)));
  // On top of the always-on-top band, without activating it: a window raised
  // over the overlay in the meantime goes back under it.
  return WindowErrors::FromShell(shell.Raise(label));
}

Logic::Expected<void> ForgetWindowReadiness(ReadinessOwner& owner, std::string_view label) {
  auto locked = owner.Entries.Lock();
  if (!locked) return Logic::Unexpected(Unavailable());
  auto& entries = locked->Value();
  // Finding first lets the string view be used as the key without building a string. Once the
  // entry is gone, MarkWindowRevealed fails until RecordPrepared is called again.
  if (auto it = entries.find(label); it != entries.end()) entries.erase(it);
  return {};
}

}  // namespace Desktop::WindowReadiness
