// DecimalReading: the 64- and 128-bit forms of the shared lenient digit reader.

#include "Tracking/Source/Json/DecimalReading.hpp"

#include "Logic/Source/DecimalText.hpp"

#include <limits>

namespace Tracking::DecimalReading {
namespace {

// The largest value of the requested type goes to the shared digit reader as its limit, so one
// template serves both widths, and a text the reader refuses comes back as an empty optional.
template <class Unsigned>
std::optional<Unsigned> ReadDigits(std::string_view text) {
  const auto value = Logic::DecimalText::ReadLenientDigits(text, std::numeric_limits<Unsigned>::max());
  if (!value) return std::nullopt;
  return static_cast<Unsigned>(*value);
}

}  // namespace

std::optional<uint64_t> ReadUnsigned64(std::string_view text) { return ReadDigits<uint64_t>(text); }

std::optional<uint64_t> ReadUnsigned64WithPlus(std::string_view text) {
  // At most one plus is dropped: "+7" goes on as "7", "++7" as "+7".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return ReadDigits<uint64_t>(text);
}

std::optional<unsigned __int128> ReadUnsigned128(std::string_view text) {
  return ReadDigits<unsigned __int128>(text);
}

}  // namespace Tracking::DecimalReading
