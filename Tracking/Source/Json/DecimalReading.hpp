#pragma once
// DecimalReading: the lenient readings of decimal texts that the tracker's
// views apply to their own rows (a text that does not read is simply no
// number, never an error). Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tracking::DecimalReading {

// Unsigned digits only (leading zeros allowed), within 64 bits.
std::optional<uint64_t> ReadUnsigned64(std::string_view text);

// As ReadUnsigned64, with one optional leading "+".
std::optional<uint64_t> ReadUnsigned64WithPlus(std::string_view text);

// Unsigned digits only (leading zeros allowed), within 128 bits.
std::optional<unsigned __int128> ReadUnsigned128(std::string_view text);

}  // namespace Tracking::DecimalReading
