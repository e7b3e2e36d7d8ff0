/*
 * Builds syntax trees by hand with the builders and checks the exact text print_tree makes of
 * them, so no parser takes part. Operators and clauses print a name with their parts in
 * parentheses, while patterns and types keep a query-like notation. An absent part prints as _
 * when something follows it and is dropped at the end. Trees grow from the inside out, because
 * pieces are moved into their parent and must be complete by then. The last test repeats the
 * notation with token ranges added.
 */
#include "ql/syntax/tree_printer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ql/syntax/tree_builders.h"

namespace nuxo::ql::syntax {
namespace NUXO_FILE_LOCAL {

using namespace builders;

// The nesting of the infix calls alone decides the tree, and no precedence rule is applied here.
// With Or outermost and And innermost, the text must close in that same order.
TEST(TreePrinter, OperatorsNestAsFolded) {
  // a OR b XOR c AND d
  Expression e = infix(InfixOperator::Or, var("a"),
                       infix(InfixOperator::Xor, var("b"), infix(InfixOperator::And, var("c"), var("d"))));
  EXPECT_EQ(print_tree(e), "Or(a, Xor(b, And(c, d)))");

  // -2 ^ 2, NOT a = b, x IS NOT NULL, a.b[0][i..]:Person
  EXPECT_EQ(print_tree(infix(InfixOperator::Power, prefix(PrefixOperator::Minus, int_lit(2)), int_lit(2))),
            "Pow(Neg(2), 2)");
  EXPECT_EQ(print_tree(prefix(PrefixOperator::Not, infix(InfixOperator::Equal, var("a"), var("b")))), "Not(Eq(a, b))");
  // The trailing true is the negation, which changes the printed name rather than wrapping the
  // test in Not.
  EXPECT_EQ(print_tree(Expression{NullTest{box(var("x")), {}, {}, {}, true}}), "IsNotNull(x)");
  // Postfix steps wrap what they apply to, so a.b[0][i..]:Person starts with the index over a.b,
  // goes on with the slice over that index and ends with the label test. Each local is moved into
  // the next one and must not be read after that.
  Expression index{Accessor{Accessor::Index{box(int_lit(0))}, box(prop(var("a"), "b")), {}, {}, {}}};
  Expression slice{Accessor{Accessor::Slice{box(var("i")), std::nullopt}, box(std::move(index)), {}, {}, {}}};
  Expression labelled{LabelTest{box(std::move(slice)), vec<Name>(nm("Person")), {}, {}, {}}};
  // The slice has no upper bound. As the last part it leaves no trace, so i is followed directly
  // by the closing parenthesis.
  EXPECT_EQ(print_tree(labelled), "LabelTest(Slice(Index(Prop(a, b), 0), i), [Person])");
  // a[..j] keeps the absent lower bound; a[..] drops both.
  EXPECT_EQ(print_tree(Expression{Accessor{Accessor::Slice{std::nullopt, box(var("j"))}, box(var("a")), {}, {}, {}}}),
            "Slice(a, _, j)");
  EXPECT_EQ(print_tree(Expression{Accessor{Accessor::Slice{}, box(var("a")), {}, {}, {}}}), "Slice(a)");
}

TEST(TreePrinter, LiteralsAndNames) {
  struct Case {
    Literal literal;
    const char* text;
  };
  Case cases[] = {
      {{NullLiteral{}}, "null"},
      {{true}, "true"},
      {{IntegerLiteral{42, IntegerRadix::Decimal}}, "42"},
      {{IntegerLiteral{42, IntegerRadix::Hexadecimal}}, "0x2A"},
      {{IntegerLiteral{42, IntegerRadix::Octal}}, "0o52"},
      {{IntegerLiteral{9223372036854775808u, IntegerRadix::Decimal}}, "9223372036854775808"},
      {{FloatLiteral{1.0}}, "1.0"},
      {{FloatLiteral{0.1}}, "0.1"},
      {{FloatLiteral{1e-4}}, "0.0001"},
      {{FloatLiteral{std::numeric_limits<double>::infinity()}}, "inf"},
      {{StringLiteral{"it's \\ a\nb\x01"}}, "'it\\'s \\\\ a\\nb\\u0001'"},
  };
  // The loop variable is not const because the literal is moved into the atom, which makes each
  // case good for one use.
  for (Case& c : cases) EXPECT_EQ(print_tree(Atom{std::move(c.literal), {}}), c.text);

  EXPECT_EQ(print_tree(var("match")), "match");
  EXPECT_EQ(print_tree(var("null")), "`null`");  // not the literal
  EXPECT_EQ(print_tree(var("_")), "`_`");        // not an absent part
  // The space forces the backticks, and the backtick inside the name is doubled so that it does
  // not end the quoting.
  EXPECT_EQ(print_tree(var("a b`c")), "`a b``c`");
  // A parameter name made of digits stays bare after the dollar sign, while the next one, with
  // letters outside ASCII, is quoted.
  EXPECT_EQ(print_tree(Atom{Parameter{"0", {}}, {}}), "$0");
  EXPECT_EQ(print_tree(Atom{Parameter{"größe", {}}, {}}), "$`größe`");
}

TEST(TreePrinter, CompoundAtoms) {
  EXPECT_EQ(print_tree(list_of(vec<Expression>(int_lit(1), str_lit("x")))), "[1, 'x']");
  // Entries print in the order given and equal keys are not merged, so both values of a stay
  // visible.
  EXPECT_EQ(
      print_tree(atom(MapLiteral{vec<MapEntry>(MapEntry{nm("a"), int_lit(1)}, MapEntry{nm("a"), int_lit(2)}), {}})),
      "{a: 1, a: 2}");
  EXPECT_EQ(print_tree(atom(CountStar{})), "CountStar");
  // Without an operand the first part is absent but the alternatives follow, so it prints as _.
  // The missing default is last and disappears.
  CaseExpression searched{std::nullopt, vec<CaseAlternative>(CaseAlternative{box(var("a")), box(int_lit(1))}),
                          std::nullopt};
  EXPECT_EQ(print_tree(atom(std::move(searched))), "Case(_, [When(a, 1)])");
  FunctionInvocation count{FunctionName{{}, nm("count")}, true, vec<Expression>(var("n"))};
  EXPECT_EQ(print_tree(atom(std::move(count))), "Fn(count, DISTINCT, [n])");
  // The empty argument list and the unset DISTINCT flag both vanish, which leaves only the
  // qualified name.
  FunctionInvocation abs{FunctionName{vec<Name>(nm("math")), nm("abs")}, false, {}};
  EXPECT_EQ(print_tree(atom(std::move(abs))), "Fn(math.abs)");
  // The filter has no node of its own in the text: its variable, list and predicate become direct
  // parts of All.
  Quantifier all{QuantifierKind::All, FilterExpression{nm("x"), box(var("xs")),
                                                       box(infix(InfixOperator::GreaterThan, var("x"), int_lit(0)))}};
  EXPECT_EQ(print_tree(atom(std::move(all))), "All(x, xs, Gt(x, 0))");
  ListComprehension comp{FilterExpression{nm("x"), box(var("xs")), std::nullopt}, box(var("x"))};
  EXPECT_EQ(print_tree(atom(std::move(comp))), "ListComprehension(x, xs, _, x)");
}

TEST(TreePrinter, PatternsInCypherNotation) {
  NodePattern a = node("a", vec<Name>(nm("Person"), nm("Admin")));
  a.properties = MapLiteral{vec<MapEntry>(MapEntry{nm("name"), str_lit("x")}), {}};
  RelationshipPattern r{RelationshipDirection::Left,
                        RelationshipDetail{nm("r"),
                                           vec<Name>(nm("KNOWS"), nm("LIKES")),
                                           RangeLiteral{RangeBound{1, {}}, RangeBound{3, {}}, {}},
                                           std::nullopt,
                                           {}},
                        {}};
  NodePattern b = node("b");
  b.properties = Parameter{"props", {}};
  // A start node and two chain elements give three nodes. The second relationship has no detail
  // and therefore prints as <--> without brackets, and the nameless node prints as ().
  PatternPart p =
      part(std::move(a), vec<PatternElementChain>(PatternElementChain{std::move(r), std::move(b)},
                                                  PatternElementChain{rel(RelationshipDirection::Both), node("")}));
  p.path_variable = nm("p");
  EXPECT_EQ(print_tree(pattern_of(vec<PatternPart>(std::move(p), part(node(""))))),
            "[p = (a:Person:Admin {name: 'x'})<-[r:KNOWS|LIKES*1..3]-(b $props)<-->(), ()]");

  struct RangeCase {
    RangeLiteral range;
    const char* text;
  };
  // The second member tells a fixed length from an open range: with a lower bound of 2, NoDots
  // gives *2 and OpenDots gives *2.. instead.
  RangeCase ranges[] = {
      {{std::nullopt, RangeLiteral::NoDots{}, {}}, "-[*]-"},
      {{RangeBound{2, {}}, RangeLiteral::NoDots{}, {}}, "-[*2]-"},
      {{std::nullopt, RangeLiteral::OpenDots{}, {}}, "-[*..]-"},
      {{std::nullopt, RangeBound{5, {}}, {}}, "-[*..5]-"},
      {{RangeBound{2, {}}, RangeLiteral::OpenDots{}, {}}, "-[*2..]-"},
  };
  for (RangeCase& c : ranges) {
    RelationshipPattern rp{RelationshipDirection::Undirected,
                           RelationshipDetail{std::nullopt, {}, std::move(c.range), std::nullopt, {}},
                           {}};
    PatternPart pp = part(node(""), vec<PatternElementChain>(PatternElementChain{std::move(rp), node("")}));
    // The text of a case covers only the relationship, so the two empty nodes and the list
    // brackets are added here: -[*2]- becomes [()-[*2]-()].
    EXPECT_EQ(print_tree(pattern_of(vec<PatternPart>(std::move(pp)))), std::string("[()") + c.text + "()]");
  }
}

TEST(TreePrinter, QueryWithEveryProjectionPart) {
  // MATCH (n) WHERE n.x > 1 RETURN DISTINCT n.name AS name ORDER BY name DESC SKIP 1 LIMIT 2
  ReadingClause::Match m{false, pattern_of(vec<PatternPart>(part(node("n")))),
                         box(infix(InfixOperator::GreaterThan, prop(var("n"), "x"), int_lit(1)))};
  ProjectionBody body = returning(vec<ProjectionItem>(item(prop(var("n"), "name"), "name")));
  body.distinct = true;
  body.order = vec<SortItem>(SortItem{var("name"), SortDirection::Descending});
  body.skip = box(int_lit(1));
  body.limit = box(int_lit(2));
  SinglePartQuery q{vec<ReadingClause>(ReadingClause{std::move(m), {}}), {}, std::move(body), {}};
  // The [] between the match and the return is the empty list of updating clauses. It has to be
  // printed because a part follows it.
  EXPECT_EQ(print_tree(regular_query(std::move(q))),
            "RegularQuery(SinglePart([Match([(n)], Gt(Prop(n, x), 1))], [], "
            "Return(DISTINCT, [Prop(n, name) AS name], [name DESC], 1, 2)))");

  // CREATE (n): trailing absent RETURN and empty lists are left out.
  SinglePartQuery create{
      {},
      vec<UpdatingClause>(UpdatingClause{UpdatingClause::Create{pattern_of(vec<PatternPart>(part(node("n"))))}, {}}),
      std::nullopt,
      {}};
  EXPECT_EQ(print_tree(SingleQuery{std::move(create), {}}), "SinglePart([], [Create([(n)])])");

  // RETURN *, n and a star alone.
  ProjectionBody star = returning(vec<ProjectionItem>(item(var("n"))));
  // The star is a flag beside the item list, not an item, and it prints ahead of the named items.
  star.items.star = true;
  EXPECT_EQ(print_tree(star), "Projection([*, n])");
}

TEST(TreePrinter, CommandsAndTypes) {
  // LIST<INTEGER NOT NULL> NOT NULL | ANY VALUE<BOOLEAN> LIST
  Type element{vec<TypePart>(TypePart{TypeAtom{TypeAtomKind::Integer, std::nullopt}, true, {}})};
  Type any_element{vec<TypePart>(TypePart{TypeAtom{TypeAtomKind::Boolean, std::nullopt}, false, {}})};
  // The true in the first part is its NOT NULL, separate from the one inside the element type. The
  // {false} in the second part yields the single LIST suffix, without NOT NULL.
  Type t{vec<TypePart>(TypePart{TypeAtom{TypeAtomKind::List, box(std::move(element))}, true, {}},
                       TypePart{TypeAtom{TypeAtomKind::AnyValue, box(std::move(any_element))}, false, {false}})};
  EXPECT_EQ(print_tree(t), "LIST<INTEGER NOT NULL> NOT NULL | ANY VALUE<BOOLEAN> LIST");

  CreateConstraint unique{CreateIndexOrConstraintPreamble{nm("c"), true}, CommandNodePattern{nm("n"), nm("Person")},
                          CreateConstraintBodyC25Style{vec<PropertyRef>(PropertyRef{nm("n"), nm("email")}),
                                                       ConstraintKind{ConstraintKind::Unique{ConstraintEntity::Node}}},
                          false};
  EXPECT_EQ(print_tree(Command{std::move(unique), {}}),
            "CreateConstraint(c, IF NOT EXISTS, (n:Person), Require([n.email], Unique(NODE)))");

  OptionMap nested{vec<OptionEntry>(OptionEntry{nm("a"), true})};
  // The flags mean different things by position: false in the preamble leaves out IF NOT EXISTS,
  // and the final true prints OR REPLACE at the end. The name is a parameter here, and the
  // property * prints without backticks.
  CreateVectorIndex vector{CreateIndexOrConstraintPreamble{Parameter{"name", {}}, false},
                           CommandEntityPattern{true, nm("r"), vec<Name>(nm("T"), nm("U"))},
                           vec<PropertyRef>(PropertyRef{nm("r"), nm("*")}),
                           OptionMap{vec<OptionEntry>(OptionEntry{nm("dimensions"), std::uint64_t{3}},
                                                      OptionEntry{nm("similarity"), std::string("cosine")},
                                                      OptionEntry{nm("nested"), box(std::move(nested))})},
                           true};
  EXPECT_EQ(print_tree(Command{std::move(vector), {}}),
            "CreateVectorIndex($name, ()-[r:T|U]-(), [r.*], {dimensions: 3, similarity: 'cosine', nested: {a: true}}, "
            "OR REPLACE)");

  EXPECT_EQ(print_tree(Command{Drop{DropTarget::Constraint, nm("c"), true}, {}}), "DropConstraint(c, IF EXISTS)");
  EXPECT_EQ(print_tree(Command{Show{}, {}}), "Show");
  Script script =
      vec<Statement>(Statement{Analyze{}, {}}, Statement{Pragma{"db.index.x", PragmaArg{std::uint64_t{5}, {}}}, {}},
                     Statement{Command{Migrate{}, {}}, {}});
  EXPECT_EQ(print_tree(script), "Analyze; Pragma(db.index.x, 5); Migrate");
}

TEST(TreePrinter, SpansFollowWhatTheyCover) {
  // a.b = 1 over tokens 0..5: a(0) .(1) b(2) =(3) 1(4)
  Expression e = infix(InfixOperator::Equal, prop(var("a", {0, 1}), "b", {2, 3}, {1, 3}), int_lit(1, {4, 5}), {3, 4});
  EXPECT_EQ(print_tree(e, {.spans = true}), "Eq(Prop(a@0..1@0..1, b@2..3)@0..3, 1@4..5)@0..5");
  NodePattern n = node("n");
  n.variable->span = {1, 2};
  n.span = {0, 3};
  // Only the variable and the node were given ranges. The levels around them still print 0..0,
  // which shows that the printer writes stored spans and does not derive them from children.
  EXPECT_EQ(print_tree(pattern_of(vec<PatternPart>(part(std::move(n)))), {.spans = true}),
            "[(n@1..2)@0..3@0..0@0..0]@0..0");
}

}  // namespace
}  // namespace nuxo::ql::syntax
