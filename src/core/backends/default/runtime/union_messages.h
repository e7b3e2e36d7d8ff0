#pragma once
// Fixed message texts of UNION planning.

#include <string>
#include <string_view>
#include <vector>

namespace nuxo::core::msg {

inline constexpr std::string_view kUnionNeedsTwoBranches = "UNION query must contain at least two branches";
inline constexpr std::string_view kUnionBranchNeedsReturn = "UNION branch must end with RETURN";
inline constexpr std::string_view kUnionNondeterministicName =
    "UNION branch return item must have a deterministic column name";
inline constexpr std::string_view kUnionMixed = "mixed UNION and UNION ALL is not supported yet";
inline constexpr std::string_view kUnionWrites = "UNION branches with writes are not supported yet";
inline constexpr std::string_view kUnionMultipleResults = "UNION branch produced multiple result streams";
inline constexpr std::string_view kUnionNoResult = "UNION branch must produce a RETURN result";

// "UNION result contains duplicate column '{}'"
std::string union_duplicate_column(std::string_view name);
// "DifferentColumnsInUnion: expected columns {}, got {}", lists as ["a", "b"]
std::string union_different_columns(const std::vector<std::string>& expected, const std::vector<std::string>& got);
// "UNION branch has non-transaction operation after RETURN: {}"
std::string union_op_after_return(std::string_view op);

}  // namespace nuxo::core::msg
