#pragma once
// CaptureMessageReader: cuts the capture worker's standard output into lines,
// decodes and checks each one. One reader per worker process, owned by the
// task that reads that worker's output. Thread: that task alone.
//
//   CaptureMessageReader reader;
//   auto messages = reader.Feed(chunk);   // complete, checked messages
//   if (!messages) return Final(messages.error());  // the reader is failed for good

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::CaptureMessageReader {

inline constexpr size_t kMaxLineBytes = 65536;     // one line without its line feed
inline constexpr size_t kMaxBufferBytes = 1048576;  // held bytes plus one chunk

class CaptureMessageReader {
 public:
  // The messages the chunk completes, in line order (possibly none). On the
  // first fault nothing of the chunk is returned, the held bytes are dropped
  // and every later call fails with "CaptureProtocol".
  [[nodiscard]] Logic::Expected<std::vector<CaptureProtocol::CaptureWorkerMessage>> Feed(
      std::string_view chunk);

  bool HasFailed() const { return has_failed_; }
  // Bytes of an unfinished line held for the next chunk.
  size_t BufferedBytes() const { return buffer_.size(); }
  // A clean end of output: not failed and no unfinished line.
  bool EndedCleanly() const { return !has_failed_ && buffer_.empty(); }

 private:
  Logic::Expected<std::vector<CaptureProtocol::CaptureWorkerMessage>> Failed(Logic::CommandError error);

  std::string buffer_;
  bool has_failed_ = false;
};

// The same as reader.Feed(chunk).
[[nodiscard]] inline Logic::Expected<std::vector<CaptureProtocol::CaptureWorkerMessage>> FeedCaptureOutput(
    CaptureMessageReader& reader, std::string_view chunk) {
  return reader.Feed(chunk);
}

}  // namespace Tracking::CaptureMessageReader
