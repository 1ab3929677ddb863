// LootSignatureFile: the stand-in worker's signature layout.

#include "Tracking/Source/Capture/LootSignatureFile.hpp"

#include "Platform/Source/Sha256.hpp"

namespace Tracking::LootSignatureFile {
namespace {

// Builds and checks a small binary file whose closing digest covers the header and the rules.
// Builder and inspector rely on the same offsets and byte order, so a layout change has to reach
// both. The caller of the builder keeps the version at 1 or more and the total within
// kMaximumBytes, or the inspector refuses the result.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kDigestBytes = 32;

void AppendU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Does no bounds check: four bytes must exist at `offset`. Bytes 01 02 00 00 give 0x0201, which is
// 513.
std::uint32_t ReadU32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

}  // namespace

bool HasSignatureHeader(std::string_view bytes) {
  return bytes.size() >= kMinimumBytes && bytes.size() <= kMaximumBytes && bytes.starts_with(kMagic) &&
         static_cast<std::uint8_t>(bytes[3]) == kFormat;
}

std::string BuildLootSignatureFile(std::uint32_t version, std::string_view rules) {
  std::string bytes(kMagic);
  bytes.push_back(static_cast<char>(kFormat));
  AppendU32(bytes, version);
  AppendU32(bytes, static_cast<std::uint32_t>(rules.size()));
  bytes += rules;
  const Platform::Sha256::Digest digest = Platform::Sha256::Sha256Digest(bytes);
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return bytes;
}

std::optional<std::uint32_t> InspectLootSignatureFile(std::string_view bytes) {
  // The header test passes from 30 bytes, but header and digest alone take 12 + 32 = 44. The
  // second test keeps the reads and the subtraction below in range.
  if (!HasSignatureHeader(bytes) || bytes.size() < kHeaderBytes + kDigestBytes) return std::nullopt;
  const std::uint32_t version = ReadU32(bytes, 4);
  const std::uint32_t rules = ReadU32(bytes, 8);
  // The total must match exactly, so trailing bytes are refused too: 100 rule bytes need a file of
  // 144.
  if (version == 0 || kHeaderBytes + std::size_t{rules} + kDigestBytes != bytes.size()) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - kDigestBytes);
  const Platform::Sha256::Digest digest = Platform::Sha256::Sha256Digest(body);
  if (bytes.substr(body.size()) != std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()))
    return std::nullopt;
  return version;
}

}  // namespace Tracking::LootSignatureFile
