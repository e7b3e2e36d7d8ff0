/*
 * Checks how parameter values become literal expressions and how these take the place of parameter
 * references in an analyzed tree. query_param_to_literal converts one value; the substitute
 * functions walk an expression, a clause list, a pattern's properties or a whole statement and
 * change it in place. Trees are mostly compared through ql::debug_text, so two trees count as
 * equal when they print the same. Failures come back as error texts.
 */
#include "core/query_param_substitution.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "ql/analyzer/debug_print.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;

QueryParams params_of(std::vector<std::pair<std::string, QueryParamValue>> values) {
  QueryParams params;
  // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  for (auto& [name, value] : values) EXPECT_TRUE(query_params_set(params, name, std::move(value)).ok());
  return params;
}

// Takes e by value because the substitution rewrites its argument, and a caller may pass a const
// tree.
std::string substituted(ExprE e, const QueryParams& params) {
  auto ok = substitute_params_in_expr(e, params);
  EXPECT_TRUE(ok.ok()) << (ok ? "" : ok.error());
  return ql::debug_text(e);
}

using V = QueryParamValue;

TEST(QueryParamSubstitutionTest, LiteralsOfEveryValueKind) {
  // Dereferences the result unchecked, so it is for values that convert. The failing case at the
  // end calls query_param_to_literal itself.
  const auto literal = [](const V& v) { return ql::debug_text(*query_param_to_literal(v)); };
  EXPECT_EQ(literal(V::null()), ql::debug_text(ExprE(ValueE{NullV{}})));
  // The smallest 64-bit integer has no positive counterpart, so it has to become one constant and
  // not the negation of a positive one.
  EXPECT_EQ(literal(V::integer(std::numeric_limits<std::int64_t>::min())),
            ql::debug_text(ExprE(ValueE{IntV{std::numeric_limits<std::int64_t>::min()}})));
  // Items of one scalar kind give a typed constant, here IntListV. A mixed list and an empty one
  // give a ListE with one expression per item.
  EXPECT_EQ(literal(V::list({V::integer(1), V::integer(2)})), ql::debug_text(ExprE(ValueE{IntListV{{1, 2}}})));
  EXPECT_EQ(literal(V::list({V::integer(1), V::floating(2.5)})),
            ql::debug_text(ExprE(ListE{{ExprE(ValueE{IntV{1}}), ExprE(ValueE{FloatV{2.5}})}})));
  EXPECT_EQ(literal(V::list({})), ql::debug_text(ExprE(ListE{})));
  EXPECT_EQ(literal(V::list({V::boolean(true)})), ql::debug_text(ExprE(ValueE{BoolListV{{true}}})));
  // Entries come out in key order: b, a goes in and a, b comes out.
  EXPECT_EQ(literal(V::map({{"b", V::integer(2)}, {"a", V::string("x")}})),
            ql::debug_text(ExprE(MapE{{MapEntry{"a", ExprE(ValueE{StringV{"x"}})}, MapEntry{"b", ExprE(ValueE{IntV{2}})}}})));

  auto batch = std::make_shared<RowBatch>();
  batch->columns = {"a", "b"};
  batch->rows = {{V::integer(1), std::nullopt}, {std::nullopt, V::integer(2)}};
  // Each row becomes a map, and an absent cell leaves its key out instead of mapping it to null:
  // the row {1, absent} gives {a: 1}.
  EXPECT_EQ(literal(V::row_batch(batch)),
            ql::debug_text(ExprE(ListE{{ExprE(MapE{{MapEntry{"a", ExprE(ValueE{IntV{1}})}}}),
                                        ExprE(MapE{{MapEntry{"b", ExprE(ValueE{IntV{2}})}}})}})));
  auto invalid = query_param_to_literal(V::list({V::floating(std::numeric_limits<double>::quiet_NaN())}));
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "floating point query parameters must be finite");
}

// A typed list becomes the constant of its kind, sharing its items with the
// parameter rather than copying them.
TEST(QueryParamSubstitutionTest, TypedListsShareTheirItems) {
  const V ints = V::typed_list(IntListV{{1, -2}});
  auto literal = query_param_to_literal(ints);
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(ql::debug_text(*literal), ql::debug_text(ExprE(ValueE{IntListV{{1, -2}}})));
  const auto& value = std::get<ValueE>(literal->node).value;
  // A copied list would print the same, so the storage itself is compared.
  EXPECT_TRUE(std::get<IntListV>(value).values.shares_with(std::get<IntListV>(*ints.typed_items()).values));

  const QueryParamValue::TypedList others[] = {BoolListV{{true}}, FloatListV{{-0.0}}, StringListV{{"a", ""}}};
  const PrimV expected[] = {BoolListV{{true}}, FloatListV{{-0.0}}, StringListV{{"a", ""}}};
  // The two arrays run in step: others[i] has to become the constant expected[i].
  for (std::size_t i = 0; i < std::size(others); ++i) {
    EXPECT_EQ(ql::debug_text(*query_param_to_literal(V::typed_list(others[i]))),
              ql::debug_text(ExprE(ValueE{expected[i]})));
  }
  // Sharing the items does not skip the check for finite numbers.
  EXPECT_FALSE(query_param_to_literal(V::typed_list(FloatListV{{std::numeric_limits<double>::infinity()}})).ok());
}

TEST(QueryParamSubstitutionTest, ReferencesAnywhereAreReplaced) {
  const QueryParams params = params_of({{"x", V::integer(7)}, {"xs", V::list({V::integer(1)})}});
  // Both the iterator's list and the comparison hold a reference. The bound variable i is a VarE
  // and has to stay, and the one-item list [1] arrives as a typed IntListV.
  const ExprE in_comprehension(ListComprehensionE{Iterator{"i", ExprE(ParameterE{"xs"})},
                                                  ExprE(ComparisonOpE{ComparisonOp::Equals, {ExprE(VarE{"i"}), ExprE(ParameterE{"x"})}}),
                                                  std::nullopt});
  EXPECT_EQ(substituted(in_comprehension, params),
            ql::debug_text(ExprE(ListComprehensionE{
                Iterator{"i", ExprE(ValueE{IntListV{{1}}})},
                ExprE(ComparisonOpE{ComparisonOp::Equals, {ExprE(VarE{"i"}), ExprE(ValueE{IntV{7}})}}), std::nullopt})));

  std::vector<Clause> clauses = {Clause{Unwind{ExprE(ParameterE{"xs"}), "v"}},
                                 Clause{Return{{ExprE(AliasE{ExprE(ParameterE{"x"}), "x"})}, false, {}, Skip{ExprE(ParameterE{"x"})}, std::nullopt}}};
  ASSERT_TRUE(substitute_params_in_clauses(clauses, params).ok());
  // SKIP hangs off the RETURN beside its items, so the walk has to visit it on its own.
  EXPECT_EQ(ql::debug_text(std::get<Return>(clauses[1].node).skip->expr), ql::debug_text(ExprE(ValueE{IntV{7}})));

  // A name that is not in the set is an error, not a null value.
  AnalyzedStatement missing{Query{{Clause{Return{{ExprE(ParameterE{"nope"})}, false, {}, std::nullopt, std::nullopt}}}}};
  auto failed = substitute_query_params(missing, params);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "missing query parameter $nope");

  // $q is not set and stands in the branch, so the failure shows that the branches of a union are
  // walked too.
  AnalyzedStatement unioned{Union{{}, {UnionBranch{{Clause{Unwind{ExprE(ParameterE{"q"}), "v"}}}, true}}}};
  ASSERT_FALSE(substitute_query_params(unioned, params).ok());
}

TEST(QueryParamSubstitutionTest, PatternPropertyParameters) {
  const QueryParams params = params_of({{"props", V::map({{"b", V::integer(2)}, {"a", V::integer(1)}})},
                                        {"list", V::list({V::integer(1)})}});
  // Builds the tree for CREATE (n $param), where one parameter supplies all the properties. Until
  // substitution it is a single entry under kParameterPropertiesKey.
  const auto node_with = [](std::string param) {
    NodePattern n;
    n.var = "n";
    n.properties.push_back(MapEntry{std::string(kParameterPropertiesKey), ExprE(ParameterE{std::move(param)})});
    return std::vector<Clause>{Clause{Create{{Pattern{std::nullopt, {PatternElement{std::move(n)}}}}}}};
  };
  auto clauses = node_with("props");
  ASSERT_TRUE(substitute_params_in_clauses(clauses, params).ok());
  const auto& node = std::get<NodePattern>(std::get<Create>(clauses[0].node).patterns[0].pattern[0].node);
  // The single marker entry has been replaced by the two entries of the map, in key order.
  ASSERT_EQ(node.properties.size(), 2u);
  EXPECT_EQ(node.properties[0].key, "a");
  EXPECT_EQ(node.properties[1].key, "b");

  auto not_map = node_with("list");
  auto refused = substitute_params_in_clauses(not_map, params);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "query parameter $list used as pattern properties must be a map");

  // The marker key calls for a ParameterE as its value. A literal under it breaks that rule and is
  // reported instead of expanded.
  std::vector<MapEntry> marker_without_param{MapEntry{std::string(kParameterPropertiesKey), ExprE(ValueE{IntV{1}})}};
  auto broken = substitute_pattern_properties(marker_without_param, params);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "internal error: pattern property parameter marker did not contain a parameter");

  // A written map of one entry is an ordinary map.
  std::vector<MapEntry> written{MapEntry{"k", ExprE(ParameterE{"list"})}};
  // The list that was refused as a whole property map is accepted as the value of k, since the
  // demand for a map comes with the marker key.
  ASSERT_TRUE(substitute_pattern_properties(written, params).ok());
  EXPECT_EQ(written[0].key, "k");
}

}  // namespace
}  // namespace nuxo::core
