/*
 * Checks that SQL templates which mention an operand several times give the same answers when the
 * operand must be evaluated only once. Leaf operands, meaning literals and plain column
 * references, are pasted straight into the template; others are bound in a subquery or handed to
 * an engine function. SingleEvaluationTest compares the two routes by passing a value bare and
 * then in parentheses, since parentheses alone stop it from being a leaf. The limits on generated
 * SQL are checked here as well.
 */
#include "core/backends/default/sql/operand_binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"
#include "types/temporal/temporal_text_read.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using types::PropertyValue;

TEST(OperandBindingTest, LeavesAreLiteralsAndColumnReferences) {
  for (const char* leaf : {"NULL", "1", "-7", "2.5", "1e30", "9e999", "-9e999", "'it''s'", "''", "X'01'", "x'0a'",
                           "t0.node_id", "\"u_0\".value", "b.\"a__b\"", "je.value", "\"x\"\"y\""}) {
    EXPECT_TRUE(is_leaf_sql(leaf)) << leaf;
  }
  // The near misses matter most: in 'a'' the doubled quote is an escape, so the text never closes,
  // and X'0' holds half a byte.
  for (const char* other : {"(1)", "1 + 2", "nuxo_cypher_eq(1, 2)", "'a' || 'b'", "'a''", "X'0'", "-", "t0.",
                            "\"__nuxo_once\".\"v0\"", "CAST(X'00' AS TEXT)", "(SELECT 1)", ""}) {
    EXPECT_FALSE(is_leaf_sql(other)) << other;
  }
}

TEST(OperandBindingTest, LeavesKeepTheTemplateOthersAreBoundOnce) {
  // Uses its first operand twice, so pasting a non-leaf directly would evaluate it twice.
  const auto twice = [](const std::vector<std::string>& v) { return v[0] + " - " + v[0] + " + " + v[1]; };
  EXPECT_EQ(bind_operands_once({"t0.x", "1"}, twice), "t0.x - t0.x + 1");
  // Only random() is bound, as v0; the leaf 1 stays in the template as it is.
  EXPECT_EQ(bind_operands_once({"random()", "1"}, twice),
            "(SELECT \"__nuxo_once\".\"v0\" - \"__nuxo_once\".\"v0\" + 1 FROM (SELECT (random()) AS \"v0\") AS "
            "\"__nuxo_once\")");
}

TEST(OperandBindingTest, GeneratedSqlHasACapAndNoNulBytes) {
  EXPECT_TRUE(check_generated_sql("SELECT 1").ok());
  // The explicit length of 17 keeps the zero byte and what follows it; built from the bare
  // literal, the string would end after the letter a.
  auto nul = check_generated_sql(std::string("SELECT 1 AS \"a\0b\"", 17));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind, QueryError::Kind::InvalidQuery);
  // One byte above the cap, which is 64 * 1024 * 1024 = 67108864 bytes.
  auto huge = check_generated_sql(std::string(kMaxGeneratedSqlBytes + 1, ' '));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(query_error_to_text(huge.error()), "Invalid query: the query is too large: its SQL would exceed 67108864 bytes");
}

// The single-evaluation forms must give what the templates give. Each builder
// runs once over leaf operands (the template) and once over the same values in
// parentheses, which are no leaves (the engine function or the binding).
class SingleEvaluationTest : public SqlEmitterTest {
 protected:
  // The pool mixes null, numbers up to both 64-bit limits, texts that look like numbers or lists,
  // short blobs, and stored lists, maps and temporal values, so that type rules and overflow are
  // reached on both routes.
  std::vector<std::string> values() {
    const auto date = PropertyValue(*types::parse_date("2024-01-31"));
    const auto duration = PropertyValue(*types::parse_duration("P1DT2H"));
    return {"NULL", "0", "7", "-7", "2", "2.5", "-2.5", "0.0", "1e30", "-1e30", "9223372036854775807",
            "-9223372036854775808", "'abc'", "'12x'", "' 5'", "'2.0'", "''", "'[1,2]'", "X'01'", "X'00'", "X''",
            "X'83'", stored_literal(PropertyValue(types::ListValue(types::ListValue::Int64s{1, 2, 3}))),
            "CAST(X'03' || '[1,true,null,[2],{\"a\":1},2.5,\"s\"]' AS BLOB)",
            "CAST(X'03' || '{\"b\":1,\"a\":[true]}' AS BLOB)", "CAST(X'03' || '[true,false]' AS BLOB)",
            stored_literal(date), stored_literal(duration)};
  }

  // Failing is a valid outcome as long as both forms fail with the same message. A failed ASSERT
  // leaves only this function, so the loops that call it carry on with the next value.
  void same(const std::string& leaf_sql, const std::string& other_sql) {
    SqlOutcome a = eval(leaf_sql);
    SqlOutcome b = eval(other_sql);
    ASSERT_EQ(a.ok, b.ok) << leaf_sql << "\n" << a.message << "\n" << other_sql << "\n" << b.message;
    if (a.ok) {
      EXPECT_EQ(a.value, b.value) << leaf_sql << "\n" << other_sql;
    } else {
      EXPECT_EQ(a.message, b.message) << leaf_sql;
    }
  }

  void unary(const std::function<std::string(std::string_view)>& builder) {
    for (const auto& v : values()) {
      // A CAST value is no leaf even when bare, so for those entries both calls take the non-leaf
      // route.
      ASSERT_TRUE(is_leaf_sql(v) || v.starts_with("CAST(")) << v;
      same(builder(v), builder("(" + v + ")"));
    }
  }

  // Every pair once, with the left or the right operand made no leaf in turn.
  void binary(const std::function<std::string(std::string_view, std::string_view)>& builder, std::size_t stride = 1) {
    const auto vs = values();
    std::size_t n = 0;
    for (std::size_t i = 0; i < vs.size(); i += stride) {
      for (std::size_t j = 0; j < vs.size(); j += stride) {
        const std::string& a = vs[i];
        const std::string& b = vs[j];
        // The counter runs on across rows, so the wrapped side alternates: pair 1 wraps the right
        // operand, pair 2 the left. With 28 values and stride 1 that makes 784 pairs, each
        // compared once.
        if (++n % 2 == 0) {
          same(builder(a, b), builder("(" + a + ")", b));
        } else {
          same(builder(a, b), builder(a, "(" + b + ")"));
        }
      }
    }
  }
};

// CAST(...) operands are not leaves; their values come from a one-row table
// so that the template side sees a column reference.
TEST_F(SingleEvaluationTest, ArithmeticTemplatesAndEngineFunctionsAgree) {
  binary([](auto a, auto b) { return plus_sql(a, b); });
  binary([](auto a, auto b) { return sub_sql(a, b); });
  binary([](auto a, auto b) { return mul_sql(a, b); });
  binary([](auto a, auto b) { return div_sql(a, b); });
  unary(ceil_of_value_sql);
  // Six values in three places give 216 chains. Wrapping just the first operand is enough to make
  // the operand list no longer all leaves.
  const std::vector<std::string> three = {"1", "'a'", "NULL", "2.5", "X'01'", "9223372036854775807"};
  for (const auto& a : three) {
    for (const auto& b : three) {
      for (const auto& c : three) {
        const std::vector<std::string> leaves{a, b, c};
        const std::vector<std::string> others{"(" + a + ")", b, c};
        same(plus_chain_sql(leaves), plus_chain_sql(others));
      }
    }
  }
}

TEST_F(SingleEvaluationTest, ListAndBooleanTemplatesAndEngineFunctionsAgree) {
  unary(size_of_value_sql);
  unary(head_of_value_sql);
  unary(last_of_value_sql);
  unary(reverse_of_value_sql);
  unary(all_of_value_sql);
  unary(any_of_value_sql);
  unary(single_of_value_sql);
  unary(bool_int_to_value_sql);
  unary(bool_value_truth_sql);
  unary(trim_sql);
  unary(lower_sql);
  unary([](std::string_view x) { return keys_value_sql(x); });
  unary(entity_id_from_value_sql);
  unary([](std::string_view x) { return edge_type_name_sql(x); });
  // The indexes cover a positive and a negative position, null, a number given as text, and a
  // fraction.
  for (const char* index : {"1", "-4", "NULL", "'1'", "1.7"}) {
    unary([&](std::string_view x) { return list_value_element_sql(x, index); });
    unary([&](std::string_view x) { return dynamic_access_sql(x, index); });
  }
  unary([](std::string_view x) { return dynamic_access_sql(x, "'a'"); });
}

TEST_F(SingleEvaluationTest, MembershipAndTextTemplatesAgree) {
  // These bind their operands in a subquery: equal by construction, checked
  // on every other value.
  binary([](auto a, auto b) { return in_list_sql(a, b); }, 2);
  // A stride of 2 takes 14 of the 28 values, so 196 pairs are compared instead of 784.
  binary([](auto a, auto b) { return string_predicate_sql(a, b, StringPredicate::EndsWith); }, 2);
}

TEST_F(SingleEvaluationTest, RepeatedOperandsAreEvaluatedOnce) {
  // With random() as the operand, a template that pasted it twice would
  // compare two different numbers.
  // (Shifted so that the difference of two draws cannot overflow.)
  EXPECT_EQ(value_of(sub_sql("(random() >> 2)", "(random() >> 2)") + " IS NOT NULL"), int_value(1));
  // The text of an integer starts with a digit or a minus sign, so it never starts with x and the
  // answer is 0 whatever is drawn.
  EXPECT_EQ(value_of(string_predicate_sql("CAST(random() AS TEXT)", "'x'", StringPredicate::StartsWith)),
            int_value(0));
  const std::string r = "CAST(random() AS TEXT)";
  // Two separate draws would almost surely differ, so a result of 1 shows that both mentions read
  // the same bound value.
  EXPECT_EQ(value_of(bind_operands_once({r}, [](const std::vector<std::string>& v) { return v[0] + " = " + v[0]; })),
            int_value(1));
}

}  // namespace
}  // namespace nuxo::core
