#pragma once
// The loot-signature file "signature.sigx" as our stand-in capture worker
// reads it. The program itself only checks the header ("SGF", format byte 3,
// 30 to 65,536 bytes); the rest is the worker's:
//
//   offset 0   "SGF"            3 bytes
//   offset 3   format 3         1 byte
//   offset 4   version          u32, little endian, at least 1
//   offset 8   rule bytes N     u32, little endian
//   offset 12  rules            N opaque bytes
//   then       SHA-256 of every byte before it (32 bytes)
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::LootSignatureFile {

inline constexpr std::string_view kMagic = "SGF";
inline constexpr std::uint8_t kFormat = 3;
inline constexpr std::size_t kMinimumBytes = 30;
inline constexpr std::size_t kMaximumBytes = 65'536;

// True when the file has the size bounds, the magic and the format byte.
bool HasSignatureHeader(std::string_view bytes);

// The file of `version` holding `rules`. The build uses it for the built-in signature.
std::string BuildLootSignatureFile(std::uint32_t version, std::string_view rules);

// The version of a complete, intact file (header, lengths and digest), or nothing.
std::optional<std::uint32_t> InspectLootSignatureFile(std::string_view bytes);

}  // namespace Tracking::LootSignatureFile
