// ResourceCache: bounded reads, digest checks, manifest and set checks.

#include "Tracking/Source/ResourceCache.hpp"

#include "Platform/Source/Sha256.hpp"

#include <fstream>

namespace Tracking::ResourceCache {

// Loops in chunks of up to 64 KiB and holds the whole content in memory, so `limit` also bounds
// the memory used, to one byte more than itself.
Logic::Expected<std::string> ReadCachedResource(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Logic::Fail("HostedResources", "Cached resource unavailable.");
  std::ifstream file(path, std::ios::binary);
  if (!file) return Logic::Fail("HostedResources", "Cached resource unavailable.");
  std::string bytes;
  // One byte past the limit is enough to tell an oversized file from an exact fit: with limit 10
  // the loop stops at 11 bytes. UINT64_MAX is kept as it is, because adding 1 would wrap to 0 and
  // nothing would be read.
  const std::uint64_t wanted = limit == UINT64_MAX ? limit : limit + 1;
  char buffer[65'536];
  while (bytes.size() < wanted) {
    const std::uint64_t room = wanted - bytes.size();
    file.read(buffer, static_cast<std::streamsize>(room < sizeof buffer ? room : sizeof buffer));
    bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    // A short last read sets both the eof and fail flags, so eof must be tested first; otherwise
    // the normal end of a file would be reported as unavailable.
    if (file.eof()) break;
    if (!file) return Logic::Fail("HostedResources", "Cached resource unavailable.");
  }
  if (file.bad()) return Logic::Fail("HostedResources", "Cached resource unavailable.");
  if (bytes.size() > limit) return Logic::Fail("HostedResources", "Cached resource exceeds its size limit.");
  return bytes;
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Logic::Expected<void> VerifyBytes(std::string_view bytes, std::uint64_t size, std::string_view sha256) {
  if (bytes.size() != size || Platform::Sha256::Sha256Hex(bytes) != sha256)
    return Logic::Fail("HostedResources", "Hosted file integrity check failed; previous file retained.");
  return {};
}

}  // namespace Tracking::ResourceCache
