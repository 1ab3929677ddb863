#pragma once
// SHA-256 digests through OpenSSL's EVP interface. Pure functions; any thread.
// Used for icon keys, hosted-file integrity checks and the loot-signature digest.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Sha256 {

using Digest = std::array<std::uint8_t, 32>;

// The digest of `bytes`. Aborts only when the crypto library itself cannot
// run (out of memory), which no caller could recover from.
Digest Sha256Digest(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// `digest` as 64 lower-case hexadecimal digits.
std::string DigestHex(const Digest& digest);

// `digest` in standard base64 with padding (44 characters), as content security
// policies name script hashes.
std::string DigestBase64(const Digest& digest);

}  // namespace Platform::Sha256
