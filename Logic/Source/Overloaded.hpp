#pragma once
// Overloaded: one visitor made of several lambdas, for std::visit over our
// variants. Give it one lambda per alternative and no catch-all: a variant
// that gains an alternative then fails to compile until it is handled.
// Pure; any thread.
//
//   std::visit(Logic::Overloaded{
//                  [](const Start&) { ... },
//                  [](const Stop& stop) { ... },
//              },
//              command);

namespace Logic {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace Logic
