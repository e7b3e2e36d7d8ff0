/*
 * Checks which plan, or which refusal, dispatch_statement gives for an analyzed statement. The
 * statements are built by hand as analyzer nodes, so no query text is parsed, and the plans are
 * inspected without being run. Most checks compare the kinds of a plan's ops in order, and some
 * look at the SQL inside them. The refusals depend on the database passed in: whether it is in
 * memory or file-backed, and which schema version it has.
 */
#include "core/backends/default/runtime/statement_dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/database/database.h"
#include "core/database/temp_dir.h"
#include "core/database/versioned_file.h"
#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

using Tags = std::vector<std::size_t>;

// The numbers op.tag() gives for the op kinds that the cases below expect. They are written by
// hand, so they have to be kept in step with Op when its kinds change.
constexpr std::size_t kBeginDeferred = 0, kBeginImmediate = 1, kCommit = 2, kExec = 5, kMigrate = 8, kVacuum = 9, kYield = 10,
                      kCallback = 11;

// Reduces a plan to the kinds of its ops, in order, so a case can state the shape of a plan
// without its SQL.
Tags tags_of(const StatementPlan& plan) {
  Tags tags;
  for (const Op& op : plan.ops) tags.push_back(op.tag());
  return tags;
}

qa::AnalyzedStatement statement(auto node) { return qa::AnalyzedStatement{std::move(node)}; }

// A RETURN clause that has only its items; the other fields stay false or empty. The list of items
// may be empty too, as in the index procedure shapes.
qa::Clause ret(std::vector<qa::ExprE> items) { return qa::Clause{qa::Return{std::move(items), false, {}, {}, {}}}; }

TEST(StatementDispatch, CommandsAndTheirPlans) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  // A case with an error text expects a refusal and leaves its tags empty; a case without one
  // expects exactly these op kinds in this order.
  struct Case {
    const char* what;
    qa::AnalyzedStatement statement;
    Tags tags;  // when planned
    std::string error;
  };
  std::vector<Case> cases;
  // The yield comes after the commit, so the message is produced only once the work has been
  // committed.
  cases.push_back({"ANALYZE", statement(qa::Analyze{}), {kBeginImmediate, kExec, kExec, kCommit, kYield}, ""});
  cases.push_back({"VACUUM DATABASE", statement(qa::Vacuum{}), {kVacuum, kYield}, ""});
  cases.push_back({"MIGRATE DATABASE", statement(qa::Migrate{}), {kMigrate, kYield}, ""});
  cases.push_back({"PRAGMA journal_mode", statement(qa::Pragma{"journal_mode", std::nullopt}), {kExec}, ""});
  const std::string refused = "Invalid query: constraints are not supported";
  cases.push_back({"CREATE CONSTRAINT", statement(qa::CreateConstraint{}), {}, refused});
  // The first field tells the two apart: true drops a constraint, which is refused, and false
  // drops an index.
  cases.push_back({"DROP CONSTRAINT", statement(qa::DropIndexOrConstraint{true, "c", false}), {}, refused});
  // One callback runs inside the transaction and the other after the commit, so the second starts
  // only when the drop is already permanent.
  cases.push_back({"DROP INDEX", statement(qa::DropIndexOrConstraint{false, "i", true}),
                   {kBeginImmediate, kCallback, kCommit, kCallback}, ""});
  cases.push_back({"CREATE INDEX", statement(qa::CreateIndex{{}, qa::IndexTarget::Node, "n", "L", "p", false, false}),
                   {kBeginImmediate, kExec, kExec, kExec, kCommit}, ""});
  // The node's fields are all left empty, yet the error is about the in-memory database, so that
  // check comes before any complaint about the fields. The vector index case below works the same
  // way.
  cases.push_back({"CREATE FULLTEXT INDEX", statement(qa::CreateFulltextIndex{}), {},
                   "CREATE FULLTEXT INDEX requires a file-backed database; in-memory databases cannot keep a xapian "
                   "sidecar"});
  cases.push_back({"CREATE VECTOR INDEX", statement(qa::CreateVectorIndex{}), {},
                   "CREATE VECTOR INDEX requires a file-backed database; in-memory databases cannot keep a usearch "
                   "sidecar"});
  cases.push_back({"SHOW", statement(qa::ShowGraphShape{}), {kBeginDeferred, kYield, kCommit}, ""});
  cases.push_back({"UNION", statement(qa::Union{}), {}, "UNION query must contain at least two branches"});
  for (const Case& c : cases) {
    auto plan = dispatch_statement(**db, c.statement);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan.ok()) << c.what;
      EXPECT_EQ(plan.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(plan.ok()) << c.what << ": " << plan.error();
    EXPECT_EQ(tags_of(*plan), c.tags) << c.what;
    EXPECT_FALSE(plan->explain) << c.what;
  }
}

TEST(StatementDispatch, ExplainPlansTheQueryAndMarksIt) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  std::vector<qa::Clause> clauses{ret({qa::AliasE{qa::ValueE{qa::IntV{1}}, "x"}})};
  auto query = dispatch_statement(**db, statement(qa::Query{clauses}));
  auto explain = dispatch_statement(**db, statement(qa::Explain{clauses, true}));
  ASSERT_TRUE(query.ok()) << query.error();
  ASSERT_TRUE(explain.ok()) << explain.error();
  // EXPLAIN is planned with the same op kinds as the query itself; the flag on the plan is what
  // tells the two apart.
  EXPECT_EQ(tags_of(*explain), tags_of(*query));
  EXPECT_TRUE(explain->explain);
  EXPECT_FALSE(query->explain);
}

TEST(StatementDispatch, AnalyzeYieldsItsTableAfterItRan) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  auto plan = dispatch_statement(**db, statement(qa::Analyze{}));
  ASSERT_TRUE(plan.ok());
  // The BEGIN IMMEDIATE is at index 0, so the two Execs are at 1 and 2.
  EXPECT_EQ(std::get<Op::Exec>(plan->ops[1].kind).sql, "ANALYZE;");
  EXPECT_EQ(std::get<Op::Exec>(plan->ops[2].kind).sql, "PRAGMA optimize;");
  EXPECT_EQ(std::get<Op::YieldSelect>(plan->ops.back().kind).select_sql, "SELECT 'ANALYZE done' AS msg");
}

TEST(StatementDispatch, PragmaValues) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  struct Case {
    qa::Pragma pragma;
    std::string sql;  // empty: refused as an invalid query
  };
  // A text that is a plain word, such as WAL, is written bare. Texts with other characters become
  // a quoted literal with inner quotes doubled, so the one holding a semicolon stays a single
  // value. A name that is not plain is refused instead of quoted.
  const Case cases[] = {
      {{"journal_mode", std::nullopt}, "PRAGMA journal_mode;"},
      {{"user_version", std::int64_t{3}}, "PRAGMA user_version=3;"},
      {{"journal_mode", std::string("WAL")}, "PRAGMA journal_mode=WAL;"},
      {{"application_id", std::string("it's")}, "PRAGMA application_id='it''s';"},
      {{"journal_mode", std::string("WAL; DROP TABLE node")}, "PRAGMA journal_mode='WAL; DROP TABLE node';"},
      {{"user_version=1; DROP TABLE node", std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    auto plan = dispatch_statement(**db, statement(c.pragma));
    if (c.sql.empty()) {
      ASSERT_FALSE(plan.ok()) << c.pragma.name;
      EXPECT_TRUE(plan.error().starts_with("Invalid query: PRAGMA name must be")) << plan.error();
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_EQ(plan->ops.size(), 1u);
    EXPECT_EQ(std::get<Op::Exec>(plan->ops[0].kind).sql, c.sql);
  }
}

TEST(StatementDispatch, GuardsBelowTheCurrentSchemaVersion) {
  testing::TempDir dir;
  auto db = testing::open_at_version(dir, 8);
  // Makes sure the file really opened at version 8; at the current version the refusals below
  // would not occur.
  ASSERT_EQ(db->schema_version(), 8);
  auto analyze = dispatch_statement(*db, statement(qa::Analyze{}));
  ASSERT_FALSE(analyze.ok());
  EXPECT_EQ(analyze.error(),
            "Nuxo database schema version 8 is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema "
            "version 9 before executing ANALYZE");
  auto vacuum = dispatch_statement(*db, statement(qa::Vacuum{}));
  ASSERT_FALSE(vacuum.ok());
  EXPECT_TRUE(vacuum.error().ends_with("before executing VACUUM DATABASE")) << vacuum.error();
  EXPECT_TRUE(dispatch_statement(*db, statement(qa::Migrate{})).ok()) << "the way out of an old version";
}

TEST(StatementDispatch, GraphShapeNeedsVersionFive) {
  testing::TempDir dir;
  auto db = testing::open_at_version(dir, 4);
  ASSERT_EQ(db->schema_version(), 4);
  auto show = dispatch_statement(*db, statement(qa::ShowGraphShape{}));
  ASSERT_FALSE(show.ok());
  // SHOW has a lower threshold than the commands above: it asks for version 5, where ANALYZE on an
  // old file asks for version 9.
  EXPECT_EQ(show.error(),
            "SHOW CURRENT GRAPH SHAPE requires Nuxo database schema version 5; current database schema version is 4. "
            "Run MIGRATE DATABASE to upgrade before introspecting graph shape.");
}

TEST(StatementDispatch, IndexProcedureShapesTakeTheirRoads) {
  auto db = open_database(std::nullopt);
  ASSERT_TRUE(db.ok());
  auto text = [](const char* s) { return qa::ExprE(qa::ValueE{qa::StringV{s}}); };
  const qa::Clause fulltext{
      qa::FulltextQueryNodes{qa::IndexTarget::Node, text("i"), text("q"), std::nullopt, "node", "score", std::nullopt}};
  const qa::Clause vector{qa::VectorQueryNodes{qa::IndexTarget::Node, text("i"), qa::ExprE(qa::ValueE{qa::IntV{3}}),
                                               text("q"), "node", "score", std::nullopt}};
  // (node)-[:T]->(m:L) WHERE m.p IN ['x'], then WITH DISTINCT node, score.
  qa::Match match_filter;
  match_filter.pattern.push_back(qa::Pattern{
      std::nullopt,
      {qa::PatternElement{qa::NodePattern{"node", {}, {}}},
       qa::PatternElement{qa::RelationPattern{qa::RelDirection::RightD, std::nullopt, {"T"}, std::nullopt, {}}},
       qa::PatternElement{qa::NodePattern{"m", {"L"}, {}}}}});
  // The property key is itself a VarE, so m.p is built from two variable nodes, and the list is
  // one StringListV value, not a list of expressions.
  match_filter.where_ = qa::Where{qa::ExprE(qa::BooleanOpE{
      qa::BooleanOp::In,
      {qa::ExprE(qa::GeneralOpE{qa::PropertyAccess{qa::ExprE(qa::VarE{"m"}), qa::ExprE(qa::VarE{"p"})}}),
       qa::ExprE(qa::ValueE{qa::StringListV{{"x"}}})}})};
  const qa::Clause match{std::move(match_filter)};
  qa::With distinct_with;
  distinct_with.distinct = true;
  distinct_with.exprs = {qa::ExprE(qa::VarE{"node"}), qa::ExprE(qa::VarE{"score"})};
  const qa::Clause with{std::move(distinct_with)};
  const std::string in_memory = "db.index.vector.queryNodes requires a file-backed database with a usearch sidecar";
  const std::string fulltext_in_memory =
      "db.index.fulltext.queryNodes requires a file-backed database with a xapian sidecar";
  // The database is in memory, so every shape is refused, and the message names the procedure
  // whose road was taken. The last shape, with a MATCH and a WITH DISTINCT between call and
  // RETURN, has to reach the same vector refusal as the bare call.
  const std::vector<std::pair<std::vector<qa::Clause>, std::string>> shapes = {
      {{fulltext}, fulltext_in_memory},
      {{fulltext, ret({})}, fulltext_in_memory},
      {{vector}, in_memory},
      {{vector, ret({})}, in_memory},
      {{vector, match, with, ret({qa::ExprE(qa::VarE{"score"})})}, in_memory},
  };
  for (const auto& [clauses, error] : shapes) {
    auto plan = dispatch_statement(**db, statement(qa::Query{clauses}));
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), error);
  }
}

}  // namespace
}  // namespace nuxo::core
