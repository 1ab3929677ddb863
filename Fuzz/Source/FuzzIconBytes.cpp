// FuzzIconBytes: the icon byte checks and the PNG/WebP conversion on
// arbitrary bytes. The first byte picks the extension the bytes are checked
// and converted for; the rest are the icon. Besides crashes and sanitizer
// reports it traps when a property breaks: a conversion that succeeds gives
// bytes that pass the check for the wanted format, and bytes already in the
// wanted format come back unchanged.

#include "Tracking/Source/Catalogue/IconKeys.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::string_view kExtensions[] = {"png", "webp", "gif"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view extension = kExtensions[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto checked = Tracking::IconKeys::ValidateIconBytes(bytes, extension);
  const auto converted = Tracking::IconKeys::ConvertIconToPng(bytes, extension);
  if (converted) {
    Check(Tracking::IconKeys::ValidateIconBytes(*converted, extension).has_value());
    if (checked) Check(*converted == bytes);
  }
  return 0;
}
