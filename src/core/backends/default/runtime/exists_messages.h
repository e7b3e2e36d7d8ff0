/*
 * Keeps the error texts of EXISTS handling in one place as compile-time string views, which the
 * code raising an error copies into a std::string.
 */
#pragma once
// Message texts of full existential subqueries in staged blocks.

#include <string_view>

namespace nuxo::core::msg {

inline constexpr std::string_view kExistsUnderOr = "full existential subqueries under OR are not supported yet";
inline constexpr std::string_view kExistsNotTopLevel =
    "full existential subqueries are only supported as top-level WHERE conjuncts or direct NOT EXISTS conjuncts";
inline constexpr std::string_view kExistsReturnPaging =
    "full existential subquery RETURN with SKIP/LIMIT is not supported yet";
inline constexpr std::string_view kExistsReturnAggregates =
    "full existential subquery final RETURN with aggregates is not supported yet";
// The texts from here on are raised as internal errors, when the planned blocks do not end in
// exactly one result; those above refuse a query as written.
inline constexpr std::string_view kExistsManyStreams = "full existential subquery produced multiple result streams";
inline constexpr std::string_view kExistsNoStream = "full existential subquery RETURN produced no result stream";
inline constexpr std::string_view kExistsNoReturn = "full existential subquery did not produce a RETURN";

}  // namespace nuxo::core::msg
