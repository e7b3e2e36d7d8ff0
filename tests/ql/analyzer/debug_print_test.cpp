/*
 * Pins the exact text debug_text gives for analysed expressions, clauses, inferred types and
 * statements, including quoting, nesting, empty lists and absent optional fields. Small builders
 * make the nodes, and a test pairs a node with the text it should print to, either in a table
 * walked by a loop at its end or in a direct comparison. The trees are built by hand, so no parser
 * or analyzer runs here and a tree need not make sense as a query. Comparisons use EXPECT_EQ, so
 * one wrong text does not hide the results that follow it.
 */
#include "ql/analyzer/debug_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

// The name is stored as given, so the same builder makes a plain variable, the "*" argument of
// COUNT and the key of a property access.
ExprE var(std::string name) { return VarE{std::move(name)}; }
ExprE integer(std::int64_t v) { return ValueE{IntV{v}}; }
ExprE text(std::string v) { return ValueE{StringV{std::move(v)}}; }
ExprE null() { return ValueE{NullV{}}; }

// Builds a one-element vector by moving the element in, where a braced list would copy it. T is
// deduced from the argument exactly, so a caller who needs a vector of ExprE must wrap the node in
// ExprE(...) first, or the vector gets the narrower node type.
template <class T>
std::vector<T> list_of(T a) {
  std::vector<T> out;
  out.push_back(std::move(a));
  return out;
}

// The key is itself held as a variable expression, which is why a.k1 prints its key as VarE("k1")
// and not as a bare string. Calls nest for longer paths, the innermost object first.
ExprE property(ExprE object, std::string key) { return GeneralOpE{PropertyAccess{std::move(object), var(key)}}; }

// The last field, the property list, starts empty, and a test that needs properties adds them to
// the result. The name given prints as Some(...).
NodePattern node(std::string name, std::vector<std::string> labels = {}) {
  return NodePattern{std::move(name), std::move(labels), {}};
}

// The operands the boolean-operand check of compilation refuses, printed as
// its message shows them.
TEST(DebugPrint, Literals) {
  // The table holds bare values and the loop below wraps them, so the expected texts carry the
  // ValueE(...) layer that the left column does not show.
  struct Case {
    PrimV value;
    const char* text;
  };
  // The smallest 64-bit integer is written as a subtraction because C++ reads the digits before it
  // applies the minus, and 9223372036854775808 does not fit a signed 64-bit type. A whole float
  // keeps its ".0", which tells FloatV(1.0) from IntV(1). Strings print in quotes with inner
  // quotes and newlines escaped, so a text stays on one line.
  const std::vector<Case> cases = {
      {NullV{}, "ValueE(NullV)"},
      {BoolV{true}, "ValueE(BoolV(true))"},
      {IntV{1}, "ValueE(IntV(1))"},
      {IntV{-9223372036854775807 - 1}, "ValueE(IntV(-9223372036854775808))"},
      {FloatV{1.0}, "ValueE(FloatV(1.0))"},
      {FloatV{-1.5}, "ValueE(FloatV(-1.5))"},
      {FloatV{std::numeric_limits<double>::quiet_NaN()}, "ValueE(FloatV(NaN))"},
      {StringV{"x"}, R"(ValueE(StringV("x")))"},
      {StringV{"say \"hi\"\n"}, R"(ValueE(StringV("say \"hi\"\n")))"},
      {BoolListV{{true, false}}, "ValueE(BoolListV([true, false]))"},
      {IntListV{{1}}, "ValueE(IntListV([1]))"},
      {IntListV{{1, -2, 3}}, "ValueE(IntListV([1, -2, 3]))"},
      {FloatListV{{0.5, 2.0}}, "ValueE(FloatListV([0.5, 2.0]))"},
      {StringListV{{"a", "b"}}, R"(ValueE(StringListV(["a", "b"])))"},
      {IntListV{}, "ValueE(IntListV([]))"},
  };
  // A failure here reports both texts, which is enough to find the row, since no two rows expect
  // the same text.
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(ExprE(ValueE{c.value})), c.text);
  }
}

// Goes through the expression node kinds one after another, leaf nodes first and then nodes that
// hold patterns or whole queries. The loop at the end does the comparing, so a row added anywhere
// above it is covered.
TEST(DebugPrint, Expressions) {
  struct Case {
    ExprE expr;
    std::string text;
  };
  // Filled row by row and not from a braced list, because an initializer list would copy the trees
  // and could not hold those that take several statements to build.
  std::vector<Case> cases;
  // Takes the expression by value, so a specific node such as ListE or CaseE converts to ExprE at
  // the call, and a finished tree can be moved in.
  auto add = [&](ExprE e, std::string t) { cases.push_back({std::move(e), std::move(t)}); };

  add(var("n"), R"(VarE("n"))");
  add(var("*"), R"(VarE("*"))");
  add(ParameterE{"p"}, R"(ParameterE("p"))");
  // An empty ListE has no element kind and prints differently from an empty typed list, which is
  // ValueE(IntListV([])) in the literals test.
  add(ListE{}, "ListE(ListV([]))");
  {
    // An integer beside a float has no common typed list here, so the items stay separate
    // expressions, each printed with its own ValueE wrapper.
    ListE l;
    l.items.push_back(integer(1));
    l.items.push_back(ValueE{FloatV{2.5}});
    add(std::move(l), "ListE(ListV([ValueE(IntV(1)), ValueE(FloatV(2.5))]))");
  }
  // The enum type of the operator picks the wrapper that is printed: StringOp gives StringOpE,
  // ListOp gives ListOpE and so on, while ArithmeticOp gives ArithmeticE without "Op". The
  // enumerator's own name comes next, around the operands.
  add(operation(StringOp::ConcatString, text("a"), var("b")),
      R"(StringOpE(ConcatString(ValueE(StringV("a")), VarE("b"))))");
  add(operation(ListOp::ConcatList, var("a"), var("b")), R"(ListOpE(ConcatList(VarE("a"), VarE("b"))))");
  add(operation(ComparisonOp::LessThanOrEqual, integer(1), integer(2)),
      "ComparisonOpE(LessThanOrEqual(ValueE(IntV(1)), ValueE(IntV(2))))");
  // Unary operators go through the same helper with one operand, and the text then has no empty
  // second place.
  add(operation(ComparisonOp::IsNotNull, var("x")), R"(ComparisonOpE(IsNotNull(VarE("x"))))");
  // This is w1 AND w2 AND w3 grouped from the left: the first pair is the left operand of the
  // outer And. The text must keep that grouping, since it is the one sign of how the operands were
  // joined.
  add(operation(BooleanOp::And, operation(BooleanOp::And, var("w1"), var("w2")), var("w3")),
      R"(BooleanOpE(And(BooleanOpE(And(VarE("w1"), VarE("w2"))), VarE("w3"))))");
  // Printing does not check operand kinds, so NOT over a list of integers still prints in full. An
  // error message that quotes a refused operand depends on this.
  add(operation(BooleanOp::Not, ValueE{IntListV{{1}}}), "BooleanOpE(Not(ValueE(IntListV([1]))))");
  add(operation(BooleanOp::StartsWith, var("s"), text("")),
      R"(BooleanOpE(StartsWith(VarE("s"), ValueE(StringV("")))))");
  add(operation(ArithmeticOp::Neg, var("x")), R"(ArithmeticE(Neg(VarE("x"))))");
  add(operation(ArithmeticOp::Plus, integer(1), integer(2)), "ArithmeticE(Plus(ValueE(IntV(1)), ValueE(IntV(2))))");
  // The alias name is a plain string, so it prints in quotes without a VarE around it, unlike the
  // expression it names.
  add(AliasE{var("n"), "m"}, R"(AliasE(Alias(VarE("n"), "m")))");
  {
    FunctionE count{"COUNT", {}, false};
    count.args.push_back(var("*"));
    add(std::move(count), R"(FunctionE { name: "COUNT", args: [VarE("*")], distinct: false })");
  }
  // A dotted function name is one string and is not split into property accesses.
  add(FunctionE{"vector.similarity.cosine", {}, true},
      R"(FunctionE { name: "vector.similarity.cosine", args: [], distinct: true })");
  add(property(property(var("a"), "k1"), "k2"),
      R"(GeneralOpE(PropertyAccess(GeneralOpE(PropertyAccess(VarE("a"), VarE("k1"))), VarE("k2"))))");
  add(GeneralOpE{ListAccess{var("l"), integer(0)}}, R"(GeneralOpE(ListAccess(VarE("l"), ValueE(IntV(0)))))");
  // This is l[1..]. An open end prints as Unbound, so it cannot be taken for a bound whose
  // expression is null, which would print as Bound(ValueE(NullV)).
  add(GeneralOpE{ListSlice{var("l"), Range{Bound{integer(1)}, Unbound{}}}},
      R"(GeneralOpE(ListSlice(VarE("l"), Range { start: Bound(ValueE(IntV(1))), end: Unbound })))");
  add(GeneralOpE{PlusPrime{var("a"), var("b")}}, R"(GeneralOpE(PlusPrime(VarE("a"), VarE("b"))))");
  add(GeneralOpE{Assign{property(var("n"), "age"), null()}},
      R"(GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), VarE("age"))), ValueE(NullV))))");
  add(GeneralOpE{PlusAssign{var("n"), var("m")}}, R"(GeneralOpE(PlusAssign(VarE("n"), VarE("m"))))");
  // The labels are plain strings in the order given, and they follow the expression they apply to.
  add(GeneralOpE{AddLabels{var("n"), {"Person", "Admin"}}},
      R"(GeneralOpE(AddLabels(VarE("n"), ["Person", "Admin"])))");
  add(GeneralOpE{RemoveLabels{var("n"), {"L"}}}, R"(GeneralOpE(RemoveLabels(VarE("n"), ["L"])))");
  // An error with a message prints it in quotes and parentheses, while one without data, as in the
  // next row, prints its bare name.
  add(ErrorE{TypcheckError{"bad"}}, R"(ErrorE(TypcheckError("bad")))");
  add(ErrorE{DivisionByZero{}}, "ErrorE(DivisionByZero)");
  {
    // Entries are a list of pairs and not a keyed map, so a repeated key keeps both values in the
    // order they were added: first 1, then 2.
    MapE m;
    m.entries.push_back({"a", integer(1)});
    m.entries.push_back({"a", integer(2)});
    add(std::move(m), R"(MapE([("a", ValueE(IntV(1))), ("a", ValueE(IntV(2)))]))");
  }
  {
    // The alternatives are added after construction, so the aggregate starts with an empty list
    // and the ELSE value, here a null literal.
    GCase g{{}, null()};
    g.when.push_back(When{ValueE{BoolV{true}}, integer(1)});
    add(CaseE{std::move(g)},
        "CaseE(GCase { when: [When { predicate_or_value: ValueE(BoolV(true)), result: ValueE(IntV(1)) }], "
        "else_: ValueE(NullV) })");
  }
  {
    // The form with a test value uses the same When type as the other one. There,
    // predicate_or_value held a condition; here it holds the value the test is compared with.
    SCase s{integer(1), {}, text("b")};
    s.when.push_back(When{integer(1), text("a")});
    add(CaseE{std::move(s)},
        R"(CaseE(SCase { test: ValueE(IntV(1)), when: [When { predicate_or_value: ValueE(IntV(1)), )"
        R"(result: ValueE(StringV("a")) }], else_: ValueE(StringV("b")) }))");
  }
  {
    // any(x IN [1, 2, 3] WHERE x > 2)
    ListComprehensionE c{Iterator{"x", ValueE{IntListV{{1, 2, 3}}}}, std::nullopt,
                         operation(ComparisonOp::GreaterThan, var("x"), integer(2))};
    // The quantifier is a call over a comprehension, and its WHERE part sits in transform while
    // condition stays None. A condition would drop elements, whereas the transform gives a result
    // for each of them: for 1, 2 and 3 with x > 2 that is false, false, true.
    FunctionE any{"__nuxo_any", {}, false};
    any.args.push_back(std::move(c));
    add(std::move(any),
        R"(FunctionE { name: "__nuxo_any", args: [ListComprehensionE(ListComprehension { iterator: Iterator { )"
        R"(var: "x", expression: ValueE(IntListV([1, 2, 3])) }, condition: None, transform: )"
        R"(Some(ComparisonOpE(GreaterThan(VarE("x"), ValueE(IntV(2))))) })], distinct: false })");
  }
  {
    // Builds [(a)-[:T]->(b) WHERE b = 1 | b]. The fields are, in order, direction, variable,
    // types, length range and properties, so the two nullopt values mean no variable and no range.
    RelationPattern r{RelDirection::RightD, std::nullopt, {"T"}, std::nullopt, {}};
    PatternComprehension pc{std::nullopt, {}, Where{operation(ComparisonOp::Equals, var("b"), integer(1))}, var("b")};
    // Elements go in as they stand along the path, node, relationship, node, and are printed in
    // that order with nothing else marking how they connect.
    pc.pattern.push_back({node("a")});
    pc.pattern.push_back({std::move(r)});
    pc.pattern.push_back({node("b")});
    add(PatternComprehensionE{std::move(pc)},
        R"(PatternComprehensionE(PatternComprehension { var_assign: None, pattern: [NodePattern { var: )"
        R"(Some("a"), labels: [], properties: [] }, RelationPattern { direction: RightD, var: None, type_: )"
        R"(["T"], range: None, properties: [] }, NodePattern { var: Some("b"), labels: [], properties: [] }], )"
        R"(where_: Some(Where(ComparisonOpE(Equals(VarE("b"), ValueE(IntV(1)))))), expr: VarE("b") }))");
  }
  {
    PatternPredicateE p;
    p.pattern.push_back({node("a", {"L"})});
    add(std::move(p),
        R"(PatternPredicateE(PatternPredicate { pattern: [NodePattern { var: Some("a"), labels: ["L"], )"
        R"(properties: [] }] }))");
  }
  {
    // A subquery takes one of two forms, and this is the one made of patterns with an optional
    // WHERE. The text names the form, PatternWhere, before the type it holds.
    ExistentialPatternWhere pw;
    pw.pattern.push_back(Pattern{std::nullopt, list_of(PatternElement{node("b")})});
    add(ExistentialSubqueryE{ExistentialSubquery{std::move(pw)}},
        R"(ExistentialSubqueryE(PatternWhere(ExistentialPatternWhere { pattern: [Pattern { var: None, )"
        R"(pattern: [NodePattern { var: Some("b"), labels: [], properties: [] }] }], where_: None })))");
  }
  {
    // The other form holds a whole query. Its clauses print as a bare list in parentheses with no
    // field name, unlike the clause inside, which prints its fields by name.
    RegularQuery q;
    q.clauses.push_back({Return{list_of(var("b")), false, {}, std::nullopt, std::nullopt}});
    add(ExistentialSubqueryE{ExistentialSubquery{std::move(q)}},
        R"(ExistentialSubqueryE(RegularQuery([Return { exprs: [VarE("b")], distinct: false, order_by: [], )"
        R"(skip: None, limit: None }])))");
  }

  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.expr), c.text);
  }
}

// Moves up from expressions to the parts of a query: directions, patterns and clauses. The
// expressions inside are short, so a failure here points at the clause layer.
TEST(DebugPrint, PatternsAndClauses) {
  EXPECT_EQ(debug_text(RelDirection::LeftD), "LeftD");
  EXPECT_EQ(debug_text(RelDirection::UNDEFINED), "UNDEFINED");

  // MATCH (a:L {k: 1})-[r:T|U*2..]->(b) WHERE a.x = 1
  NodePattern a = node("a", {"L"});
  a.properties.push_back({"k", integer(1)});
  // The range *2.. has a lower bound of 2 and an open end. It is optional in a relationship, so it
  // prints inside Some(...), whereas the range of a list slice has no such wrapper.
  RelationPattern r{RelDirection::RightD, "r", {"T", "U"}, Range{Bound{integer(2)}, Unbound{}}, {}};
  Pattern path{std::nullopt, {}};
  path.pattern.push_back({std::move(a)});
  path.pattern.push_back({std::move(r)});
  path.pattern.push_back({node("b")});
  Match m{list_of(std::move(path)), Where{operation(ComparisonOp::Equals, property(var("a"), "x"), integer(1))}};
  m.pattern.push_back(Pattern{});  // a group separator
  // A separator is a pattern with no variable and no elements. It has no text of its own and
  // prints as an ordinary empty Pattern, so the check on the predicate is what ties the two
  // together.
  EXPECT_TRUE(m.pattern.back().is_group_separator());
  const std::string match_text =
      R"(Match { pattern: [Pattern { var: None, pattern: [NodePattern { var: Some("a"), labels: ["L"], )"
      R"(properties: [("k", ValueE(IntV(1)))] }, RelationPattern { direction: RightD, var: Some("r"), )"
      R"(type_: ["T", "U"], range: Some(Range { start: Bound(ValueE(IntV(2))), end: Unbound }), properties: [] }, )"
      R"(NodePattern { var: Some("b"), labels: [], properties: [] }] }, Pattern { var: None, pattern: [] }], )"
      R"(where_: Some(Where(ComparisonOpE(Equals(GeneralOpE(PropertyAccess(VarE("a"), VarE("x"))), )"
      R"(ValueE(IntV(1)))))) })";
  // The match is copied and not moved into the clause, because the next check wraps the same
  // object again and reuses its text.
  EXPECT_EQ(debug_text(Clause{m}), match_text);
  EXPECT_EQ(debug_text(Clause{OptionalMatch{m}}), "OptionalMatch { match_: " + match_text + " }");

  struct Case {
    Clause clause;
    std::string text;
  };
  std::vector<Case> cases;
  auto add = [&](Clause c, std::string t) { cases.push_back({std::move(c), std::move(t)}); };
  add({Create{list_of(Pattern{"p", list_of(PatternElement{node("n")})})}},
      R"(Create([Pattern { var: Some("p"), pattern: [NodePattern { var: Some("n"), labels: [], properties: [] }] }]))");
  // Both SET lists print even when empty, so a MERGE with only ON CREATE still shows on_match_set
  // as []. The action is wrapped in ExprE so that list_of makes a vector of expressions.
  add({Merge{Pattern{std::nullopt, list_of(PatternElement{node("n")})},
             list_of(ExprE(GeneralOpE{Assign{property(var("n"), "c"), integer(1)}})), {}}},
      R"(Merge { pattern: Pattern { var: None, pattern: [NodePattern { var: Some("n"), labels: [], )"
      R"(properties: [] }] }, on_create_set: [GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), )"
      R"(VarE("c"))), ValueE(IntV(1))))], on_match_set: [] })");
  // Removing a label is an item of Set, and the item's own node, RemoveLabels, is what tells it
  // from adding one.
  add({Set{list_of(ExprE(GeneralOpE{RemoveLabels{var("n"), {"L"}}}))}},
      R"(Set([GeneralOpE(RemoveLabels(VarE("n"), ["L"]))]))");
  // Fills every optional part of WITH at once, so the text fixes both the order of the fields and
  // the wrappers: Where, Skip and Limit each appear inside Some(...) around their expression.
  add({With{list_of(ExprE(AliasE{integer(0), "z"})), true, Where{var("z")},
            list_of(OrderBy{var("z"), SortOrder::Desc}), Skip{integer(1)}, Limit{integer(2)}}},
      R"(With { exprs: [AliasE(Alias(ValueE(IntV(0)), "z"))], distinct: true, where_: Some(Where(VarE("z"))), )"
      R"(order_by: [OrderBy { expr: VarE("z"), order: Desc }], skip: Some(Skip(ValueE(IntV(1)))), )"
      R"(limit: Some(Limit(ValueE(IntV(2)))) })");
  add({Unwind{ListE{}, "x"}}, R"(Unwind { expr: ListE(ListV([])), as_var: "x" })");
  // The limit is optional here and prints as Some(...), and the names of the two result variables
  // are plain strings.
  add({FulltextQueryNodes{IndexTarget::Relationship, text("ft"), text("q"), integer(10), "relationship", "score",
                          std::nullopt}},
      R"(FulltextQueryNodes { target: Relationship, index_name: ValueE(StringV("ft")), query: )"
      R"(ValueE(StringV("q")), limit: Some(ValueE(IntV(10))), node_var: "relationship", score_var: "score", )"
      R"(where_: None })");
  // Unlike the limit of the full-text form, k is a required expression and prints without
  // Some(...).
  add({VectorQueryNodes{IndexTarget::Node, text("v"), integer(5), ParameterE{"q"}, "n", "s", Where{var("s")}}},
      R"(VectorQueryNodes { target: Node, index_name: ValueE(StringV("v")), k: ValueE(IntV(5)), query: )"
      R"(ParameterE("q"), node_var: "n", score_var: "s", where_: Some(Where(VarE("s"))) })");
  add({Delete{list_of(var("n"))}}, R"(Delete([VarE("n")]))");
  add({DetachDelete{list_of(var("n"))}}, R"(DetachDelete([VarE("n")]))");
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.clause), c.text);
  }
}

// An atomic kind may also carry a known value: Some(3) means the integer is known to be 3, None
// that just its kind is known. The null kind has no such slot, as it has a single value.
TEST(DebugPrint, InferredTypes) {
  struct Case {
    InferredType kind;
    const char* text;
  };
  // The rows in double braces build the kind straight from one of its alternatives, while the
  // others use the factory functions, which take the known value or nothing.
  const std::vector<Case> cases = {
      {InferredType::integer(3), "Atomic(Integer(Some(3)))"},
      {InferredType::integer(), "Atomic(Integer(None))"},
      {InferredType::real(0.5), "Atomic(Real(Some(0.5)))"},
      {InferredType::real(std::nan("")), "Atomic(Real(Some(NaN)))"},
      {InferredType::string(), "Atomic(String(None))"},
      {InferredType::string("a\"b"), R"(Atomic(String(Some("a\"b"))))"},
      {InferredType::boolean(false), "Atomic(Bool(Some(false)))"},
      {InferredType::boolean(), "Atomic(Bool(None))"},
      {InferredType::null(), "Atomic(Null)"},
      {{InferredType::Node{}}, "Node"},
      {{InferredType::Edge{}}, "Edge"},
      {{InferredType::Path{}}, "Path"},
      {{InferredType::Dyn{}}, "Dyn"},
      {{InferredType::List{}}, "List"},
      {{InferredType::Map{}}, "Map"},
      {{InferredType::Var{"x"}}, R"(Var("x"))"},
      {{InferredType::Void{}}, "Void"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.kind), c.text);
  }
}

// Covers the top-level statements, whose text must show every field, including those left at their
// defaults.
TEST(DebugPrint, Statements) {
  // Fields not set below print their defaults: entity Node, no embedder or fingerprint, schema
  // version 1 and both flags false. A changed default therefore fails this test even if the
  // printer is untouched.
  CreateVectorIndex v;
  v.name = "vi";
  v.variable = "n";
  v.labels = {"Doc"};
  v.properties = {"text"};
  v.dimensions = 384;
  v.metric = "l2";
  v.scalar_kind = "f32";
  v.sidecar_engine = "usearch";
  v.cache_policy = "none";
  v.cache_engine = "row_blob_v1";
  // The JSON is held as plain text, so the printer escapes its quotes like those of any string,
  // and the expected text has a backslash before each.
  v.sidecar_options_json = R"({"vector.hnsw.m":16})";
  v.cache_options_json = "{}";
  EXPECT_EQ(debug_text(AnalyzedStatement{v}),
            R"(CreateVectorIndex { name: "vi", entity: Node, variable: "n", labels: ["Doc"], properties: ["text"], )"
            R"(dimensions: 384, metric: "l2", scalar_kind: "f32", sidecar_engine: "usearch", embedder: None, )"
            R"(cache_policy: "none", cache_engine: "row_blob_v1", cache_schema_version: 1, )"
            R"(embedder_fingerprint: None, sidecar_options_json: "{\"vector.hnsw.m\":16}", )"
            R"(cache_options_json: "{}", if_not_exists: false, or_replace: false })");

  // The first query stands apart from the branches because UNION or UNION ALL belongs to the query
  // that follows it. This is RETURN 1 AS x UNION ALL RETURN 2, so the single branch carries all:
  // true.
  Union u{list_of(Clause{Return{list_of(ExprE(AliasE{integer(1), "x"})), false, {}, std::nullopt, std::nullopt}}),
          {}};
  u.branches.push_back(UnionBranch{list_of(Clause{Return{list_of(integer(2)), false, {}, std::nullopt, std::nullopt}}),
                                   true});
  EXPECT_EQ(debug_text(AnalyzedStatement{std::move(u)}),
            R"(Union { first: [Return { exprs: [AliasE(Alias(ValueE(IntV(1)), "x"))], distinct: false, )"
            R"(order_by: [], skip: None, limit: None }], branches: [UnionBranch { clauses: [Return { exprs: )"
            R"([ValueE(IntV(2))], distinct: false, order_by: [], skip: None, limit: None }], all: true }] })");

  // The two flags at the end are if_not_exists and then or_replace. Giving them different values
  // makes a swap of the two show up in the text.
  CreateConstraint c{std::nullopt, ConstraintTarget{IndexTarget::Node, "n", "Person"}, {}, true, false};
  c.entries.push_back({ConstraintKind::PerProperty, {"age"}, PropertyType::Integer});
  EXPECT_EQ(debug_text(AnalyzedStatement{c}),
            R"(CreateConstraint { name: None, target: ConstraintTarget { entity: Node, variable: "n", label: )"
            R"("Person" }, entries: [ConstraintEntry { kind: PerProperty, properties: ["age"], type: )"
            R"(Some(Integer) }], if_not_exists: true, or_replace: false })");

  // The yield list is itself optional, so a present list prints as Some([...]). The token range
  // prints as a bare pair, (5, 8), without its type name.
  ShowGraphShape show{std::vector<ShowYieldItem>{{"element_name", "e", TokenRange{5, 8}}}, std::nullopt,
                      Return{list_of(var("e")), false, {}, std::nullopt, std::nullopt}};
  EXPECT_EQ(debug_text(AnalyzedStatement{std::move(show)}),
            R"(ShowGraphShape { yield: Some([ShowYieldItem { column: "element_name", alias: Some("e"), span: )"
            R"((5, 8) }]), where_: None, return_: Some(Return { exprs: [VarE("e")], distinct: false, order_by: )"
            R"([], skip: None, limit: None }) })");

  // The value may be an integer, a string or absent. Spelling out std::int64_t and std::string
  // selects the alternative directly, and the quotes in the text then tell "wal" from a number.
  EXPECT_EQ(debug_text(AnalyzedStatement{Pragma{"cache_size", std::int64_t{-2000}}}),
            R"(Pragma { name: "cache_size", value: Some(-2000) })");
  EXPECT_EQ(debug_text(AnalyzedStatement{Pragma{"journal_mode", std::string("wal")}}),
            R"(Pragma { name: "journal_mode", value: Some("wal") })");
  EXPECT_EQ(debug_text(AnalyzedStatement{Pragma{"optimize", std::nullopt}}),
            R"(Pragma { name: "optimize", value: None })");
  EXPECT_EQ(debug_text(AnalyzedStatement{DropIndexOrConstraint{true, "c", false}}),
            R"(DropIndexOrConstraint { is_constraint: true, name: "c", if_exists: false })");
  // Explain keeps its empty list of clauses visible, while Migrate below has no fields and prints
  // as a name without braces.
  EXPECT_EQ(debug_text(AnalyzedStatement{Explain{{}, true}}), "Explain { clauses: [], analyze: true }");
  EXPECT_EQ(debug_text(AnalyzedStatement{Migrate{}}), "Migrate");
}

}  // namespace
}  // namespace nuxo::ql::analyzer
