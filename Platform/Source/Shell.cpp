// Shell: the one-shot replies of page commands and scheme requests.

#include "Platform/Source/Shell.hpp"

namespace Platform::Shell {

namespace {
// Both reply types hold one callback, and a non-empty one means the answer is still owed. Sending
// empties it first; destroying or assigning over an unsent reply delivers a failure through it
// instead.
constexpr std::string_view kReplyLost =
    R"({"Code":"ReplyLost","Message":"The command ended without a reply."})";
}  // namespace

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    if (deliver_) deliver_(false, std::string(kReplyLost));
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

CommandReply::~CommandReply() {
  if (deliver_) deliver_(false, std::string(kReplyLost));
}

void CommandReply::Send(bool ok, std::string json) {
  if (!deliver_) return;
  // Emptied before the call, so a Send made from inside the callback, or the destructor
  // afterwards, finds nothing left to deliver.
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(ok, std::move(json));
}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
  if (this != &other) {
    // The overwritten request is still owed its answer; this operator is noexcept, so a callback
    // that throws here ends the program.
    if (deliver_) deliver_(SchemeResponse{.Status = 500, .Headers = {{"Content-Type", "text/plain"}}});
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

SchemeResponder::~SchemeResponder() {
  if (deliver_) deliver_(SchemeResponse{.Status = 500, .Headers = {{"Content-Type", "text/plain"}}});
}

void SchemeResponder::Respond(SchemeResponse response) {
  if (!deliver_) return;
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(response));
}

std::string WindowNotFoundText(std::string_view label) {
  return "Window not found: " + std::string(label) + ".";
}

}  // namespace Platform::Shell
