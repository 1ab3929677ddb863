#pragma once
// SourceHeaders: the header lines a source request sends and what is read
// from an answer's head: whether its body is coded, and its validators
// (ETag, Last-Modified) and Retry-After, each taken only when its bytes are
// usable. Pure functions; any thread (the current time is a parameter).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Source/CurlClient.hpp"

namespace Desktop::SourceHeaders {

using Platform::CurlClient::HeaderField;

inline constexpr std::size_t kMaxEntityTagBytes = 256;
inline constexpr std::size_t kMaxLastModifiedBytes = 128;
inline constexpr std::string_view kAccept = "application/json,image/webp,image/png,text/html";

// What decides a request's header lines.
struct RequestShape {
  bool Post = false;                        // Content-Type "application/json".
  std::optional<std::string> EntityTag;     // If-None-Match.
  std::optional<std::string> LastModified;  // If-Modified-Since.
  bool Manifest = false;                    // Cache-Control "no-cache".
};

// In the order sent: Content-Type, If-None-Match, If-Modified-Since,
// Cache-Control, Accept, Accept-Encoding "identity". A validator that is
// empty or not usable (it could end the line early) is left out, so the
// request goes unconditional.
std::vector<std::string> RequestHeaderLines(const RequestShape& shape);

// True when every byte is a tab or lies in 0x20-0x7E.
bool IsUsableHeaderValue(std::string_view value);

// The first field of that name, matched without regard to case; null when none.
const HeaderField* FindField(const std::vector<HeaderField>& fields, std::string_view name);

// The field's value when it is usable and at most `max_bytes` long (an empty
// value is empty text); otherwise nothing.
std::optional<std::string> ReadValidator(const std::vector<HeaderField>& fields, std::string_view name,
                                         std::size_t max_bytes);

// Seconds to wait: ASCII digits with an optional leading "+" within 64 bits,
// else an RFC 2822 date and time turned into whole seconds from `now` (0 when
// it is not in the future); nothing for an unusable value or anything else.
std::optional<std::uint64_t> ReadRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// True unless a Content-Encoding field holds anything but exactly "identity".
bool IsIdentityCoded(const std::vector<HeaderField>& fields);

}  // namespace Desktop::SourceHeaders
