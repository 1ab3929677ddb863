#pragma once
// Expected<T, E>: a result or an error, returned by every fallible function.
// std::expected where the library has it; clang 14 and emscripten's libc++ get
// the small implementation below with the same interface. Value type; any thread.

#include "Logic/Source/CommandError.hpp"

#include <type_traits>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L
namespace Logic {
template <class E>
using Unexpected = std::unexpected<E>;
template <class T, class E = CommandError>
using Expected = std::expected<T, E>;
}  // namespace Logic
#else
#include <cassert>
#include <variant>

namespace Logic {

template <class E>
class Unexpected {
 public:
  constexpr explicit Unexpected(const E& error) : error_(error) {}
  constexpr explicit Unexpected(E&& error) : error_(std::move(error)) {}
  constexpr const E& error() const& { return error_; }
  constexpr E& error() & { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E = CommandError>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  constexpr Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)
  constexpr Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  constexpr Expected(const Unexpected<G>& error) : state_(std::in_place_index<1>, error.error()) {}
  template <class G>
  constexpr Expected(Unexpected<G>&& error)
      : state_(std::in_place_index<1>, std::move(error).error()) {}

  constexpr bool has_value() const { return state_.index() == 0; }
  constexpr explicit operator bool() const { return has_value(); }

  constexpr T& value() & { assert(has_value()); return std::get<0>(state_); }
  constexpr const T& value() const& { assert(has_value()); return std::get<0>(state_); }
  constexpr T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  constexpr T& operator*() & { return value(); }
  constexpr const T& operator*() const& { return value(); }
  constexpr T&& operator*() && { return std::move(*this).value(); }
  constexpr T* operator->() { return &value(); }
  constexpr const T* operator->() const { return &value(); }

  constexpr E& error() & { assert(!has_value()); return std::get<1>(state_); }
  constexpr const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
  constexpr E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr Expected() = default;
  template <class G>
  constexpr Expected(const Unexpected<G>& error) : error_(error.error()), failed_(true) {}
  template <class G>
  constexpr Expected(Unexpected<G>&& error) : error_(std::move(error).error()), failed_(true) {}

  constexpr bool has_value() const { return !failed_; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr void value() const { assert(has_value()); }
  constexpr void operator*() const { assert(has_value()); }
  constexpr E& error() & { assert(failed_); return error_; }
  constexpr const E& error() const& { assert(failed_); return error_; }
  constexpr E&& error() && { assert(failed_); return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace Logic
#endif

namespace Logic {

// Shorthand for the common failure: `return Fail("Busy", "The backend is busy.");`
inline Unexpected<CommandError> Fail(std::string_view code, std::string_view message) {
  return Unexpected<CommandError>(NewCommandError(code, message));
}

}  // namespace Logic

// Unwraps an Expected or returns its error from the enclosing function.
// `const auto value = TRY(Parse(text));`. For Expected<void> use TRY_VOID.
#define TRY(expr)                                                    \
  __extension__({                                                    \
    auto try_result_ = (expr);                                       \
    if (!try_result_)                                                \
      return ::Logic::Unexpected(std::move(try_result_).error());    \
    *std::move(try_result_);                                         \
  })

#define TRY_VOID(expr)                                               \
  do {                                                               \
    auto try_result_ = (expr);                                       \
    if (!try_result_)                                                \
      return ::Logic::Unexpected(std::move(try_result_).error());    \
  } while (false)
