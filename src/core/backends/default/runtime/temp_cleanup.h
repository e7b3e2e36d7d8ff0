#pragma once
// Clearing the temporary objects that earlier statements left behind under
// the engine's reserved name prefixes.

#include <array>
#include <optional>
#include <string_view>

#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

class Connection;
struct Op;
struct StatementPlan;

// The reserved prefixes, in the order they are tested.
inline constexpr std::array<std::string_view, 13> kReservedTempPrefixes = {
    "__binds_", "__pad_",    "__union_", "__nuxo_fts_",         "__nuxo_gs_", "__nuxo_bulk_",  "__new_",
    "__deleted_", "__del_", "__set_",   "__label_transition_", "__merge_",   "__nuxo_native_"};

// The first reserved prefix `name` starts with (byte-wise, case-sensitive),
// or none.
std::optional<std::string_view> reserved_temp_prefix(std::string_view name);

// Drops every temporary table and view whose name starts with a reserved
// prefix. Names are listed first, then each object is dropped by its quoted
// name in a statement of its own. The first failure ends the call; objects
// already dropped stay dropped.
Status<StorageError> drop_reserved_temp_objects(const Connection& conn);

// Puts the cleanup callback in front of all ops of the plan.
void prepend_temp_cleanup_op(StatementPlan& plan);
// Whether `op` is that callback.
bool is_temp_cleanup_op(const Op& op);

}  // namespace nuxo::core
