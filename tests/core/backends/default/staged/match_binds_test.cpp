// The pieces of a staged MATCH's base fill: the candidate set of a node and
// the join of a relationship to its bound endpoints.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/edge_joins.h"
#include "core/backends/default/staged/node_seed_ctes.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using OI = IROperandIdT;
using FI = IRFilterIdT;

// The helpers from here on build filters by hand. They speak of variable 0, so a NodeSlot in these
// tests has to carry 0 as its last field for its filters to apply.
FI pred(OI lhs, PropOp op, OI rhs) { return FI{FI::Pred{IRPredicateIdT{std::move(lhs), op, std::move(rhs)}}}; }
OI prop(std::string key) { return OI{OI::Prop{VarKind::Node, 0, std::move(key)}}; }
OI constant(PrimV value) { return OI{OI::Const{std::move(value)}}; }
// id(n) refers to the variable by its slot number and not by name, unlike the expressions over
// names in a projection.
OI node_id() { return OI{OI::Expr{IRExprIdT{IRExprIdT::Graph{GraphRef<VarSlot>{GraphRef<VarSlot>::NodeId{0}}}}}}; }
// A label test is an ordinary comparison: the label operand equals true.
FI has_label(std::string label) {
  return pred(OI{OI::Label{0, std::move(label)}}, PropOp::Eq, constant(BoolV{true}));
}
// The children are moved in one by one, since an initializer list would copy them.
FI either(FI a, FI b) {
  std::vector<FI> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return FI{FI::Or{std::move(children)}};
}
FI both(FI a, FI b) {
  std::vector<FI> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return FI{FI::And{std::move(children)}};
}

// "Unknown" was looked up and not found, hence -1. "Gone" and "nokey", used below, have no entry
// at all, and the tests expect the same outcome for both: nothing can match.
PlanDictionaryIds dictionary() {
  PlanDictionaryIds ids;
  ids.labels = {{"Person", 3}, {"Robot", 4}, {"Unknown", -1}};
  ids.property_keys = {{"name", 5}, {"age", 6}};
  return ids;
}

// Each case fixes the whole text, because the table that leads and the place of each condition
// decide how the set is looked up.
TEST(NodeSeeds, ShapeOfTheCandidateSet) {
  const PlanDictionaryIds ids = dictionary();
  struct Case {
    const char* what;
    NodeSlot node;
    std::optional<FI> where;
    std::string expected;
  };
  // A node must have all its labels. The group qualifies if it holds as many different types as
  // the list names, here one.
  const std::string person_groups =
      "n.label_group_id IN (SELECT group_id FROM label_group_member WHERE type_id IN (3) GROUP BY group_id HAVING "
      "COUNT(DISTINCT type_id) = 1)";
  std::vector<Case> cases;
  cases.push_back({"plain scan", NodeSlot{{}, std::nullopt, 0}, std::nullopt, "SELECT n.id AS \"n__id\"\nFROM node n"});
  // One unknown label is enough to rule out each node, as all are required. The empty set keeps
  // the column name and its integer type, so whatever joins it needs no special case.
  cases.push_back({"unknown label", NodeSlot{{"Person", "Unknown"}, std::nullopt, 0}, std::nullopt,
                   "SELECT CAST(NULL AS INTEGER) AS \"n__id\"\nWHERE 0"});
  // `WHERE 1` changes nothing; it lets the conditions that follow start with AND.
  cases.push_back({"label scan", NodeSlot{{"Person"}, std::nullopt, 0}, std::nullopt,
                   "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE 1\n  AND " + person_groups});
  // The property lookup leads, and node is joined only because the label group is stored there.
  // The prefix comparison narrows the rows, but the full comparison at the end still decides. The
  // typeof test keeps values that are not text out.
  cases.push_back({"anchor lookup and label join",
                   NodeSlot{{"Person"}, pred(prop("name"), PropOp::Eq, constant(StringV{"Ann"})), 0}, std::nullopt,
                   "SELECT \"np_seed_anchor_n\".node_id AS \"n__id\"\nFROM node_property \"np_seed_anchor_n\"\n"
                   "JOIN node n ON n.id = \"np_seed_anchor_n\".node_id\n  AND " +
                       person_groups +
                       "\nWHERE \"np_seed_anchor_n\".key_id = 5\n  AND (typeof(\"np_seed_anchor_n\".value) = 'text' AND "
                       "substr(\"np_seed_anchor_n\".value,1,12) = substr('Ann',1,12) AND "
                       "typeof(\"np_seed_anchor_n\".value) = 'text' AND \"np_seed_anchor_n\".value = 'Ann')"});
  // Integers and reals both qualify, so a stored 35.0 matches 35 while the text '35' does not.
  // Without a label there is no join to node.
  cases.push_back({"numeric anchor", NodeSlot{{}, pred(prop("age"), PropOp::Eq, constant(IntV{35})), 0}, std::nullopt,
                   "SELECT \"np_seed_anchor_n\".node_id AS \"n__id\"\nFROM node_property \"np_seed_anchor_n\"\n"
                   "WHERE \"np_seed_anchor_n\".key_id = 6\n  AND (typeof(\"np_seed_anchor_n\".value) IN "
                   "('integer','real') AND \"np_seed_anchor_n\".value = 35)"});
  cases.push_back({"anchor on an unknown key", NodeSlot{{}, pred(prop("nokey"), PropOp::Eq, constant(IntV{1})), 0},
                   std::nullopt, "SELECT CAST(NULL AS INTEGER) AS \"n__id\"\nWHERE 0"});
  // The id condition comes from the surrounding WHERE and not from the node's own filter, and it
  // takes the place of `WHERE 1`.
  cases.push_back({"id pinned by the WHERE", NodeSlot{{}, std::nullopt, 0}, pred(node_id(), PropOp::Eq, constant(IntV{7})),
                   "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE n.id = 7"});
  // The ids {7} and {8} have no common member, so the condition is 0. The label test stays in the
  // text but cannot bring a row back.
  cases.push_back({"pins that contradict", NodeSlot{{"Person"}, std::nullopt, 0},
                   both(pred(node_id(), PropOp::Eq, constant(IntV{7})), pred(node_id(), PropOp::Eq, constant(IntV{8}))),
                   "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE 0\n  AND " + person_groups});
  // {1, 2} and {3, 2} share only 2, and a single id is written with `=` and not as a list.
  cases.push_back({"pinned lists intersect", NodeSlot{{}, std::nullopt, 0},
                   both(pred(node_id(), PropOp::In, constant(IntListV{{1, 2}})),
                        pred(node_id(), PropOp::In, constant(IntListV{{3, 2}}))),
                   "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE n.id = 2"});
  // One label suffices here, so there is no HAVING. The type ids are sorted: Robot (4) is named
  // first, yet the list reads (3, 4). DISTINCT keeps a group that has both labels from appearing
  // twice.
  cases.push_back({"one of several labels", NodeSlot{{}, std::nullopt, 0},
                   either(has_label("Robot"), has_label("Person")),
                   "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE 1\n  AND n.label_group_id IN (SELECT DISTINCT group_id "
                   "FROM label_group_member WHERE type_id IN (3, 4))"});
  // No alternative has a type id, so the condition is 0. The scan form stays, unlike the case of a
  // required label that is unknown.
  cases.push_back({"one of several unknown labels", NodeSlot{{}, either(has_label("Unknown"), has_label("Gone")), 0},
                   std::nullopt, "SELECT n.id AS \"n__id\"\nFROM node n\nWHERE 1\n  AND 0"});
  for (const Case& c : cases) {
    const NodeSeed seed = node_seed_cte(ids, "n", &c.node, c.where);
    EXPECT_EQ(seed.cte, "n_seed") << c.what;
    EXPECT_EQ(seed.sql, c.expected) << c.what;
  }
}

// Groups known as the statement plans give the label scan in id order, for
// the node that leads: one group's index range, or several merged; a node
// of no label test scans the node table, in id order whatever the groups.
// The set a join tests keeps the groups' lookup as the statement runs.
TEST(NodeSeeds, KnownGroupsGiveTheScanInIdOrder) {
  PlanDictionaryIds ids = dictionary();
  // Person is in groups 2, 5 and 9, Robot in 5 and 6. Only group 5 holds both, which tells an
  // intersection from a union in the cases below.
  ids.label_groups = {{3, {2, 5, 9}}, {4, {5, 6}}};
  const auto range = [](int group) {
    return "SELECT n.id AS \"n__id\" FROM node n WHERE n.label_group_id = " + std::to_string(group);
  };
  // UNION ALL is enough because a node has one label group, so no id can come from two branches.
  // ORDER BY 1 then gives one sequence by id.
  const auto merge = [&](std::vector<int> groups) {
    std::string out;
    for (int g : groups) out += (out.empty() ? "" : "\nUNION ALL\n") + range(g);
    return out + "\nORDER BY 1";
  };
  struct Case {
    const char* what;
    NodeSlot node;
    std::optional<std::string> ordered;
  };
  // Both labels together intersect the groups to {5}, a single range without a sort. Either label
  // unites them to {2, 5, 6, 9}, with 5 listed once, since a second branch for it would repeat its
  // nodes. An id lookup needs no ordered scan.
  const Case cases[] = {
      {"groups of one label", NodeSlot{{"Person"}, std::nullopt, 0}, merge({2, 5, 9})},
      {"one group holds both", NodeSlot{{"Robot", "Person"}, std::nullopt, 0}, range(5)},
      {"either label", NodeSlot{{}, either(has_label("Robot"), has_label("Person")), 0}, merge({2, 5, 6, 9})},
      {"an id lookup", NodeSlot{{"Robot"}, pred(node_id(), PropOp::Eq, constant(IntV{7})), 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The last argument says whether the known groups may be used. It adds ordered_sql and must
    // leave sql as it is.
    const NodeSeed seed = node_seed_cte(ids, "n", &c.node, std::nullopt, true);
    EXPECT_EQ(seed.ordered_sql, c.ordered) << c.what;
    EXPECT_EQ(seed.sql, node_seed_cte(ids, "n", &c.node, std::nullopt, false).sql) << c.what;
    EXPECT_FALSE(node_seed_cte(ids, "n", &c.node, std::nullopt, false).ordered_sql.has_value()) << c.what;
  }
  const NodeSlot unlabelled{{}, std::nullopt, 0};
  // No group is involved, so both settings give the same scan. NOT INDEXED makes SQLite walk the
  // table itself, by rowid and so by id; otherwise it could choose an index with another order.
  for (const bool fixed : {true, false}) {
    const NodeSeed seed = node_seed_cte(ids, "n", &unlabelled, std::nullopt, fixed);
    EXPECT_EQ(seed.ordered_sql, std::optional<std::string>("SELECT n.id AS \"n__id\" FROM node n NOT INDEXED")) << fixed;
    EXPECT_TRUE(seed.one_range) << fixed;
  }
  // No group holds both labels, or a label's groups are not known: the
  // lookup as the statement runs.
  const NodeSlot both_labels{{"Robot", "Person"}, std::nullopt, 0};
  // The groups {2} and {6} have nothing in common, so there is no range to scan.
  ids.label_groups = {{3, {2}}, {4, {6}}};
  EXPECT_FALSE(node_seed_cte(ids, "n", &both_labels, std::nullopt, true).ordered_sql.has_value());
  // A missing entry means that the label's groups are not known, which must not be read as a label
  // without groups.
  ids.label_groups.erase(4);
  EXPECT_FALSE(node_seed_cte(ids, "n", &both_labels, std::nullopt, true).ordered_sql.has_value());
}

// A pin inside an OR pins nothing.
TEST(NodeSeeds, PinsOnlyFromTopLevelConjuncts) {
  // The vector is built by hand, as its name hides the helper of the same name in this scope.
  std::vector<FI> either;
  either.push_back(pred(node_id(), PropOp::Eq, constant(IntV{1})));
  either.push_back(pred(node_id(), PropOp::Eq, constant(IntV{2})));
  // Either id may match, so neither can be taken as the fixed id of the node.
  EXPECT_FALSE(pinned_ids(FI{FI::Or{std::move(either)}}, VarKind::Node, 0).has_value());
  // The condition is on variable 0 and the question is about variable 1, so it does not count.
  EXPECT_FALSE(pinned_ids(pred(node_id(), PropOp::Eq, constant(IntV{1})), VarKind::Node, 1).has_value());
  // A string equals no id, so the result is an empty list: no node can match. That differs from
  // nullopt, which means no restriction.
  EXPECT_EQ(pinned_ids(pred(node_id(), PropOp::Eq, constant(StringV{"1"})), VarKind::Node, 0),
            std::vector<std::int64_t>{});
}

// Checks which end column the join uses, when it names an index, and which conditions follow.
TEST(EdgeJoins, HintsPinsTypesAndUniqueness) {
  struct Case {
    const char* what;
    EdgeJoinInput in;
    std::string expected;
  };
  // The alias is passed with its quotes, and the join text uses it as it stands.
  const std::string a = "\"e_r\"";
  std::vector<Case> cases;
  // A rightward relationship starts at its left end, so L meets from_node, and the index named is
  // the one that leads with that column.
  cases.push_back({"from the bound left end", EdgeJoinInput{a, {4}, true, EdgeDirection::Right, "L", std::nullopt, {}, {}},
                   "JOIN edge \"e_r\" INDEXED BY idx_edge_from_type_to_id ON \"e_r\".from_node = L\n  AND \"e_r\".type_id "
                   "IN (4)\n"});
  cases.push_back({"from the bound right end", EdgeJoinInput{a, {}, false, EdgeDirection::Right, std::nullopt, "R", {}, {}},
                   "JOIN edge \"e_r\" INDEXED BY idx_edge_to_type_from_id ON \"e_r\".to_node = R\n"});
  // Going left, the left end is the target, so L meets to_node and the index changes with it.
  cases.push_back({"leftward from the left end", EdgeJoinInput{a, {}, false, EdgeDirection::Left, "L", std::nullopt, {}, {}},
                   "JOIN edge \"e_r\" INDEXED BY idx_edge_to_type_from_id ON \"e_r\".to_node = L\n"});
  // INDEXED BY would force SQLite onto the endpoint index; without it the planner is free to find
  // the one row by its id.
  cases.push_back({"a pinned id drops the hint",
                   EdgeJoinInput{a, {}, false, EdgeDirection::Right, "L", std::nullopt, std::vector<std::int64_t>{7}, {}},
                   "JOIN edge \"e_r\" ON \"e_r\".from_node = L\n  AND \"e_r\".id = 7\n"});
  // The vector is given but empty, so the pins exclude each id and the condition is 0. A plain
  // `{}`, as in the cases above, is an optional without a value and adds no condition.
  cases.push_back({"contradicting pins",
                   EdgeJoinInput{a, {}, false, EdgeDirection::Right, "L", std::nullopt, std::vector<std::int64_t>{}, {}},
                   "JOIN edge \"e_r\" ON \"e_r\".from_node = L\n  AND 0\n"});
  // The flag says that types were asked for. With it set, an empty list matches nothing; with it
  // unset, as in other cases here, an empty list allows any type.
  cases.push_back({"types none of which is known",
                   EdgeJoinInput{a, {}, true, EdgeDirection::Right, "L", std::nullopt, std::nullopt, {}},
                   "JOIN edge \"e_r\" INDEXED BY idx_edge_from_type_to_id ON \"e_r\".from_node = L\n  AND 0\n"});
  // L may be at either end, and one endpoint index cannot serve both sides of the OR, so no hint
  // is written. The last condition keeps the two relationships of the pattern from being the same
  // one.
  cases.push_back({"undirected from one end, after another relationship",
                   EdgeJoinInput{a, {}, false, EdgeDirection::Any, "L", std::nullopt, std::nullopt, {"\"e_q\".id"}},
                   "JOIN edge \"e_r\" ON (\"e_r\".from_node = L OR \"e_r\".to_node = L)\n  AND \"e_r\".id <> "
                   "(\"e_q\".id)\n"});
  for (const Case& c : cases) EXPECT_EQ(edge_join_sql(c.in).sql, c.expected) << c.what;

  const EdgeJoin any = edge_join_sql(EdgeJoinInput{a, {}, false, EdgeDirection::Any, std::nullopt, "R", std::nullopt, {}});
  // The free end is the one that is not R. With R = 1, the edge 1 to 2 gives to_node 2, and the
  // edge 2 to 1 gives from_node 2. A loop gives R itself.
  EXPECT_EQ(any.left, "(CASE WHEN \"e_r\".from_node = R THEN \"e_r\".to_node ELSE \"e_r\".from_node END)");
  EXPECT_EQ(any.right, "R");
  const EdgeJoin left = edge_join_sql(EdgeJoinInput{a, {}, false, EdgeDirection::Left, "L", std::nullopt, std::nullopt, {}});
  // L took to_node in the join, so the right end is read from from_node.
  EXPECT_EQ(left.right, "\"e_r\".from_node");
}

}  // namespace
}  // namespace nuxo::core
