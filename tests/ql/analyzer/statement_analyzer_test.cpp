#include "ql/analyzer/statement_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analysis_fixture.h"
#include "ql/diagnostics/span_table_fixture.h"

namespace nuxo::ql::analyzer {
namespace {

using namespace syntax::builders;
using syntax::Expression;
using syntax::InfixOperator;
using syntax::RelationshipDirection;
using testing::analyse_statement;
using S = std::vector<std::string>;

constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;
const std::string kOverflow = "IntegerOverflow: Integer is larger than i64::MAX";

syntax::Statement query_of(syntax::SinglePartQuery q) { return statement(regular_query(std::move(q))); }

syntax::ProjectionBody return_items(std::vector<syntax::ProjectionItem> items) { return returning(std::move(items)); }
syntax::ProjectionBody return_var(std::string name) { return returning(vec<syntax::ProjectionItem>(item(var(name)))); }

syntax::Pattern one_part(syntax::PatternPart p) { return pattern_of(vec<syntax::PatternPart>(std::move(p))); }
syntax::Pattern nodes(std::vector<std::string> names) {
  std::vector<syntax::PatternPart> parts;
  for (auto& n : names) parts.push_back(part(node(n)));
  return pattern_of(std::move(parts));
}
// (a)-[detail]->(b)
syntax::Pattern hop(std::string a, syntax::RelationshipPattern r, std::string b) {
  return one_part(part(node(a), vec<syntax::PatternElementChain>(link(std::move(r), node(b)))));
}

const AnalyzedStatement& analysed(const StatementAnalysis& a) {
  return std::get<StatementAnalysis::Analyzed>(a.outcome).statement;
}
const std::vector<Clause>& clauses(const StatementAnalysis& a) { return std::get<Query>(analysed(a).node).clauses; }

StatementAnalysis run(const syntax::Statement& s) {
  static const std::vector<TokenSpan> no_spans;
  return analyze_statement(s, "", no_spans);
}

TEST(StatementAnalyzer, ScopeFindingsAreWarnings) {
  // MATCH (n) MATCH (n) RETURN n
  auto twice = analyse_statement(
      query_of(single_part(vec<syntax::ReadingClause>(match(nodes({"n"})), match(nodes({"n"}))), {}, return_var("n"))));
  EXPECT_FALSE(twice.statement.empty());
  EXPECT_EQ(twice.warnings, S{"Illegally shadowing variable 'n'"});

  // RETURN x, y, z: three warnings, no error.
  auto undeclared = analyse_statement(query_of(single_part(
      {}, {}, return_items(vec<syntax::ProjectionItem>(item(var("x")), item(var("y")), item(var("z")))))));
  EXPECT_FALSE(undeclared.statement.empty());
  EXPECT_EQ(undeclared.warnings, (S{"No such variable: 'x'", "No such variable: 'y'", "No such variable: 'z'"}));

  // MATCH (a)-[r]->(b) RETURN r: relationship variables are not declared.
  auto rel_var = analyse_statement(
      query_of(single_part(vec<syntax::ReadingClause>(match(hop("a", rel(RelationshipDirection::Right, detail("r")), "b"))),
                           {}, return_var("r"))));
  EXPECT_EQ(rel_var.warnings, S{"No such variable: 'r'"});

  // MATCH p = (a)-->(b) RETURN p: nor are path variables.
  auto path_var = analyse_statement(query_of(single_part(
      vec<syntax::ReadingClause>(match(one_part(
          path("p", part(node("a"), vec<syntax::PatternElementChain>(link(rel(RelationshipDirection::Right), node("b")))))))),
      {}, return_var("p"))));
  EXPECT_EQ(path_var.warnings, S{"No such variable: 'p'"});

  // UNWIND [x] AS x RETURN x: the alias is declared before its list.
  auto unwound = analyse_statement(query_of(
      single_part(vec<syntax::ReadingClause>(unwind(list_of(vec<Expression>(var("x"))), "x")), {}, return_var("x"))));
  EXPECT_TRUE(unwound.warnings.empty());
}

TEST(StatementAnalyzer, ScopeIsNeverNarrowed) {
  // WITH 1 AS a WITH 2 AS b RETURN a, b
  syntax::MultiPartQuery q;
  q.parts.push_back({{}, {}, syntax::With{returning(vec<syntax::ProjectionItem>(item(int_lit(1), "a"))), {}, {}}});
  q.parts.push_back({{}, {}, syntax::With{returning(vec<syntax::ProjectionItem>(item(int_lit(2), "b"))), {}, {}}});
  q.final_part = single_part({}, {}, return_items(vec<syntax::ProjectionItem>(item(var("a")), item(var("b")))));
  auto s = statement(syntax::Query{syntax::RegularQuery{syntax::SingleQuery{std::move(q), {}}, {}, {}}, {}});
  auto a = run(s);
  ASSERT_TRUE(std::holds_alternative<StatementAnalysis::Analyzed>(a.outcome));
  EXPECT_TRUE(std::get<StatementAnalysis::Analyzed>(a.outcome).warnings.empty());
  const auto& cs = clauses(a);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(debug_text(cs[0]),
            R"(With { exprs: [AliasE(Alias(ValueE(IntV(1)), "a"))], distinct: false, where_: None, order_by: [], )"
            R"(skip: None, limit: None })");
}

// Known values travel through WITH aliases; UNWIND gives Dyn.
TEST(StatementAnalyzer, FoldingRejectsOnlyIntegerErrors) {
  auto with_zero = [](bool unwound) {
    syntax::MultiPartQuery q;
    if (unwound) {
      q.parts.push_back({vec<syntax::ReadingClause>(unwind(list_of(vec<Expression>(int_lit(0))), "z")), {},
                         syntax::With{returning(vec<syntax::ProjectionItem>(item(var("z")))), {}, {}}});
    } else {
      q.parts.push_back({{}, {}, syntax::With{returning(vec<syntax::ProjectionItem>(item(int_lit(0), "z"))), {}, {}}});
    }
    q.final_part = single_part(
        {}, {}, returning(vec<syntax::ProjectionItem>(item(infix(InfixOperator::Divide, int_lit(1), var("z"))))));
    return statement(syntax::Query{syntax::RegularQuery{syntax::SingleQuery{std::move(q), {}}, {}, {}}, {}});
  };
  EXPECT_EQ(analyse_statement(with_zero(false)).errors, S{"Integer division by zero"});
  EXPECT_TRUE(analyse_statement(with_zero(true)).errors.empty());

  auto real = analyse_statement(
      query_of(single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(
                                        infix(InfixOperator::Divide, float_lit(1.0), float_lit(0.0))))))));
  EXPECT_FALSE(real.statement.empty());
  EXPECT_EQ(real.warnings, S{"Real divide by zero"});
}

TEST(StatementAnalyzer, Patterns) {
  auto match_return = [](syntax::Pattern p) {
    return query_of(single_part(vec<syntax::ReadingClause>(match(std::move(p))), {}, return_var("a")));
  };
  auto ranged = [&](syntax::RangeLiteral r) {
    auto d = detail("r");
    d.range = std::move(r);
    return match_return(hop("a", rel(RelationshipDirection::Right, std::move(d)), "b"));
  };
  using NoDots = syntax::RangeLiteral::NoDots;
  using OpenDots = syntax::RangeLiteral::OpenDots;

  EXPECT_EQ(analyse_statement(ranged(range(2, std::uint64_t{1}))).errors,
            S{"Invalid range: the end of the range is less than the start of the range"});
  EXPECT_EQ(analyse_statement(ranged(range(kTwoTo63, OpenDots{}))).errors, S{kOverflow});
  EXPECT_EQ(analyse_statement(ranged(range(std::nullopt, kTwoTo63))).errors, S{kOverflow});

  struct RangeCase {
    const char* written;
    syntax::RangeLiteral range;
    std::string analysed;
  };
  const std::vector<RangeCase> ranges = {
      {"*", range(std::nullopt, NoDots{}), "Range { start: Bound(ValueE(IntV(1))), end: Unbound }"},
      {"*..", range(std::nullopt, OpenDots{}), "Range { start: Bound(ValueE(IntV(1))), end: Unbound }"},
      {"*3", range(3, NoDots{}), "Range { start: Bound(ValueE(IntV(3))), end: Bound(ValueE(IntV(3))) }"},
      {"*2..", range(2, OpenDots{}), "Range { start: Bound(ValueE(IntV(2))), end: Unbound }"},
      {"*..5", range(std::nullopt, std::uint64_t{5}),
       "Range { start: Bound(ValueE(IntV(1))), end: Bound(ValueE(IntV(5))) }"},
      {"*2..2", range(2, std::uint64_t{2}), "Range { start: Bound(ValueE(IntV(2))), end: Bound(ValueE(IntV(2))) }"},
  };
  for (const auto& c : ranges) {
    auto a = run(ranged(c.range));
    const auto& m = std::get<Match>(clauses(a).at(0).node);
    const auto& r = std::get<RelationPattern>(m.pattern.at(0).pattern.at(1).node);
    ASSERT_TRUE(r.range) << c.written;
    EXPECT_EQ(debug_text(*r.range), c.analysed) << c.written;
  }

  // Both arrow heads: refused with a detail, undirected without one.
  EXPECT_EQ(analyse_statement(match_return(hop("a", rel(RelationshipDirection::Both, detail("", {"T"})), "b"))).errors,
            S{"Invalid relationship direction"});
  auto both = run(match_return(hop("a", rel(RelationshipDirection::Both), "b")));
  EXPECT_EQ(debug_text(std::get<Match>(clauses(both).at(0).node).pattern.at(0).pattern.at(1)),
            "RelationPattern { direction: AnyD, var: None, type_: [], range: None, properties: [] }");

  // (n $props)
  auto props =
      run(match_return(one_part(part(with_properties(node("a"), syntax::Properties{syntax::Parameter{"props", {}}})))));
  const auto& n = std::get<NodePattern>(std::get<Match>(clauses(props).at(0).node).pattern.at(0).pattern.at(0).node);
  ASSERT_EQ(n.properties.size(), 1u);
  EXPECT_EQ(n.properties[0].key, kParameterPropertiesKey);
  EXPECT_EQ(debug_text(n.properties[0].value), R"(ParameterE("props"))");
}


// MATCH (a) RETURN [(a)-->(b) | b]: a is looked up, b declared inside only.
TEST(StatementAnalyzer, PatternComprehensionsAndPredicates) {
  auto chain = [] {
    return relationships(node("a"), vec<syntax::PatternElementChain>(link(rel(RelationshipDirection::Right), node("b"))));
  };
  auto comprehension = analyse_statement(query_of(single_part(
      vec<syntax::ReadingClause>(match(nodes({"a"}))), {},
      returning(vec<syntax::ProjectionItem>(item(pattern_comprehension(std::nullopt, chain(), std::nullopt, var("b"))),
                                            item(var("b")))))));
  EXPECT_EQ(comprehension.warnings, S{"No such variable: 'b'"});

  // A pattern predicate declares its nodes where it stands.
  auto predicate = analyse_statement(query_of(single_part(
      vec<syntax::ReadingClause>(match(nodes({"a"}), pattern_predicate(chain()))), {}, return_var("b"))));
  EXPECT_EQ(predicate.warnings, S{"Illegally shadowing variable 'a'"});

  // MATCH (a) WHERE EXISTS { (a)-->(b) } RETURN b
  auto exists = analyse_statement(query_of(single_part(
      vec<syntax::ReadingClause>(match(
          nodes({"a"}),
          exists_pattern(one_part(part(node("a"), vec<syntax::PatternElementChain>(
                                                      link(rel(RelationshipDirection::Right), node("b")))))))),
      {}, return_var("b"))));
  EXPECT_EQ(exists.warnings, S{"Illegally shadowing variable 'a'"});
}

syntax::Expression exists_query(syntax::SinglePartQuery body, std::vector<syntax::UnionPart> unions = {}) {
  auto q = box(syntax::RegularQuery{syntax::SingleQuery{std::move(body), {}}, std::move(unions), {}});
  return atom(syntax::ExistentialSubquery{std::move(q)});
}

TEST(StatementAnalyzer, ExistsQueryBodies) {
  auto where_exists = [](syntax::Expression e) {
    return query_of(single_part(vec<syntax::ReadingClause>(match(nodes({"a"}), std::move(e))), {}, return_var("a")));
  };
  auto reading = [] {
    return single_part(vec<syntax::ReadingClause>(match(hop("a", rel(RelationshipDirection::Right), "b"))), {},
                       return_var("b"));
  };
  auto ok = run(where_exists(exists_query(reading())));
  ASSERT_TRUE(std::holds_alternative<StatementAnalysis::Analyzed>(ok.outcome));
  // b was declared inside the body only.
  EXPECT_EQ(testing::outcome_of(ok).warnings, S{"Illegally shadowing variable 'a'"});

  auto writing = single_part(vec<syntax::ReadingClause>(match(nodes({"a"}))),
                             vec<syntax::UpdatingClause>(set_items(vec<syntax::SetItem>(set_labels("a", {"X"})))),
                             return_var("a"));
  EXPECT_EQ(analyse_statement(where_exists(exists_query(std::move(writing)))).errors, S{"Invalid clause composition"});

  // A write in a UNION branch of the body counts too.
  auto write_branch = single_part({}, vec<syntax::UpdatingClause>(create(nodes({"c"}))), return_var("c"));
  EXPECT_EQ(analyse_statement(where_exists(exists_query(
                reading(), vec<syntax::UnionPart>(syntax::UnionPart{false, {std::move(write_branch), {}}}))))
                .errors,
            S{"Invalid clause composition"});
  EXPECT_EQ(analyse_statement(where_exists(exists_query(
                reading(), vec<syntax::UnionPart>(syntax::UnionPart{false, {reading(), {}}}))))
                .errors,
            S{"Not supported yet"});
}

TEST(StatementAnalyzer, UnionExplainPragmaAndExtensions) {
  // RETURN 1 AS x UNION ALL RETURN 2 AS y
  syntax::RegularQuery u{syntax::SingleQuery{single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(int_lit(1), "x")))), {}},
                         vec<syntax::UnionPart>(syntax::UnionPart{
                             true, {single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(int_lit(2), "y")))), {}}}),
                         {}};
  auto a = run(statement(syntax::Query{u, {}}));
  const auto& un = std::get<Union>(analysed(a).node);
  ASSERT_EQ(un.branches.size(), 1u);
  EXPECT_TRUE(un.branches[0].all);
  EXPECT_EQ(debug_text(un.branches[0].clauses.at(0)),
            R"(Return { exprs: [AliasE(Alias(ValueE(IntV(2)), "y"))], distinct: false, order_by: [], skip: None, )"
            R"(limit: None })");

  // Each branch has a scope of its own; the first rejected branch decides
  // the outcome alone, the warnings of earlier branches dropped.
  syntax::RegularQuery scoped = u;
  scoped.unions[0].query = {single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(var("x"))))), {}};
  EXPECT_EQ(analyse_statement(statement(syntax::Query{scoped, {}})).warnings, S{"No such variable: 'x'"});
  syntax::RegularQuery failing = scoped;
  failing.first = scoped.unions[0].query;
  failing.unions[0].query = {
      single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(infix(InfixOperator::Divide, int_lit(1), int_lit(0)))))),
      {}};
  auto second = analyse_statement(statement(syntax::Query{failing, {}}));
  EXPECT_EQ(second.errors, S{"Integer division by zero"});
  EXPECT_TRUE(second.warnings.empty());

  // EXPLAIN RETURN 1 UNION RETURN 2
  auto explain = statement(syntax::Query{});
  explain.node = syntax::Explain{syntax::Query{u, {}}, false};
  EXPECT_EQ(analyse_statement(explain).errors, S{"Not supported yet"});
  std::get<syntax::Explain>(explain.node).query = regular_query(single_part({}, {}, return_var("x")));
  std::get<syntax::Explain>(explain.node).analyze = true;
  auto explained = run(explain);
  EXPECT_TRUE(std::get<Explain>(analysed(explained).node).analyze);

  auto pragma = [](std::optional<syntax::PragmaArg> arg) {
    syntax::Statement s{syntax::Pragma{"db.x", std::move(arg)}, {}};
    return run(s);
  };
  EXPECT_EQ(testing::outcome_of(pragma(syntax::PragmaArg{kTwoTo63, {}})).errors, S{kOverflow});
  EXPECT_EQ(std::get<Pragma>(analysed(pragma(syntax::PragmaArg{std::uint64_t{7}, {}})).node).value,
            (std::optional<std::variant<std::int64_t, std::string>>(std::int64_t{7})));
  EXPECT_EQ(std::get<Pragma>(analysed(pragma(syntax::PragmaArg{syntax::PragmaArg::Identifier{"on"}, {}})).node).value,
            (std::optional<std::variant<std::int64_t, std::string>>(std::string("on"))));
  EXPECT_FALSE(std::get<Pragma>(analysed(pragma(std::nullopt)).node).value);

  EXPECT_TRUE(std::holds_alternative<Analyze>(analysed(run(syntax::Statement{syntax::Analyze{}, {}})).node));
  EXPECT_TRUE(std::holds_alternative<Vacuum>(
      analysed(run(syntax::Statement{syntax::Command{syntax::Vacuum{}, {}}, {}})).node));
  EXPECT_TRUE(std::holds_alternative<Migrate>(
      analysed(run(syntax::Statement{syntax::Command{syntax::Migrate{}, {}}, {}})).node));
}

TEST(StatementAnalyzer, UpdatingClauses) {
  auto base = [](std::string v) { return var(std::move(v)); };
  // MATCH (n) SET n.a.b = 1, n:L REMOVE n.age, n:M DETACH DELETE n
  auto s = query_of(single_part(
      vec<syntax::ReadingClause>(match(nodes({"n"}))),
      vec<syntax::UpdatingClause>(
          set_items(vec<syntax::SetItem>(set_property(property_target(base("n"), {"a", "b"}), int_lit(1)),
                                         set_labels("n", {"L"}))),
          remove_items(vec<syntax::RemoveItem>(
              syntax::RemoveItem{syntax::RemoveItem::Property{property_target(base("n"), {"age"})}, {}},
              syntax::RemoveItem{syntax::RemoveItem::Labels{nm("n"), vec<syntax::Name>(nm("M"))}, {}})),
          delete_of(vec<Expression>(var("n")), true))));
  auto a = run(s);
  const auto& cs = clauses(a);
  ASSERT_EQ(cs.size(), 4u);
  EXPECT_EQ(debug_text(cs[1]),
            R"(Set([GeneralOpE(Assign(GeneralOpE(PropertyAccess(GeneralOpE(PropertyAccess(VarE("n"), )"
            R"(ValueE(StringV("a")))), ValueE(StringV("b")))), ValueE(IntV(1)))), )"
            R"(GeneralOpE(AddLabels(VarE("n"), ["L"]))]))");
  EXPECT_EQ(debug_text(cs[2]),
            R"(Set([GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("age")))), )"
            R"(ValueE(NullV))), GeneralOpE(RemoveLabels(VarE("n"), ["M"]))]))");
  EXPECT_EQ(debug_text(cs[3]), R"(DetachDelete([VarE("n")]))");

  // MERGE (n) ON MATCH SET n += $m ON CREATE SET n = $c ON MATCH SET n:L
  syntax::UpdatingClause::Merge merge{part(node("n")), {}};
  merge.actions.push_back({syntax::MergeActionOn::Match,
                           vec<syntax::SetItem>(syntax::SetItem{syntax::SetItem::Merge{nm("n"), box(param("m"))}, {}})});
  merge.actions.push_back({syntax::MergeActionOn::Create, vec<syntax::SetItem>(syntax::SetItem{
                                                               syntax::SetItem::Replace{nm("n"), box(param("c"))}, {}})});
  merge.actions.push_back({syntax::MergeActionOn::Match, vec<syntax::SetItem>(set_labels("n", {"L"}))});
  auto merged = run(query_of(single_part({}, vec<syntax::UpdatingClause>(syntax::UpdatingClause{std::move(merge), {}}))));
  EXPECT_EQ(debug_text(clauses(merged).at(0)),
            R"(Merge { pattern: Pattern { var: None, pattern: [NodePattern { var: Some("n"), labels: [], )"
            R"(properties: [] }] }, on_create_set: [GeneralOpE(Assign(VarE("n"), ParameterE("c")))], on_match_set: )"
            R"([GeneralOpE(PlusAssign(VarE("n"), ParameterE("m"))), GeneralOpE(AddLabels(VarE("n"), ["L"]))] })");
}

TEST(StatementAnalyzer, Projections) {
  // MATCH (n) RETURN DISTINCT *, (n.x) ORDER BY n.x DESC SKIP 1 LIMIT 2
  auto body = returning(vec<syntax::ProjectionItem>(item(paren(prop(var("n"), "x")))));
  body.items.star = true;
  body.distinct = true;
  body.order.push_back({prop(var("n"), "x"), syntax::SortDirection::Descending});
  body.skip = box(int_lit(1));
  body.limit = box(int_lit(2));
  auto a = run(query_of(single_part(vec<syntax::ReadingClause>(match(nodes({"n"}))), {}, std::move(body))));
  EXPECT_EQ(debug_text(clauses(a).at(1)),
            R"x(Return { exprs: [VarE("*"), AliasE(Alias(GeneralOpE(PropertyAccess(VarE("n"), VarE("x"))), "(n.x)"))], )x"
            R"(distinct: true, order_by: [OrderBy { expr: GeneralOpE(PropertyAccess(VarE("n"), VarE("x"))), )"
            R"(order: Desc }], skip: Some(Skip(ValueE(IntV(1)))), limit: Some(Limit(ValueE(IntV(2)))) })");

  // WITH (a + b) stays bare; WITH (a + b) AS s declares s (no derived name
  // is declared).
  syntax::MultiPartQuery q;
  q.parts.push_back({{}, {}, syntax::With{returning(vec<syntax::ProjectionItem>(item(paren(infix(InfixOperator::Add, param("a"), param("b")))))), {}, {}}});
  q.parts.push_back({{}, {}, syntax::With{returning(vec<syntax::ProjectionItem>(item(paren(param("a")), "s"))), box(var("s")), {}}});
  q.final_part = single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(paren(param("a"))))));
  auto w = run(statement(syntax::Query{syntax::RegularQuery{syntax::SingleQuery{std::move(q), {}}, {}, {}}, {}}));
  const auto& cs = clauses(w);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(debug_text(std::get<With>(cs[0].node).exprs.at(0)),
            R"(ArithmeticE(Plus(ParameterE("a"), ParameterE("b"))))");
  EXPECT_EQ(debug_text(*std::get<With>(cs[1].node).where_), R"(Where(VarE("s")))");
  EXPECT_EQ(debug_text(std::get<Return>(cs[2].node).exprs.at(0)), R"x(AliasE(Alias(ParameterE("a"), "($a)")))x");
  EXPECT_TRUE(std::get<StatementAnalysis::Analyzed>(w.outcome).warnings.empty());
}

// Findings are located through the span table; a located error renders
// with its excerpt.
TEST(StatementAnalyzer, FindingsAreLocated) {
  // 0 RETURN, 1 {a:, 2 1, 3 a:, 4 2}
  const std::string text = "RETURN {a: 1 a: 2}";
  const auto table = ql::testing::spans_of_words(text);
  auto map = map_of(vec<syntax::MapEntry>(entry("a", int_lit(1), TokenRange{1, 2}), entry("a", int_lit(2), TokenRange{3, 4})),
                    TokenRange{1, 5});
  auto a = analyze_statement(query_of(single_part({}, {}, returning(vec<syntax::ProjectionItem>(item(std::move(map)))))),
                             text, table);
  const auto& rejected = std::get<StatementAnalysis::Rejected>(a.outcome);
  ASSERT_EQ(rejected.errors.size(), 1u);
  EXPECT_EQ(rejected.errors[0].text, "Duplicate map key");
  ASSERT_TRUE(rejected.errors[0].span);
  EXPECT_EQ(rejected.errors[0].span->excerpt, "a:");
}

}  // namespace
}  // namespace nuxo::ql::analyzer
