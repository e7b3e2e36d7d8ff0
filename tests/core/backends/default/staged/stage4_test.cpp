// The write stage of CREATE blocks: the op list around the writes, the two
// CREATE paths, the statistics upkeep that only databases with statistics
// get, and the records the CREATE lowering hands it.
#include "core/backends/default/staged/stage4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/backends/default/staged/staged_plan_fixture.h"
#include "core/engine/compiled_text.h"
#include "core/engine/ir/hybrid_block.h"
#include "core/engine/segment.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::compiled_text::clauses_of;

// Texts go through the full planner in tags and joined, while segment stops after lowering, so a
// test can look at the create records before any SQL exists. The fixture opens a new database for
// each test, which is why a test may change the schema version without affecting the others.
class CreatePlans : public testing::staged::StagedPlanTest {
 protected:
  // The op tags of the plan of `text`.
  std::vector<std::size_t> tags(const std::string& text) {
    // A text that fails to plan is reported here and yields an empty list, so a caller that
    // indexes the result has to assert its size first.
    auto plan = run_read_write_script(*db_, clauses_of(text));
    EXPECT_TRUE(plan.ok()) << text;
    std::vector<std::size_t> out;
    if (plan) {
      for (const Op& op : plan->ops) out.push_back(op.tag());
    }
    return out;
  }

  std::string joined(const std::string& text) {
    std::string all;
    // The ";;" line between statements keeps a searched fragment from matching across the end of
    // one statement and the start of the next.
    for (const std::string& sql : plan_sql(clauses_of(text))) all += sql + "\n;;\n";
    return all;
  }

  // The first segment of `text`, or the lowering's error.
  Result<HybridSegment, QueryError> segment(const std::string& text) {
    // Only the first block is lowered, and with an empty scope, so the text must not rely on
    // variables bound by an earlier block.
    auto blocks = split_statement_blocks(clauses_of(text));
    if (!blocks) return Err(std::move(blocks).error());
    BlockScope scope;
    return lower_hybrid_block(db_->function_registry(), blocks->front(), scope);
  }
};

// These have to agree with what Op::tag() returns. If the ops are renumbered, change them together
// with the bare tag in the UNWIND expectation below.
constexpr std::size_t kBeginDeferred = 0, kBeginImmediate = 1, kCommit = 2, kExec = 5;

TEST_F(CreatePlans, WritesRunBetweenBeginImmediateAndCommit) {
  const std::vector<std::size_t> ops = tags("CREATE (n:A {x: 1})");
  // Two begins, at least one statement and two commits make 5. The assertion also makes front(),
  // back() and the index size() - 2 valid.
  ASSERT_GE(ops.size(), 5u);
  EXPECT_EQ(ops.front(), kBeginDeferred);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), kBeginImmediate), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), kCommit), 2);  // the write stage's and the statement's
  EXPECT_EQ(ops.back(), kCommit);
  // With exactly two commits in the plan, finding both at the end shows that nothing commits
  // earlier and that no op runs between them.
  EXPECT_EQ(ops[ops.size() - 2], kCommit);
  // A block without writes adds no transaction op of its own.
  EXPECT_EQ(tags("UNWIND [1] AS x RETURN x"), (std::vector<std::size_t>{kBeginDeferred, kExec, kExec, 10, kCommit}));
}

TEST_F(CreatePlans, LiteralAnonymousNodesShareOneInsert) {
  // The two nodes differ in label, key and value type, so sharing the insert does not depend on
  // the nodes having the same shape.
  const std::string literal = joined("CREATE (:A {x: 1}), (:B {y: 'b'})");
  EXPECT_NE(literal.find("__new_literal_nodes_"), std::string::npos);
  EXPECT_EQ(literal.find("__new_anonid_"), std::string::npos);
  // A named node or a computed value takes the general path.
  for (const char* text : {"CREATE (a:A {x: 1})", "UNWIND [1] AS i CREATE (:A {x: i})"}) {
    // The first text leaves the shortcut because of the name a, the second because the value i is
    // known only per row.
    const std::string general = joined(text);
    EXPECT_EQ(general.find("__new_literal_nodes_"), std::string::npos) << text;
    EXPECT_NE(general.find("INSERT INTO node(label_group_id)"), std::string::npos) << text;
  }
}

TEST_F(CreatePlans, StatisticsOnlyWhereTheSchemaHasThem) {
  const char* text = "UNWIND [1, 2] AS i CREATE (a:A {x: i})-[:R {w: [i]}]->(:B {y: 1})";
  const std::string current = joined(text);
  EXPECT_NE(current.find("__nuxo_gs_node_scope_delta"), std::string::npos);
  EXPECT_NE(current.find("graph_shape_edge_property"), std::string::npos);
  // The reference writes the version in place, so every plan made after this line is for a schema
  // without statistics. The text for `current` has to be planned before it, and the last check of
  // the test relies on it too.
  db_->schema_version_ref() = 4;
  const std::string old = joined(text);
  EXPECT_EQ(old.find("__nuxo_gs_"), std::string::npos) << old;
  EXPECT_EQ(old.find("graph_shape"), std::string::npos) << old;
  // Without statistics a bare relationship is one INSERT over the binds rows.
  EXPECT_NE(joined("CREATE (a:A)-[:R]->(b:B)").find("INSERT INTO edge(from_node, to_node, type_id)\nSELECT\n  b.\"a__id\""),
            std::string::npos);
}

TEST_F(CreatePlans, VariableNamesAreQuotedInTemporaryTables) {
  // The name contains a double quote, which would end the quoted identifier if copied as it
  // stands. Doubled, it leaves the DROP text inside the table name.
  const std::string sql = joined("CREATE (`x\"; DROP TABLE node; --`:A)");
  EXPECT_NE(sql.find("\"__new_x\"\"; DROP TABLE node; --_"), std::string::npos) << sql;
}

TEST_F(CreatePlans, RepeatedVariablesAndUnknownValuesAreRefusedAtStart) {
  const std::pair<const char*, const char*> refusals[] = {
      {"UNWIND [1] AS u CREATE (a:L {x: 1}), (a:M {x: 1, y: u}), (a)-[:R]->(b)",
       "Error: Variable 'a' is already declared"},
      {"UNWIND [1] AS u CREATE (a {x: 1}), (a {x: u})", "Error: Variable 'a' is already declared"},
      {"UNWIND [1] AS u CREATE (a {x: toUpper(u)})", "Error: Unknown function 'toUpper'"},
      {"UNWIND [1] AS u CREATE (a {x: substring(u)})", "Error: substring() expects 2 or 3 arguments"},
  };
  for (const auto& [text, error] : refusals) {
    // compile_script gets only the text and no database, so these refusals come before any
    // statement could run.
    auto refused = compile_script(text);
    ASSERT_FALSE(refused.ok()) << text;
    const std::string message = query_error_to_text(refused.error());
    // Only the first line of the message is compared. When there is no line break, find gives npos
    // and substr keeps the whole message.
    EXPECT_EQ(message.substr(0, message.find('\n')), error) << text;
  }
}

TEST_F(CreatePlans, AnonymousNodesAreNumberedInPatternOrder) {
  // The pattern gives four node records: anonymous 0, the named a, anonymous 1 and anonymous 2.
  // The named node takes a place in the list but uses up no anonymous number.
  auto seg = segment("CREATE (), (a:A)-[:R]->(), ()");
  ASSERT_TRUE(seg.ok()) << query_error_to_text(seg.error());
  ASSERT_EQ(seg->writes.size(), 1u);
  const auto& create = std::get<CreateWrite>(seg->writes[0]);
  ASSERT_EQ(create.nodes.size(), 4u);
  const auto index = [](const CreatedNode& node) { return std::get<CreateNodeRef::Anonymous>(node.ref.node).index; };
  EXPECT_EQ(index(create.nodes[0]), 0u);
  EXPECT_EQ(index(create.nodes[2]), 1u);
  EXPECT_EQ(index(create.nodes[3]), 2u);
  // The relationship refers to its end node by the same number that record 2 carries, which is
  // what ties the edge to the right new node.
  EXPECT_EQ(std::get<CreateNodeRef::Anonymous>(create.rels[0].end.node).index, 1u);
}

}  // namespace
}  // namespace nuxo::core
