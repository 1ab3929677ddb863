#pragma once
// Expected<T, E>: a result or an error, returned by every fallible function.
// It is must-use: dropping one is a compiler warning, and a caller that means to
// drop it says why through IgnoreError. std::expected underneath where the
// library has it; clang 14 and emscripten's libc++ get the small implementation
// below with the same interface. Value type; any thread.

#include "Logic/Source/CommandError.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L
namespace Logic {
template <class E>
using Unexpected = std::unexpected<E>;

// std::expected itself is not [[nodiscard]] in libstdc++, so the result type is
// a thin class over it that is. Every constructor and assignment is
// std::expected's; only the comparisons below are added.
template <class T, class E = CommandError>
class [[nodiscard]] Expected : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  using Base::operator=;
};

// A result or an error, which a comparison with a plain value must not take for a value.
template <class U>
inline constexpr bool kIsResultOrError = false;
template <class T, class E>
inline constexpr bool kIsResultOrError<Expected<T, E>> = true;
template <class T, class E>
inline constexpr bool kIsResultOrError<std::expected<T, E>> = true;
template <class G>
inline constexpr bool kIsResultOrError<std::unexpected<G>> = true;

// Results compare as std::expected compares them, with a result, an error or
// a value. std::expected's own comparisons are worse matches for the derived
// type: a comparison of two results would pick the one with a plain value and
// call two equal errors unequal, one with an error would be ambiguous, and one
// with the value on the left would not build.
template <class T, class E, class U, class G>
constexpr bool operator==(const Expected<T, E>& left, const Expected<U, G>& right) {
  return static_cast<const std::expected<T, E>&>(left) == static_cast<const std::expected<U, G>&>(right);
}
template <class T, class E, class G>
constexpr bool operator==(const Expected<T, E>& left, const Unexpected<G>& right) {
  return static_cast<const std::expected<T, E>&>(left) == right;
}
template <class T, class E, class U>
  requires(!std::is_void_v<T> && !kIsResultOrError<U>)
constexpr bool operator==(const Expected<T, E>& left, const U& right) {
  return left.has_value() && bool(*left == right);
}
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

// Drops a result on purpose, for the few calls whose failure changes nothing
// for the caller: `IgnoreError(shell.Emit(...), "a closed window misses the event");`.
// The reason is a string literal, kept for the reader.
template <class T, class E, std::size_t N>
constexpr void IgnoreError(const Expected<T, E>& /*result*/, const char (&/*why*/)[N]) {
  static_assert(N > 1, "Say why the error may be dropped.");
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
