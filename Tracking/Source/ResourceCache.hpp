#pragma once
// The resource cache: size-limited reads of cached runtime resources, the
// integrity test of hosted bytes, the checks a published manifest must pass
// and the folder layout of verified resource sets. Synchronous file work:
// callers on the asynchronous run time use the blocking pool. Any thread.

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Tracking::ResourceCache {

// The file's bytes, reading at most `limit` + 1 bytes. "HostedResources":
// "Cached resource unavailable." (missing, unreadable) or "Cached resource
// exceeds its size limit." (more than `limit`; exactly `limit` passes).
Logic::Expected<std::string> ReadCachedResource(const std::filesystem::path& path, std::uint64_t limit);

// True for exactly 64 lower-case hexadecimal digits.
bool IsSha256Hex(std::string_view text);

// Nothing when `bytes` has `size` bytes and the SHA-256 hex digest `sha256`;
// else "HostedResources" / "Hosted file integrity check failed; previous file
// retained.". The digest is only computed when the length matches.
Logic::Expected<void> VerifyBytes(std::string_view bytes, std::uint64_t size, std::string_view sha256);

}  // namespace Tracking::ResourceCache
