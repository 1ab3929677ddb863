#pragma once
// FirstOf: two tasks of the run time raced against each other, for waits that
// must end at whichever of two things happens first (a lock or a
// cancellation). Kept apart from Runtime.hpp so that only its users compile
// Asio's operators. Thread: called from tasks.
//
//   auto first = co_await FirstOf(WaitForSignal(signal), permits.Acquire());
//   if (first.index() == 1) ... std::get<1>(std::move(first)) ...

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>
#include <variant>

#include "Platform/Source/Notification.hpp"

namespace Platform::Runtime {

// Runs both tasks at once on the calling task's strand and completes with the
// result of the one that ends first (index 0: `first`); the other is
// cancelled and unwound at its wait, and a result it had already made is
// dropped. Both must return a value.
template <class A, class B>
Task<std::variant<A, B>> FirstOf(Task<A> first, Task<B> second) {
  using namespace boost::asio::experimental::awaitable_operators;
  co_return co_await (std::move(first) || std::move(second));
}

}  // namespace Platform::Runtime
