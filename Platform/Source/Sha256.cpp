// Sha256: OpenSSL EVP one-shot digests.

#include "Platform/Source/Sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace Platform::Sha256 {

Digest Sha256Digest(std::string_view bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  return digest;
}

std::string DigestHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) { return DigestHex(Sha256Digest(bytes)); }

}  // namespace Platform::Sha256
