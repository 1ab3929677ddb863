#pragma once
// EnumNames: the text names of small closed enumerations whose values run
// 0, 1, 2, ... in the order of a name table, and the exact inverse. Pure; any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace Logic::EnumNames {

// The name of `value`; a value outside the table (only a cast can make one)
// reads "Invalid" rather than failing.
template <class Enum, std::size_t N>
constexpr std::string_view NameOf(const std::array<std::string_view, N>& names, Enum value) {
  const auto index = static_cast<std::size_t>(static_cast<std::underlying_type_t<Enum>>(value));
  return index < N ? names[index] : std::string_view("Invalid");
}

// The value whose name is exactly `name` (byte for byte), else nothing.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> ParseName(const std::array<std::string_view, N>& names,
                                        std::string_view name) {
  for (std::size_t index = 0; index < N; ++index) {
    if (names[index] == name) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

}  // namespace Logic::EnumNames
