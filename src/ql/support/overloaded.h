#pragma once
// One visitor from several lambdas, for std::visit over tree variants. With a
// lambda per alternative and no catch-all, a new alternative fails to compile
// at every visit that does not handle it.

namespace nuxo::ql {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace nuxo::ql
