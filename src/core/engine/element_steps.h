#pragma once
// Element-wise steps: the lists met inside the trees that compilation,
// lowering and emission walk (items of a list, arguments of a call, CASE
// alternatives, map entries, children of AND and OR, UNION branches) are
// processed by applying the walk's routine to each element.
//
// Every step keeps list order and gives one result per element; a fallible
// routine's first error is the step's result, no later element is looked at
// and results already made are dropped. Steps add nothing of their own: the
// caller joins, wraps or reorders.

#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/result.h"

namespace nuxo::core {

namespace element_steps_detail {
template <class F, class T>
using Outcome = std::remove_cvref_t<std::invoke_result_t<F&, const T&>>;
}  // namespace element_steps_detail

// `routine` (element -> Result<R, E>) over every element.
template <class T, class F>
auto map_elements(std::span<const T> elements, F&& routine)
    -> Result<std::vector<typename element_steps_detail::Outcome<F, T>::value_type>,
              typename element_steps_detail::Outcome<F, T>::error_type> {
  std::vector<typename element_steps_detail::Outcome<F, T>::value_type> out;
  out.reserve(elements.size());
  for (const T& element : elements) {
    auto result = std::invoke(routine, element);
    if (!result) return Err(std::move(result).error());
    out.push_back(std::move(*result));
  }
  return out;
}

// A routine that cannot fail (element -> R) over every element.
template <class T, class F>
auto rewrite_elements(std::span<const T> elements, F&& routine)
    -> std::vector<element_steps_detail::Outcome<F, T>> {
  std::vector<element_steps_detail::Outcome<F, T>> out;
  out.reserve(elements.size());
  for (const T& element : elements) out.push_back(std::invoke(routine, element));
  return out;
}

// `routine` over the value of every (key, value) entry; keys are copied.
// `key_of` and `value_of` read an entry.
template <class Entry, class KeyOf, class ValueOf, class F>
auto map_keyed_entries(std::span<const Entry> entries, KeyOf&& key_of, ValueOf&& value_of, F&& routine) {
  using Value = std::remove_cvref_t<std::invoke_result_t<ValueOf&, const Entry&>>;
  using R = element_steps_detail::Outcome<F, Value>;
  using Out = std::vector<std::pair<std::string, typename R::value_type>>;
  Out out;
  out.reserve(entries.size());
  for (const Entry& entry : entries) {
    auto result = std::invoke(routine, std::invoke(value_of, entry));
    if (!result) return Result<Out, typename R::error_type>(Err(std::move(result).error()));
    out.emplace_back(std::string(std::invoke(key_of, entry)), std::move(*result));
  }
  return Result<Out, typename R::error_type>(std::move(out));
}

// `routine` over the WHEN and then the THEN of every (WHEN, THEN)
// alternative; a failing THEN drops its lowered WHEN.
template <class Alternative, class WhenOf, class ThenOf, class F>
auto map_case_alternatives(std::span<const Alternative> alternatives, WhenOf&& when_of, ThenOf&& then_of,
                           F&& routine) {
  using Part = std::remove_cvref_t<std::invoke_result_t<WhenOf&, const Alternative&>>;
  using R = element_steps_detail::Outcome<F, Part>;
  using Out = std::vector<std::pair<typename R::value_type, typename R::value_type>>;
  Out out;
  out.reserve(alternatives.size());
  for (const Alternative& alternative : alternatives) {
    auto when = std::invoke(routine, std::invoke(when_of, alternative));
    if (!when) return Result<Out, typename R::error_type>(Err(std::move(when).error()));
    auto then = std::invoke(routine, std::invoke(then_of, alternative));
    if (!then) return Result<Out, typename R::error_type>(Err(std::move(then).error()));
    out.emplace_back(std::move(*when), std::move(*then));
  }
  return Result<Out, typename R::error_type>(std::move(out));
}

}  // namespace nuxo::core
