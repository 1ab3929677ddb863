// Sha256: OpenSSL EVP one-shot digests.

#include "Platform/Source/Sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace Platform::Sha256 {

namespace {

// Fetched once: an implicit fetch on every digest costs more than hashing a
// short text. The algorithm object is immutable and safe to share.
const EVP_MD* Sha256Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) std::abort();
  return algorithm;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One digest context per thread, reset for each digest: making and freeing
// one per digest costs about as much as hashing a short text.
EVP_MD_CTX* ThreadContext() {
  thread_local const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (context == nullptr) std::abort();
  return context.get();
}

}  // namespace

Digest Sha256Digest(std::string_view bytes) {
  Digest digest{};
  unsigned int length = 0;
  EVP_MD_CTX* context = ThreadContext();
  if (EVP_DigestInit_ex2(context, Sha256Algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
    std::abort();
  }
  return digest;
}

std::string DigestHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '\0');
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0f];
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
