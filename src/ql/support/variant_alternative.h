#pragma once
// Whether a type is one of a variant's alternatives. Sum types that wrap a
// variant take exactly their alternatives in their converting constructor;
// std::variant's own converting constructor would also accept anything an
// aggregate alternative can be brace-initialised from.

#include <type_traits>
#include <variant>

namespace nuxo::ql {

template <class T, class Variant>
inline constexpr bool is_alternative_v = false;
template <class T, class... A>
inline constexpr bool is_alternative_v<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);

template <class T, class Variant>
concept AlternativeOf = is_alternative_v<std::remove_cvref_t<T>, Variant>;

}  // namespace nuxo::ql
