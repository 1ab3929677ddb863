// Sha256: OpenSSL EVP one-shot digests.

#include "Platform/Source/Sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace Platform::Sha256 {

namespace {

// Fetched once: an implicit fetch on every digest costs more than hashing a
// short text. The algorithm object is immutable and safe to share.
const EVP_MD* Sha256Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) std::abort();
  return algorithm;
}

}  // namespace

Digest Sha256Digest(std::string_view bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, Sha256Algorithm(), nullptr) != 1 ||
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

std::string DigestBase64(const Digest& digest) {
  unsigned char text[45] = {};
  const int length = EVP_EncodeBlock(text, digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

std::string Sha256Hex(std::string_view bytes) { return DigestHex(Sha256Digest(bytes)); }

}  // namespace Platform::Sha256
