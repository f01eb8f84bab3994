// Overloaded: a set of lambdas as one visitor, for std::visit over a variant
// whose every alternative must be answered. Unlike a chain of get_if tests,
// a visit that misses an alternative does not compile, so adding an
// alternative lists every site that has to decide what to do with it.
//
//   std::visit(Overloaded{[](const A&) { ... }, [](const B&) { ... }}, v);
#pragma once

namespace tabvell {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tabvell
