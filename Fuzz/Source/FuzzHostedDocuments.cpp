// FuzzHostedDocuments: the decoders of the resource host's manifest and of
// the update state ("HostedResources.json") on arbitrary bytes. Besides
// crashes and sanitizer reports it traps when a property breaks: what either
// decoder accepts, its writer writes in a form that reads back to the same
// record and the same text.

#include "Desktop/Source/Market/UpdateStateRecord.hpp"
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace Tracking;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint64_t kLimit = 1 << 20;

void FuzzManifest(const Json::Value& value) {
  auto manifest = ResourceDocuments::DecodeManifest(value);
  if (!manifest) return;
  const std::string text = ResourceDocuments::ManifestText(*manifest);
  auto again = Json::ParseJsonBytes(text, kLimit);
  Check(again.has_value());
  auto decoded = ResourceDocuments::DecodeManifest(*again);
  Check(decoded.has_value() && *decoded == *manifest);
  Check(ResourceDocuments::ManifestText(*decoded) == text);
}

void FuzzUpdateState(const Json::Value& value) {
  auto state = Desktop::HostedResources::DecodeUpdateState(value);
  if (!state) return;
  const auto text = Desktop::HostedResources::EncodeUpdateState(*state, kLimit * 4);
  Check(text.has_value());
  auto again = Json::ParseJsonBytes(*text, kLimit * 4);
  Check(again.has_value());
  auto decoded = Desktop::HostedResources::DecodeUpdateState(*again);
  Check(decoded.has_value() && *decoded == *state);
  Check(Desktop::HostedResources::EncodeUpdateState(*decoded, kLimit * 4) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = Json::ParseJsonBytes(bytes, kLimit);
  if (!value) return 0;
  FuzzManifest(*value);
  FuzzUpdateState(*value);
  return 0;
}
