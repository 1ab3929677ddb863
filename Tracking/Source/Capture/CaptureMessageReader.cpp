// CaptureMessageReader: line framing, limits, decoding and checks.

#include "Tracking/Source/Capture/CaptureMessageReader.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Tracking/Source/Capture/CaptureChecks.hpp"

namespace Tracking::CaptureMessageReader {

using CaptureProtocol::CaptureWorkerMessage;
using Logic::Expected;

// Latches the reader and gives up the held bytes. The caller gets the specific error once; later
// Feed calls stop at the flag with the general one.
Expected<std::vector<CaptureWorkerMessage>> CaptureMessageReader::Failed(Logic::CommandError error) {
  has_failed_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return Logic::Unexpected(std::move(error));
}

Expected<std::vector<CaptureWorkerMessage>> CaptureMessageReader::Feed(std::string_view chunk) {
  if (has_failed_)
    return Logic::Fail(ErrorCodes::kCaptureProtocol, "Capture message reader has failed.");
  // Tested before the append, so buffer_ never holds more than 1048576 bytes, however large the
  // chunk is.
  if (buffer_.size() + chunk.size() > kMaxBufferBytes)
    return Failed(Logic::NewCommandError(ErrorCodes::kCaptureBuffer, "Capture output exceeded its buffer limit."));
  buffer_.append(chunk);

  std::vector<CaptureWorkerMessage> messages;
  // This view points into buffer_, so nothing may change the buffer until the erase after the
  // loop.
  const std::string_view held(buffer_);
  size_t start = 0;
  for (size_t end = held.find('\n'); end != std::string_view::npos; end = held.find('\n', start)) {
    const std::string_view line = held.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.size() > kMaxLineBytes)
      return Failed(Logic::NewCommandError(ErrorCodes::kCaptureMessage, "Capture message exceeded its limit or was empty."));
    auto message = CaptureProtocol::DecodeCaptureWorkerMessage(line);
    if (!message) return Failed(Logic::NewCommandError(ErrorCodes::kCaptureMessage, "Invalid capture message."));
    if (auto checked = CaptureChecks::ValidateCaptureWorkerMessage(*message); !checked)
      return Failed(std::move(checked).error());
    messages.push_back(std::move(*message));
  }
  // The tail has no line feed yet. Past 65536 bytes it can't become a valid line, so it fails now
  // rather than after more chunks.
  if (held.size() - start > kMaxLineBytes)
    return Failed(Logic::NewCommandError(ErrorCodes::kCaptureMessage, "Capture message exceeded its limit."));
  // Drops all finished lines in one step: with "A\nB\nC" held, start is 4 and "C" stays.
  buffer_.erase(0, start);
  return messages;
}

}  // namespace Tracking::CaptureMessageReader
