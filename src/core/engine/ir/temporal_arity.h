#pragma once
// How many arguments each temporal function takes, checked where a script
// starts and again where a call is lowered.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuxo::core {

// Why a temporal call of `name` with `arguments` arguments is refused (its
// argument count); nothing when it is not, or `name` is no temporal
// function.
std::optional<std::string> refuse_temporal_arity(std::string_view name, std::size_t arguments);

}  // namespace nuxo::core
