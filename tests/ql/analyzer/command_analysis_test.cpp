#include "ql/analyzer/index_command_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql::analyzer {
namespace {

using namespace syntax::builders;
using testing::analyse_statement;
using S = std::vector<std::string>;

const std::string kIndexMismatch =
    "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between definition and when "
    "used for property lookup";
const std::string kConstraintMismatch =
    "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs between definition and "
    "when used for property lookup";
const std::string kCachePolicy =
    "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use the indexed "
    "property as the durable rebuild source";

syntax::Statement command(auto c) { return syntax::Statement{syntax::Command{std::move(c), {}}, {}}; }

syntax::ProjectionBody return_var_body(std::string name) {
  return returning(vec<syntax::ProjectionItem>(item(var(std::move(name)))));
}

syntax::PropertyRef ref(std::string variable, std::string property) { return {nm(variable), nm(property)}; }

syntax::CreateIndexOrConstraintPreamble named(std::string name) {
  syntax::CreateIndexOrConstraintPreamble p;
  if (!name.empty()) p.name = nm(std::move(name));
  return p;
}

StatementAnalysis run(const syntax::Statement& s) {
  static const std::vector<TokenSpan> no_spans;
  return analyze_statement(s, "", no_spans);
}
template <class T>
const T& analysed_as(const StatementAnalysis& a) {
  return std::get<T>(std::get<StatementAnalysis::Analyzed>(a.outcome).statement.node);
}

// CREATE INDEX [name] FOR (n:Person) ON (refs)
syntax::Statement create_index(std::vector<syntax::PropertyRef> refs, std::string name = "") {
  return command(syntax::CreateIndex{named(std::move(name)), syntax::CommandNodePattern{nm("n"), nm("Person")},
                                     std::move(refs), false});
}

TEST(IndexCommands, CreateIndex) {
  auto ok = run(create_index(vec<syntax::PropertyRef>(ref("n", "name")), "by_name"));
  EXPECT_EQ(analysed_as<CreateIndex>(ok), (CreateIndex{"by_name", IndexTarget::Node, "n", "Person", "name", false, false}));

  EXPECT_EQ(analyse_statement(create_index(vec<syntax::PropertyRef>(ref("m", "name")))).errors, S{kIndexMismatch});
  EXPECT_EQ(analyse_statement(create_index(vec<syntax::PropertyRef>(ref("n", "name"), ref("n", "age")))).errors,
            S{"Not supported yet"});
  EXPECT_EQ(analyse_statement(create_index(vec<syntax::PropertyRef>(ref("m", "a"), ref("n", "b")))).errors,
            (S{kIndexMismatch, "Not supported yet"}));
  EXPECT_EQ(analyse_statement(create_index({})).statement, "fatal: CreateIndexEmptyPropertyList");

  // CREATE INDEX $name ...: located at the name.
  const std::string text = "CREATE INDEX $name FOR";
  const auto table = ql::testing::spans_of_words(text);
  syntax::CreateIndex by_param{{}, syntax::CommandRelPattern{nm("r"), nm("T"), syntax::RelationshipDirection::Right},
                               vec<syntax::PropertyRef>(ref("r", "w")), false};
  by_param.preamble.name = syntax::Parameter{"name", TokenRange{2, 3}};
  auto a = analyze_statement(command(std::move(by_param)), text, table);
  const auto& rejected = std::get<StatementAnalysis::Rejected>(a.outcome);
  ASSERT_EQ(rejected.errors.size(), 1u);
  EXPECT_EQ(rejected.errors[0].text, "Not supported yet");
  ASSERT_TRUE(rejected.errors[0].span);
  EXPECT_EQ(rejected.errors[0].span->excerpt, "$name");
}

syntax::CommandEntityPattern docs() { return {false, nm("n"), vec<syntax::Name>(nm("Doc"))}; }

TEST(IndexCommands, FulltextIndexNeedsAPlainName) {
  auto ok = run(command(syntax::CreateFulltextIndex{named("ft"), docs(),
                                                    vec<syntax::PropertyRef>(ref("n", "title"), ref("n", "body")), true}));
  const auto& ft = analysed_as<CreateFulltextIndex>(ok);
  EXPECT_EQ(ft.properties, (S{"title", "body"}));
  EXPECT_EQ(ft.analyzer, "standard");
  EXPECT_TRUE(ft.or_replace);

  EXPECT_EQ(analyse_statement(command(syntax::CreateFulltextIndex{named(""), docs(),
                                                                  vec<syntax::PropertyRef>(ref("n", "t")), false}))
                .errors,
            S{"Not supported yet"});
  EXPECT_EQ(analyse_statement(command(syntax::CreateVectorIndex{named(""), docs(),
                                                                vec<syntax::PropertyRef>(ref("n", "t")), {}, false}))
                .errors,
            S{"Not supported yet"});
}

using Value = syntax::OptionValue;
syntax::OptionEntry option(std::string key, Value v) { return {nm(std::move(key)), std::move(v)}; }
Value nested(std::vector<syntax::OptionEntry> entries) { return box(syntax::OptionMap{std::move(entries)}); }

// CREATE VECTOR INDEX vi FOR (n:Doc) ON (n.text) OPTIONS {...}
StatementAnalysis vector_index(std::vector<syntax::OptionEntry> options) {
  return run(command(syntax::CreateVectorIndex{named("vi"), docs(), vec<syntax::PropertyRef>(ref("n", "text")),
                                               syntax::OptionMap{std::move(options)}, false}));
}

TEST(IndexCommands, VectorIndexOptions) {
  struct Case {
    const char* written;
    std::vector<syntax::OptionEntry> options;
    // dimensions, metric, cache_policy, sidecar_options_json
    std::int64_t dimensions;
    std::string metric;
    std::string cache_policy;
    std::string sidecar;
  };
  std::vector<Case> cases;
  auto add = [&](const char* w, std::vector<syntax::OptionEntry> o, std::int64_t d, std::string m, std::string c,
                 std::string s) { cases.push_back({w, std::move(o), d, std::move(m), std::move(c), std::move(s)}); };
  add("none", {}, 0, "cosine", "none", "{}");
  add("indexConfig {vector.dimensions: 384, vector.similarity_function: 'EUCLIDEAN'}",
      vec<syntax::OptionEntry>(option("indexConfig", nested(vec<syntax::OptionEntry>(
                                                         option("vector.dimensions", std::uint64_t{384}),
                                                         option("vector.similarity_function", std::string("EUCLIDEAN")))))),
      384, "l2", "none", "{}");
  add("INDEXCONFIG, keys in any case",
      vec<syntax::OptionEntry>(option("INDEXCONFIG", nested(vec<syntax::OptionEntry>(option("Dimensions", std::uint64_t{8}))))),
      8, "cosine", "none", "{}");
  add("embedder 'e1'", vec<syntax::OptionEntry>(option("embedder", std::string("e1"))), 0, "cosine", "required", "{}");
  add("dimensions '384' (a text)", vec<syntax::OptionEntry>(option("dimensions", std::string("384"))), 0, "cosine",
      "none", "{}");
  add("dimensions 9223372036854775808 (beyond a signed 64-bit value)",
      vec<syntax::OptionEntry>(option("dimensions", std::uint64_t{1} << 63)), 0, "cosine", "none", "{}");
  add("dimensions 'x' before dimensions 3 (the first match decides)",
      vec<syntax::OptionEntry>(option("dimensions", std::string("x")), option("vector.dimensions", std::uint64_t{3})), 0,
      "cosine", "none", "{}");
  add("METRIC 'dot' before metric 'l2'",
      vec<syntax::OptionEntry>(option("METRIC", std::string("dot")), option("metric", std::string("l2"))), 0, "dot",
      "none", "{}");
  add("metric 'INNER_PRODUCT'", vec<syntax::OptionEntry>(option("metric", std::string("INNER_PRODUCT"))), 0, "dot",
      "none", "{}");
  add("similarity_function 'max_inner_product'",
      vec<syntax::OptionEntry>(option("similarity_function", std::string("max_inner_product"))), 0, "dot", "none", "{}");
  add("metric 'COSINE'", vec<syntax::OptionEntry>(option("metric", std::string("COSINE"))), 0, "cosine", "none", "{}");
  add("metric 'Hamming' passes unchecked", vec<syntax::OptionEntry>(option("metric", std::string("Hamming"))), 0,
      "hamming", "none", "{}");
  add("metric 7 (not a text)", vec<syntax::OptionEntry>(option("metric", std::uint64_t{7})), 0, "cosine", "none", "{}");
  add("vector.hnsw.m 16, vector.hnsw.ef_search 64",
      vec<syntax::OptionEntry>(option("vector.hnsw.ef_search", std::uint64_t{64}), option("vector.hnsw.m", std::uint64_t{16})),
      0, "cosine", "none", R"({"vector.hnsw.m":16,"vector.hnsw.ef_search":64})");
  add("all three HNSW settings, sidecar ' {} '",
      vec<syntax::OptionEntry>(option("sidecar_options_json", std::string(" {} ")),
                               option("indexConfig", nested(vec<syntax::OptionEntry>(
                                                         option("vector.hnsw.ef_construction", std::uint64_t{200}),
                                                         option("vector.hnsw.m", std::uint64_t{8}),
                                                         option("vector.hnsw.ef_search", std::uint64_t{50}))))),
      0, "cosine", "none", R"({"vector.hnsw.m":8,"vector.hnsw.ef_construction":200,"vector.hnsw.ef_search":50})");
  add("sidecar_options_json {\"x\":1} wins over HNSW settings",
      vec<syntax::OptionEntry>(option("vector.hnsw.m", std::uint64_t{16}),
                               option("sidecarOptionsJson", std::string(R"({"x":1})"))),
      0, "cosine", "none", R"({"x":1})");
  add("an unknown key is ignored", vec<syntax::OptionEntry>(option("whatever", true)), 0, "cosine", "none", "{}");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto a = vector_index(c.options);
    ASSERT_TRUE(std::holds_alternative<StatementAnalysis::Analyzed>(a.outcome));
    const auto& v = analysed_as<CreateVectorIndex>(a);
    EXPECT_EQ(v.dimensions, c.dimensions);
    EXPECT_EQ(v.metric, c.metric);
    EXPECT_EQ(v.cache_policy, c.cache_policy);
    EXPECT_EQ(v.sidecar_options_json, c.sidecar);
    EXPECT_EQ(v.scalar_kind, "f32");
  }
}

TEST(IndexCommands, VectorIndexDefaultsAndCachePolicy) {
  const auto default_outcome = vector_index({});
  const auto& defaults = analysed_as<CreateVectorIndex>(default_outcome);
  EXPECT_EQ(defaults.sidecar_engine, "usearch");
  EXPECT_EQ(defaults.cache_engine, "row_blob_v1");
  EXPECT_EQ(defaults.cache_schema_version, 1);
  EXPECT_EQ(defaults.cache_options_json, "{}");
  EXPECT_FALSE(defaults.embedder);
  EXPECT_FALSE(defaults.embedder_fingerprint);

  const auto given_outcome = vector_index(vec<syntax::OptionEntry>(
      option("nuxo.embedder", std::string("e1")), option("nuxo.embedder_fingerprint", std::string("fp")),
      option("cachePolicy", std::string("lazy")), option("scalarKind", std::string("f16")),
      option("cacheSchemaVersion", std::uint64_t{2}), option("cacheOptionsJson", std::string("{\"a\":1}"))));
  const auto& given = analysed_as<CreateVectorIndex>(given_outcome);
  EXPECT_EQ(given.embedder, "e1");
  EXPECT_EQ(given.embedder_fingerprint, "fp");
  EXPECT_EQ(given.cache_policy, "lazy");
  EXPECT_EQ(given.scalar_kind, "f16");
  EXPECT_EQ(given.cache_schema_version, 2);
  EXPECT_EQ(given.cache_options_json, "{\"a\":1}");

  auto no_embedder = testing::outcome_of(vector_index(vec<syntax::OptionEntry>(option("cachePolicy", std::string("required")))));
  EXPECT_EQ(no_embedder.errors, S{kCachePolicy});
}

syntax::Type type_of(std::vector<syntax::TypeAtomKind> kinds) {
  syntax::Type t;
  for (auto k : kinds) t.parts.push_back({syntax::TypeAtom{k, std::nullopt}, false, {}});
  return t;
}

// CREATE CONSTRAINT [name] FOR (n:Person) REQUIRE (refs) <kind>
syntax::Statement constraint(std::vector<syntax::PropertyRef> refs, syntax::ConstraintKind kind) {
  return command(syntax::CreateConstraint{named("c"), syntax::CommandNodePattern{nm("n"), nm("Person")},
                                          syntax::CreateConstraintBodyC25Style{std::move(refs), std::move(kind)}, false});
}

TEST(ConstraintCommands, Kinds) {
  using K = syntax::ConstraintKind;
  auto unique = run(constraint(vec<syntax::PropertyRef>(ref("n", "a"), ref("n", "b")), K{K::Unique{}}));
  EXPECT_EQ(analysed_as<CreateConstraint>(unique).entries,
            (std::vector<ConstraintEntry>{{ConstraintKind::Unique, {"a", "b"}, std::nullopt}}));
  auto not_null = run(constraint(vec<syntax::PropertyRef>(ref("n", "a"), ref("n", "b")), K{K::NotNull{}}));
  EXPECT_EQ(analysed_as<CreateConstraint>(not_null).entries,
            (std::vector<ConstraintEntry>{{ConstraintKind::PerProperty, {"a"}, std::nullopt},
                                          {ConstraintKind::PerProperty, {"b"}, std::nullopt}}));
  auto typed = run(constraint(vec<syntax::PropertyRef>(ref("n", "a")), K{K::Typed{type_of({syntax::TypeAtomKind::Float})}}));
  EXPECT_EQ(analysed_as<CreateConstraint>(typed).entries,
            (std::vector<ConstraintEntry>{{ConstraintKind::PerProperty, {"a"}, PropertyType::Float}}));

  // REQUIRE name :: STRING, age :: INTEGER
  syntax::CreateConstraintBodyNuxoStyle items;
  items.items.push_back({nm("name"), type_of({syntax::TypeAtomKind::String})});
  items.items.push_back({nm("age"), type_of({syntax::TypeAtomKind::Integer})});
  auto listed = run(command(syntax::CreateConstraint{named(""), syntax::CommandNodePattern{nm("n"), nm("Person")},
                                                     std::move(items), false}));
  EXPECT_EQ(analysed_as<CreateConstraint>(listed).entries,
            (std::vector<ConstraintEntry>{{ConstraintKind::PerProperty, {"name"}, PropertyType::String},
                                          {ConstraintKind::PerProperty, {"age"}, PropertyType::Integer}}));

  struct Refused {
    const char* written;
    syntax::Statement statement;
    S errors;
  };
  std::vector<Refused> refused;
  auto add = [&](const char* w, syntax::Statement s, S e) { refused.push_back({w, std::move(s), std::move(e)}); };
  add("IS NODE KEY", constraint(vec<syntax::PropertyRef>(ref("n", "a")), K{K::Key{syntax::ConstraintEntity::Node}}),
      {"Not supported yet"});
  add(":: INTEGER | STRING",
      constraint(vec<syntax::PropertyRef>(ref("n", "a")),
                 K{K::Typed{type_of({syntax::TypeAtomKind::Integer, syntax::TypeAtomKind::String})}}),
      {"Not supported yet"});
  add(":: DATE", constraint(vec<syntax::PropertyRef>(ref("n", "a")), K{K::Typed{type_of({syntax::TypeAtomKind::Date})}}),
      {"Not supported yet"});
  {
    auto t = type_of({syntax::TypeAtomKind::Integer});
    t.parts[0].not_null = true;
    add(":: INTEGER NOT NULL", constraint(vec<syntax::PropertyRef>(ref("n", "a")), K{K::Typed{std::move(t)}}),
        {"Not supported yet"});
  }
  add("m.a IS UNIQUE", constraint(vec<syntax::PropertyRef>(ref("m", "a")), K{K::Unique{}}), {kConstraintMismatch});
  add(":: <empty union>", constraint(vec<syntax::PropertyRef>(ref("n", "a")), K{K::Typed{}}), {});
  add("no properties", constraint({}, K{K::Unique{}}), {});
  for (const auto& c : refused) {
    EXPECT_EQ(analyse_statement(c.statement).errors, c.errors) << c.written;
  }
  EXPECT_EQ(analyse_statement(refused[5].statement).statement, "fatal: CreateIndexEmptyTypeUnion");
  EXPECT_EQ(analyse_statement(refused[6].statement).statement, "fatal: CreateIndexEmptyPropertyList");
}

TEST(ConstraintCommands, Drop) {
  auto dropped = run(command(syntax::Drop{syntax::DropTarget::Constraint, nm("c"), true}));
  EXPECT_EQ(analysed_as<DropIndexOrConstraint>(dropped), (DropIndexOrConstraint{true, "c", true}));
  EXPECT_EQ(analyse_statement(command(syntax::Drop{syntax::DropTarget::Index, syntax::Parameter{"p", {}}, false})).errors,
            S{"Not supported yet"});
}

TEST(GraphShapeCommand, YieldDeclaresTheColumns) {
  auto where_status = infix(syntax::InfixOperator::Equal, var("status"), str_lit("x"));
  // SHOW CURRENT GRAPH SHAPE YIELD * WHERE status = 'x' RETURN element_name
  auto all = analyse_statement(command(syntax::Show{syntax::ShowYield{syntax::YieldStar{}, box(where_status)},
                                                    return_var_body("element_name")}));
  EXPECT_FALSE(all.statement.empty());
  EXPECT_TRUE(all.warnings.empty());

  // YIELD element_name AS e RETURN e, element_name
  auto aliased = analyse_statement(command(syntax::Show{
      syntax::ShowYield{vec<syntax::YieldItem>(yield_item("element_name", "e")), std::nullopt},
      returning(vec<syntax::ProjectionItem>(item(var("e")), item(var("element_name"))))}));
  EXPECT_EQ(aliased.warnings, S{"No such variable: 'element_name'"});

  // RETURN surface without YIELD: nothing is declared.
  auto bare = analyse_statement(command(syntax::Show{std::nullopt, return_var_body("surface")}));
  EXPECT_EQ(bare.warnings, S{"No such variable: 'surface'"});
  EXPECT_EQ(bare.statement,
            R"(ShowGraphShape { yield: None, where_: None, return_: Some(Return { exprs: [VarE("surface")], )"
            R"(distinct: false, order_by: [], skip: None, limit: None }) })");
}

}  // namespace
}  // namespace nuxo::ql::analyzer
