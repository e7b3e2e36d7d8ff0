// Top-k pushdown: which WITH blocks take over the ORDER BY and LIMIT of the
// RETURN block after them, and with which keys.
#include "core/engine/top_k_pushdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/compiled_text.h"
#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;

// The WITH of the first block after the pushdown over the second: its keys
// ("asc"/"desc" and the key's debug form) and its LIMIT; "unchanged" when the
// rewrite does not apply.
std::string pushed(const char* text) {
  auto blocks = split_statement_blocks(testing::compiled_text::clauses_of(text));
  if (!blocks) return "error: " + query_error_to_text(blocks.error());
  if (blocks->size() != 2) return "blocks: " + std::to_string(blocks->size());
  const FunctionRegistry registry = build_function_registry();
  auto rewritten = push_top_k_into_with((*blocks)[0], (*blocks)[1], registry);
  if (!rewritten) return "unchanged";
  std::string out;
  for (const OrderBy& key : rewritten->with_clause->order_by) {
    out += std::string(key.order == SortOrder::Asc ? "asc " : "desc ") + ql::debug_text(key.expr) + "; ";
  }
  if (rewritten->with_clause->limit) out += "limit " + ql::debug_text(rewritten->with_clause->limit->expr);
  return out;
}

TEST(TopKPushdown, KeysTheWithTakesOver) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      // A WITH name moves as it is.
      {"UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x DESC LIMIT 2", R"(desc VarE("x"); limit ValueE(IntV(2)))"},
      // A RETURN column computed from the WITH's names is sorted by its
      // expression, which the WITH keeps as a hidden item.
      {"UNWIND [3, 1, 2] AS x WITH x, x * 10 AS y RETURN x, y + 1 AS z ORDER BY z, x DESC LIMIT 2",
       R"(asc ArithmeticE(Plus(VarE("y"), ValueE(IntV(1)))); desc VarE("x"); limit ValueE(IntV(2)))"},
      {"UNWIND [3, 1, 2] AS x WITH {k: x} AS m RETURN m.k AS k ORDER BY k LIMIT 1",
       R"(asc GeneralOpE(PropertyAccess(VarE("m"), VarE("k"))); limit ValueE(IntV(1)))"},
      // A RETURN column that shadows a WITH name is what the RETURN sorts by.
      {"UNWIND [3, 1, 2] AS x WITH x RETURN -x AS x ORDER BY x LIMIT 1", R"(asc ArithmeticE(Neg(VarE("x"))); limit ValueE(IntV(1)))"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pushed(text), expected) << text;
}

TEST(TopKPushdown, LeftAloneWhereTheResultCouldChange) {
  for (const char* text : {
           "UNWIND [3, 1, 2] AS x WITH x RETURN DISTINCT x ORDER BY x LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x SKIP 1 LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x",
           "UNWIND [3, 1, 2] AS x WITH DISTINCT x RETURN x ORDER BY x LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x LIMIT 5 RETURN x ORDER BY x LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x ORDER BY x DESC RETURN x ORDER BY x LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x RETURN count(x) AS c ORDER BY c LIMIT 1",
           // The WITH's WHERE runs after its LIMIT.
           "UNWIND [1, 2] AS k WITH k WHERE k < 2 RETURN k ORDER BY k DESC LIMIT 1",
           // Keys that are not names, or columns computed by a function call.
           "UNWIND [3, 1, 2] AS x WITH x RETURN x ORDER BY x + 1 LIMIT 2",
           "UNWIND [3, 1, 2] AS x WITH x RETURN toString(x) AS s ORDER BY s LIMIT 2",
       }) {
    EXPECT_EQ(pushed(text), "unchanged") << text;
  }
}

}  // namespace
}  // namespace nuxo::core
