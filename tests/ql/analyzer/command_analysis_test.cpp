/*
 * Runs index, constraint and graph-shape commands from text through the front end's pipeline and
 * compares the analysed command, its debug form or the error messages with what is expected.
 * Constraints end in refusal as statements, so their entries are taken by calling the constraint
 * analysis inside the pipeline's analysis step. Trees that no text gives are built by hand and
 * passed to analyze_statement directly. A reference to an analysed command points into its
 * StatementAnalysis, so tests keep that result in a variable for as long as they read the command.
 */
#include "ql/analyzer/index_command_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"
#include "ql/syntax/tree_builders.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using testing::analyse_statement;
using testing::analyse_text;
using S = std::vector<std::string>;

// The messages are compared whole and in order, so a change of wording in the analyzer has to be
// made here too.
const std::string kSeveralProperties = "an index on several properties is not supported: create one index per property";
const std::string kNameParameter = "a name given as a parameter is not supported: write the name itself";
const std::string kIndexMismatch =
    "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between definition and when "
    "used for property lookup";
const std::string kConstraintMismatch =
    "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs between definition and "
    "when used for property lookup";
// Expected when a policy other than 'none' is written and no embedder is given.
const std::string kCachePolicy =
    "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use the indexed "
    "property as the durable rebuild source";

// The command of type T inside an accepted statement. The result refers into `a`, so `a` must
// outlive it: a temporary passed here would leave it dangling. If the statement was not accepted
// or holds another command, std::get throws and the test fails by exception.
template <class T>
const T& analysed_as(const StatementAnalysis& a) {
  return std::get<T>(std::get<StatementAnalysis::Analyzed>(a.outcome).statement.node);
}

TEST(IndexCommands, CreateIndex) {
  const auto ok = analyse_text("CREATE INDEX by_name FOR (n:Person) ON (n.name)");
  // Compares the whole struct, so both trailing flags are checked to be false as well.
  EXPECT_EQ(analysed_as<CreateIndex>(ok), (CreateIndex{"by_name", IndexTarget::Node, "n", "Person", "name", false, false}));

  struct Case {
    const char* text;
    S errors;
  };
  // Errors add up rather than stopping at the first: ON (m.a, n.b) reports the wrong variable m
  // and then the second property. The unnamed texts get no error for lacking a name.
  const Case cases[] = {
      {"CREATE INDEX FOR (n:Person) ON (m.name)", {kIndexMismatch}},
      {"CREATE INDEX FOR (n:Person) ON (n.name, n.age)", {kSeveralProperties}},
      {"CREATE INDEX FOR (n:Person) ON (m.a, n.b)", {kIndexMismatch, kSeveralProperties}},
      {"CREATE INDEX $name FOR ()-[r:T]->() ON (r.w)", {kNameParameter}},
  };
  for (const auto& c : cases) EXPECT_EQ(analyse_statement(c.text).errors, c.errors) << c.text;

  // A parameter name is refused at the name.
  const auto a = analyse_text("CREATE INDEX $name FOR ()-[r:T]->() ON (r.w)");
  const auto& rejected = std::get<StatementAnalysis::Rejected>(a.outcome);
  // The count and the span are asserted first because the lines after them index the list and
  // dereference the optional.
  ASSERT_EQ(rejected.errors.size(), 1u);
  ASSERT_TRUE(rejected.errors[0].span);
  EXPECT_EQ(rejected.errors[0].span->excerpt, "$name");
  // Several properties are refused at their list.
  const auto several = analyse_text("CREATE INDEX FOR (n:Person) ON (n.name, n.age)");
  const auto& properties = std::get<StatementAnalysis::Rejected>(several.outcome);
  ASSERT_EQ(properties.errors.size(), 1u);
  ASSERT_TRUE(properties.errors[0].span);
  // The excerpt covers the list from its first property to its last, without the parentheses
  // around it.
  EXPECT_EQ(properties.errors[0].span->excerpt, "n.name, n.age");
}

TEST(IndexCommands, FulltextIndexNeedsAPlainName) {
  const auto ok = analyse_text("CREATE OR REPLACE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title, n.body]");
  const auto& ft = analysed_as<CreateFulltextIndex>(ok);
  EXPECT_EQ(ft.properties, (S{"title", "body"}));
  // The text has no options, so this is the default analyzer.
  EXPECT_EQ(ft.analyzer, "standard");
  EXPECT_TRUE(ft.or_replace);

  // Both kinds share one message. A plain CREATE INDEX differs: it may go without a name, as the
  // cases of the test above show.
  const S unnamed{"a full-text or vector index without a name is not supported: name it after INDEX"};
  EXPECT_EQ(analyse_statement("CREATE FULLTEXT INDEX FOR (n:Doc) ON EACH [n.t]").errors, unnamed);
  EXPECT_EQ(analyse_statement("CREATE VECTOR INDEX FOR (n:Doc) ON (n.t)").errors, unnamed);
}

// CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.text) OPTIONS {...}
StatementAnalysis vector_index(std::string_view options) {
  // Empty options leave the OPTIONS clause out altogether, which is how the defaults are reached.
  const std::string text = "CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.text)" +
                           (options.empty() ? std::string() : " OPTIONS " + std::string(options));
  return analyse_text(text);
}

TEST(IndexCommands, VectorIndexOptions) {
  struct Case {
    const char* options;
    // 0 stands for dimensions that are not set.
    std::int64_t dimensions;
    // Names are matched in any case and brought to one form: 'EUCLIDEAN' gives l2, 'INNER_PRODUCT'
    // and 'max_inner_product' give dot, 'Hamming' gives hamming. A value that is not a text, such
    // as 7, leaves the default cosine.
    std::string metric;
    // With no policy written, giving an embedder makes it "required"; without an embedder it is
    // "none".
    std::string cache_policy;
    // The HNSW settings come out as m, ef_construction, ef_search: ef_search 64 written before m
    // 16 still gives m first. A sidecar JSON given in the options replaces them, so m 16 beside
    // '{"x":1}' leaves only {"x":1}, but one that is an empty object, even with spaces around it,
    // counts as not given.
    std::string sidecar;
  };
  // A setting is found both at the top level and inside indexConfig, with or without its `vector.`
  // prefix. Unknown keys such as `whatever` are ignored without an error.
  const Case cases[] = {
      {"", 0, "cosine", "none", "{}"},
      {"{indexConfig: {`vector.dimensions`: 384, `vector.similarity_function`: 'EUCLIDEAN'}}", 384, "l2", "none", "{}"},
      // Keys in any case.
      {"{INDEXCONFIG: {Dimensions: 8}}", 8, "cosine", "none", "{}"},
      {"{embedder: 'e1'}", 0, "cosine", "required", "{}"},
      // A text, or an integer beyond a signed 64-bit value, leaves the
      // dimensions unset; the first matching key decides.
      {"{dimensions: '384'}", 0, "cosine", "none", "{}"},
      {"{dimensions: 9223372036854775808}", 0, "cosine", "none", "{}"},
      {"{dimensions: 'x', `vector.dimensions`: 3}", 0, "cosine", "none", "{}"},
      {"{METRIC: 'dot', metric: 'l2'}", 0, "dot", "none", "{}"},
      {"{metric: 'INNER_PRODUCT'}", 0, "dot", "none", "{}"},
      {"{similarity_function: 'max_inner_product'}", 0, "dot", "none", "{}"},
      {"{metric: 'COSINE'}", 0, "cosine", "none", "{}"},
      {"{metric: 'Hamming'}", 0, "hamming", "none", "{}"},
      {"{metric: 7}", 0, "cosine", "none", "{}"},
      // The HNSW settings in written order, unless a sidecar JSON is given.
      {"{`vector.hnsw.ef_search`: 64, `vector.hnsw.m`: 16}", 0, "cosine", "none",
       R"({"vector.hnsw.m":16,"vector.hnsw.ef_search":64})"},
      {"{sidecar_options_json: ' {} ', indexConfig: {`vector.hnsw.ef_construction`: 200, `vector.hnsw.m`: 8, "
       "`vector.hnsw.ef_search`: 50}}",
       0, "cosine", "none", R"({"vector.hnsw.m":8,"vector.hnsw.ef_construction":200,"vector.hnsw.ef_search":50})"},
      {R"({`vector.hnsw.m`: 16, sidecarOptionsJson: '{"x":1}'})", 0, "cosine", "none", R"({"x":1})"},
      {"{whatever: true}", 0, "cosine", "none", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto a = vector_index(c.options);
    // Checked before analysed_as, so that a rejected text fails here with its options in the trace
    // instead of throwing.
    ASSERT_TRUE(std::holds_alternative<StatementAnalysis::Analyzed>(a.outcome));
    const auto& v = analysed_as<CreateVectorIndex>(a);
    EXPECT_EQ(v.dimensions, c.dimensions);
    EXPECT_EQ(v.metric, c.metric);
    EXPECT_EQ(v.cache_policy, c.cache_policy);
    EXPECT_EQ(v.sidecar_options_json, c.sidecar);
    // None of the cases sets a scalar kind, so each must show the default.
    EXPECT_EQ(v.scalar_kind, "f32");
  }
}

TEST(IndexCommands, VectorIndexDefaultsAndCachePolicy) {
  // Held in a variable because `defaults` refers into it.
  const auto default_outcome = vector_index("");
  const auto& defaults = analysed_as<CreateVectorIndex>(default_outcome);
  EXPECT_EQ(defaults.sidecar_engine, "usearch");
  EXPECT_EQ(defaults.cache_engine, "row_blob_v1");
  EXPECT_EQ(defaults.cache_schema_version, 1);
  EXPECT_EQ(defaults.cache_options_json, "{}");
  EXPECT_FALSE(defaults.embedder);
  EXPECT_FALSE(defaults.embedder_fingerprint);

  // An explicit policy wins over the one an embedder brings: 'lazy' is kept here, where the
  // embedder alone would give "required".
  const auto given_outcome =
      vector_index(R"({`nuxo.embedder`: 'e1', `nuxo.embedder_fingerprint`: 'fp', cachePolicy: 'lazy', )"
                   R"(scalarKind: 'f16', cacheSchemaVersion: 2, cacheOptionsJson: '{"a":1}'})");
  const auto& given = analysed_as<CreateVectorIndex>(given_outcome);
  EXPECT_EQ(given.embedder, "e1");
  EXPECT_EQ(given.embedder_fingerprint, "fp");
  EXPECT_EQ(given.cache_policy, "lazy");
  EXPECT_EQ(given.scalar_kind, "f16");
  EXPECT_EQ(given.cache_schema_version, 2);
  EXPECT_EQ(given.cache_options_json, "{\"a\":1}");

  // The same policy that an embedder brings by default is refused when it is written without one.
  EXPECT_EQ(testing::outcome_of(vector_index("{cachePolicy: 'required'}")).errors, S{kCachePolicy});
}

// The constraint a CREATE CONSTRAINT text analyses to, before the statement
// refuses it: nothing would enforce it.
std::vector<ConstraintEntry> constraint_entries(std::string_view text) {
  // Stays empty when the constraint analysis fails or has findings, so a comparison with expected
  // entries fails in both cases.
  std::vector<ConstraintEntry> entries;
  FrontEndSteps steps;
  steps.analyze = [&](const syntax::Statement& s, std::string_view source, const TokenSpanTable& table) {
    // A context of its own keeps the findings of this extra analysis apart from those of the
    // statement.
    AnalysisContext context;
    // Throws for a text that is not a CREATE CONSTRAINT, so the function is for such texts only.
    auto c = analyze_create_constraint(context, std::get<syntax::CreateConstraint>(std::get<syntax::Command>(s.node).node));
    if (c && context.errors.empty()) entries = c->entries;
    // The pipeline still gets the ordinary outcome, as if the constraint had not been analysed
    // before.
    return analyze_statement(s, source, table);
  };
  (void)run_front_end(text, steps);
  return entries;
}

TEST(ConstraintCommands, Kinds) {
  struct Case {
    const char* text;
    std::vector<ConstraintEntry> entries;
  };
  // UNIQUE over (n.a, n.b) is one entry holding both properties, since it concerns them together.
  // IS NOT NULL over the same list splits into one entry for each property, with no type; a typed
  // requirement carries its type. The last case names its properties without a variable and is
  // accepted.
  const Case cases[] = {
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE (n.a, n.b) IS UNIQUE",
       {{ConstraintKind::Unique, {"a", "b"}, std::nullopt}}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE (n.a, n.b) IS NOT NULL",
       {{ConstraintKind::PerProperty, {"a"}, std::nullopt}, {ConstraintKind::PerProperty, {"b"}, std::nullopt}}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.a IS :: FLOAT",
       {{ConstraintKind::PerProperty, {"a"}, PropertyType::Float}}},
      {"CREATE CONSTRAINT FOR (n:Person) REQUIRE name :: STRING, age :: INTEGER",
       {{ConstraintKind::PerProperty, {"name"}, PropertyType::String},
        {ConstraintKind::PerProperty, {"age"}, PropertyType::Integer}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constraint_entries(c.text), c.entries) << c.text;
    // The general refusal is the only error, which shows that the constraint itself raised none.
    EXPECT_EQ(analyse_statement(c.text).errors, S{"constraints are not supported"}) << c.text;
  }

  struct Refused {
    const char* text;
    S errors;
  };
  // The first four report their own message in place of the general refusal. A wrong variable does
  // not end the analysis, so its message is followed by the refusal.
  const Refused refused[] = {
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.a IS NODE KEY",
       {"NODE or RELATIONSHIP before UNIQUE or KEY is not supported"}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.a IS :: INTEGER | STRING",
       {"a union of property types is not supported: the types are BOOLEAN, STRING, INTEGER and FLOAT"}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.a IS :: DATE",
       {"this property type is not supported: the types are BOOLEAN, STRING, INTEGER and FLOAT"}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.a IS :: INTEGER NOT NULL",
       {"NOT NULL or a list in a property type is not supported: the types are BOOLEAN, STRING, INTEGER and FLOAT"}},
      {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE m.a IS UNIQUE",
       {kConstraintMismatch, "constraints are not supported"}},
  };
  for (const auto& c : refused) EXPECT_EQ(analyse_statement(c.text).errors, c.errors) << c.text;
}

// Trees the grammar never yields: the analyzer reports them as internal
// failures.
TEST(ConstraintCommands, EmptyListsAreInternalFailures) {
  using namespace syntax::builders;
  auto command = [](auto c) { return syntax::Statement{syntax::Command{std::move(c), {}}, {}}; };
  auto named = [] {
    syntax::CreateIndexOrConstraintPreamble p;
    p.name = nm("c");
    return p;
  };
  // Takes the property list and the kind as they are, so either can be left empty, which the
  // grammar does not allow.
  auto constraint = [&](std::vector<syntax::PropertyRef> refs, syntax::ConstraintKind kind) {
    return command(syntax::CreateConstraint{named(), syntax::CommandNodePattern{nm("n"), nm("Person")},
                                            syntax::CreateConstraintBodyC25Style{std::move(refs), std::move(kind)},
                                            false});
  };
  using K = syntax::ConstraintKind;
  // The trees come from no text, so they go in with an empty source and no token spans.
  const std::vector<TokenSpan> no_spans;
  // For an internal failure outcome_of puts the "fatal: " text in `statement` and leaves the
  // errors empty, hence the field read here.
  auto fatal = [&](const syntax::Statement& s) { return testing::outcome_of(analyze_statement(s, "", no_spans)).statement; };
  // One property is present, so the empty list of types is what fails.
  EXPECT_EQ(fatal(constraint(vec<syntax::PropertyRef>(syntax::PropertyRef{nm("n"), nm("a")}), K{K::Typed{}})),
            "fatal: CreateIndexEmptyTypeUnion");
  EXPECT_EQ(fatal(constraint({}, K{K::Unique{}})), "fatal: CreateIndexEmptyPropertyList");
  // An index without properties fails with the same code as a constraint without them.
  EXPECT_EQ(fatal(command(syntax::CreateIndex{named(), syntax::CommandNodePattern{nm("n"), nm("Person")}, {}, false})),
            "fatal: CreateIndexEmptyPropertyList");
}

TEST(ConstraintCommands, Drop) {
  // IF EXISTS does not soften the refusal.
  EXPECT_EQ(analyse_statement("DROP CONSTRAINT c IF EXISTS").errors, S{"constraints are not supported"});
  EXPECT_EQ(analyse_statement("DROP INDEX $p").errors, S{kNameParameter});
}

TEST(GraphShapeCommand, YieldDeclaresTheColumns) {
  // YIELD * brings the columns into scope under their own names: `status` in WHERE and
  // `element_name` in RETURN both resolve.
  const auto all = analyse_statement("SHOW CURRENT GRAPH SHAPE YIELD * WHERE status = 'x' RETURN element_name");
  EXPECT_FALSE(all.statement.empty());
  EXPECT_TRUE(all.warnings.empty());

  // An alias takes the column's place: `e` is declared, while `element_name` can no longer be used
  // after it.
  const auto aliased = analyse_statement("SHOW CURRENT GRAPH SHAPE YIELD element_name AS e RETURN e, element_name");
  EXPECT_EQ(aliased.errors, S{"Variable `element_name` not defined"});

  // Without YIELD the command is accepted with all three of its optional parts empty.
  EXPECT_EQ(analyse_statement("SHOW CURRENT GRAPH SHAPE").statement,
            "ShowGraphShape { yield: None, where_: None, return_: None }");
}

}  // namespace
}  // namespace nuxo::ql::analyzer
