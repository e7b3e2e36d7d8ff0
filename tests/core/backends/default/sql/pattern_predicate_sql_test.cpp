/*
 * Checks the translation of a pattern predicate into a SQL subquery, in an EXISTS form and a count
 * form. Small builders assemble a pattern from alternating node and edge elements, and `correlate`
 * supplies the outer column for a node tied to the surrounding query. Some tests compare the SQL
 * text or the refusal message. Others store a small graph and run the generated SQL, so they hold
 * whatever the exact text is.
 */
#include "core/backends/default/sql/pattern_predicate_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;
using namespace ql::analyzer;
using P = IRExistsPattern<VarSlot>;
using Elem = IRPatternElem<VarSlot>;

// With `outer` set the node is tied to that variable of the surrounding query; without it the node
// belongs to the subquery.
Elem node(std::optional<std::string> alias = std::nullopt, std::vector<std::string> labels = {},
          std::optional<VarSlot> outer = std::nullopt) {
  Elem::Node n{std::move(alias), std::nullopt, std::move(labels), {}};
  // Reads n.alias because `alias` has already been moved from. A node without an alias correlates
  // under an empty name.
  if (outer) n.correlation = IRPatternCorrelation<VarSlot>{n.alias.value_or(""), VarKind::Node, *outer};
  return Elem(std::move(n));
}
// Without a range the edge is exactly one hop, and an empty type list accepts every type.
Elem edge(EdgeDirection direction, std::vector<std::string> types = {}, std::optional<RangeSpec> range = std::nullopt,
          std::optional<std::string> alias = std::nullopt) {
  return Elem(Elem::Edge{std::move(alias), std::nullopt, direction, std::move(types), range, {}});
}
P pattern(std::vector<Elem> elements) { return P{std::move(elements), std::nullopt}; }

// Outer node v is the read's "t{v}".node_id.
class PatternPredicateSqlTest : public SqlEmitterTest {
 protected:
  // Names are looked up by sub-selects inside the SQL. An unknown name makes the sub-select NULL,
  // which equals nothing, so the predicate is false and no error arises.
  SubselectDictIds ids;
  // Slot 0 becomes t0.node_id, the column that holding() provides.
  CorrelationResolver<VarSlot> correlate = [](const IRPatternCorrelation<VarSlot>& c) -> std::optional<std::string> {
    return "t" + std::to_string(c.var) + ".node_id";
  };

  // Returns a marker text on failure, so that a caller's text comparison fails as well instead of
  // reading a missing value.
  std::string sql(const P& p, PatternSqlForm form = PatternSqlForm::Exists) {
    auto out = pattern_predicate_sql(p, form, correlate, ids);
    EXPECT_TRUE(out.ok()) << query_error_to_text(out.error());
    return out ? *out : std::string("<error>");
  }
  std::string error(const P& p) {
    // Expects a refusal; the generated SQL is printed if there is none.
    auto out = pattern_predicate_sql(p, PatternSqlForm::Exists, correlate, ids);
    EXPECT_FALSE(out.ok()) << *out;
    return out ? std::string() : query_error_to_text(out.error());
  }

  // (1:A)-[:KNOWS]->(2:L)-[:KNOWS]->(3), (4)
  void store_chain() {
    // Node 1 is in group 2 (label A) and node 2 in group 3 (label L). Nodes 3 and 4 are in group
    // 1, which gets no members here and so carries no label.
    exec("INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'L');"
         "INSERT INTO label_group(id, signature, labels_json) VALUES (2, 'A', '[\"A\"]'), (3, 'L', '[\"L\"]');"
         "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0);"
         "INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 3), (3, 1), (4, 1);"
         "INSERT INTO edge_type(id, type) VALUES (1, 'KNOWS');"
         "INSERT INTO edge(id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 2, 3, 1);");
  }
  // The outer nodes (as t0) for which the predicate holds.
  std::vector<std::int64_t> holding(const P& p) {
    // The derived table must be called t0 and expose node_id, because that is what `correlate`
    // yields for slot 0; no other slot can be used here. The ordering makes the result comparable
    // with a plain list.
    const auto rows =
        query_rows("SELECT t0.node_id FROM (SELECT id AS node_id FROM node) AS t0 WHERE " + sql(p) + " ORDER BY 1");
    std::vector<std::int64_t> ids_out;
    for (const auto& row : rows) ids_out.push_back(std::get<std::int64_t>(row.at(0)));
    return ids_out;
  }
  // There is no outer table, so the pattern must not contain a correlated node. The fallback -1
  // cannot be mistaken for a count.
  std::int64_t count_of(const P& p) {
    const auto rows = query_rows("SELECT " + sql(p, PatternSqlForm::Count));
    return rows.empty() ? -1 : std::get<std::int64_t>(rows[0].at(0));
  }
};

TEST_F(PatternPredicateSqlTest, CorrelatedNodeWithALabelHasNoFromLine) {
  // The node's id comes from the outer row, so nothing has to be scanned and the label is tested
  // in a nested EXISTS. The IS NOT NULL test makes the predicate false when the outer variable
  // holds no node.
  EXPECT_EQ(sql(pattern({node("a", {"A"}, 0)})),
            "EXISTS (\n  SELECT 1\n  WHERE (t0.node_id) IS NOT NULL\n    AND EXISTS (SELECT 1 FROM node n_lbl JOIN "
            "label_group_member lgm ON lgm.group_id = n_lbl.label_group_id WHERE n_lbl.id = (t0.node_id) AND "
            "lgm.type_id = (SELECT id FROM label_type WHERE type = 'A'))\n)");
}

TEST_F(PatternPredicateSqlTest, RelationshipFromACorrelatedNode) {
  // Node b has no label or property to test, so its id is read from the edge's to_node and the
  // node table is not joined. The two types become an OR.
  EXPECT_EQ(sql(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {"KNOWS", "LIKES"}), node("b")})),
            "EXISTS (\n  SELECT 1\n  FROM edge \"e_pp_0\"\n  WHERE (t0.node_id) IS NOT NULL\n"
            "    AND \"e_pp_0\".from_node = (t0.node_id) AND (\"e_pp_0\".type_id = (SELECT id FROM edge_type WHERE "
            "type = 'KNOWS') OR \"e_pp_0\".type_id = (SELECT id FROM edge_type WHERE type = 'LIKES'))\n"
            "    AND (\"e_pp_0\".to_node) IS NOT NULL\n)");
}

TEST_F(PatternPredicateSqlTest, RefusalsAreInvalidQueries) {
  EXPECT_EQ(error(pattern({})), "Invalid query: pattern predicate must not be empty");
  EXPECT_EQ(error(pattern({edge(EdgeDirection::Right), node()})),
            "Invalid query: pattern predicate relationship is missing a left node");
  // A range without an alias is accepted, as the graph tests below show; naming it is what gets
  // refused.
  EXPECT_EQ(error(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {}, RangeSpec{1, 2}, "r"), node()})),
            "Invalid query: pattern predicate variable-length relationship aliases are not supported yet");
  P listed = pattern({node("a", {}, 0)});
  // The property is added afterwards because node() takes no properties.
  std::get<Elem::Node>(listed.elements[0].node).props.emplace_back("k", IntListV{{1}});
  EXPECT_EQ(error(listed), "Invalid query: pattern predicate property values must be scalar literals");
}

TEST_F(PatternPredicateSqlTest, AnswersOnAGraph) {
  // The stored chain is 1->2->3 and node 4 has no edge, so it appears in no relationship answer.
  // Walks of one or more hops connect three pairs, 1-2, 1-3 and 2-3, which is the count expected
  // for the uncorrelated walk.
  store_chain();
  // (a)-[:KNOWS]->(:L)
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {"KNOWS"}), node(std::nullopt, {"L"})})),
            (std::vector<std::int64_t>{1}));
  // (a)<--()
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Left), node()})), (std::vector<std::int64_t>{2, 3}));
  // (a)--() in either direction; an unknown type matches nothing, without error.
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Any), node()})),
            (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Any, {"NOPE"}), node()})),
            (std::vector<std::int64_t>{}));
  // Variable length: *2 reaches 3 from 1 only; *0.. includes the node itself; *100 matches nothing.
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {}, RangeSpec{2, 2}), node()})),
            (std::vector<std::int64_t>{1}));
  // Node 1 reaches node 2 in one hop, and node 2 meets the label itself at zero hops. Node 3
  // reaches just itself and has no label.
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {}, RangeSpec{0, std::nullopt}),
                             node(std::nullopt, {"L"})})),
            (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {}, RangeSpec{100, std::nullopt}), node()})),
            (std::vector<std::int64_t>{}));
  // A lower bound above the upper one matches nothing.
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right, {}, RangeSpec{2, 1}), node()})),
            (std::vector<std::int64_t>{}));
  // Walks from a node of the subquery's own: each start's distinct end nodes.
  EXPECT_EQ(count_of(pattern({node(), edge(EdgeDirection::Right, {}, RangeSpec{1, std::nullopt}), node()})), 3);
  // Node 1 is the only node labelled A and no edge enters it, so no walk can end there.
  EXPECT_EQ(holding(pattern({node("a", {}, 0), edge(EdgeDirection::Right), node(),
                             edge(EdgeDirection::Right, {}, RangeSpec{1, 2}), node(std::nullopt, {"A"})})),
            (std::vector<std::int64_t>{}));
  // Count form: a fresh first node counts every node passing its tests.
  EXPECT_EQ(count_of(pattern({node()})), 4);
  // Only node 1 has label A, and it has one outgoing edge.
  EXPECT_EQ(count_of(pattern({node(std::nullopt, {"A"}), edge(EdgeDirection::Right), node()})), 1);
  // Each of the two edges is met once from either end, which gives 4.
  EXPECT_EQ(count_of(pattern({node(), edge(EdgeDirection::Any), node()})), 4);
}

TEST_F(PatternPredicateSqlTest, RepeatedAliasClosesTheCycle) {
  store_chain();
  // Closes the chain into 1->2->3->1, using the nodes and the type that store_chain() has
  // inserted.
  exec("INSERT INTO edge(id, from_node, to_node, type_id) VALUES (3, 3, 1, 1)");
  // (a)-->(b)-->(c)-->(a): only the three nodes on the new cycle.
  P cycle = pattern({node("a", {}, 0), edge(EdgeDirection::Right), node("b"), edge(EdgeDirection::Right), node("c"),
                     edge(EdgeDirection::Right), node("a")});
  // Each node on the cycle can be its start; node 4 still has no edges.
  EXPECT_EQ(holding(cycle), (std::vector<std::int64_t>{1, 2, 3}));
  const std::string text = sql(cycle);
  // The second "a" brings in no new node: the end of the third hop, e_pp_2, must equal the outer
  // id. Without that comparison the pattern would accept open chains.
  EXPECT_NE(text.find("(t0.node_id) = (\"e_pp_2\".to_node)"), std::string::npos) << text;
}

}  // namespace
}  // namespace nuxo::core
