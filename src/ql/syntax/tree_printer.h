#pragma once
// A compact, stable text form of the syntax tree, for tests that compare
// trees and for debugging. Not for users: the format may grow, but a tree
// prints the same way on every run and platform.
//
// Format.
// - A node prints as Kind(field, field, ...) with its fields in the node's
//   field order; a node with nothing to show prints as Kind alone (CountStar).
// - A list prints as [a, b]; an absent optional part as _. Absent optional
//   parts and empty lists at the end of a node are left out with their commas.
// - A boolean flag prints as its keyword (OPTIONAL, DISTINCT, DETACH, ALL,
//   ANALYZE, IF NOT EXISTS, IF EXISTS, OR REPLACE) when set, and not at all
//   when not set.
// - Names print bare when they are ASCII identifiers other than _, true, false
//   and null; otherwise in backquotes with ` doubled.
// - Variant wrappers (Expression, Query, SingleQuery, Statement, Command and
//   the clause and item wrappers) print as the alternative they hold.
// - With spans on, every spanned thing (node or name) is followed by
//   @start..end. A wrapper's span follows its alternative's text, so an
//   alternative that has a span of its own shows two.
//
// Expressions, functional:
//   infix      Or Xor And Eq Ne Lt Gt Le Ge StartsWith EndsWith Contains In
//              Add Sub Mul Div Mod Pow, as Or(left, right)
//   prefix     Not(x) Pos(x) Neg(x);  null test  IsNull(x) IsNotNull(x)
//   accessors  Index(base, i)  Slice(base, from, to)  Prop(base, name)
//   labels     LabelTest(base, [A, B])
// Atoms:
//   literals   null true false 42 0x2A 0o52 (integers in the radix written)
//              1.5 1.0 0.0001 inf nan (fixed notation, fewest digits that
//              read back; ".0" on integral values)  'it\'s' (\\ \' \n \r \t
//              and \u00XX escapes)
//   x  $p  [a, b]  {k: v}  CountStar  Paren(x)
//   Case(subject, [When(c, r)], else)
//   ListComprehension(x, list, where, projection)
//   PatternComprehension(p, (a)-->(b), where, projection)
//   All(x, list, where)  Any(...)  None(...)  Single(...)
//   RelationshipsPattern((a)-->(b))
//   Fn(ns.name, DISTINCT, [args])
//   Exists(query)  Exists([pattern parts], where)
// Patterns, in Cypher notation with expressions inside in the form above:
//   (n:A:B {k: 1})  (n $p)  ()  -->  <--  --  <-->
//   -[r:T|U*1..3 {k: 1}]->   ranges * *2 *2.. *..5 *2..5 *..
//   p = (a)-->(b); a pattern is the list of its parts: [(a), p = (b)-->(c)]
// Clauses and queries:
//   Match(OPTIONAL, [parts], where)  Unwind(expr, alias)
//   InQueryCall(Invoke(ns.name, [args]), Yield([a, b AS c], where))
//   Create([parts])  Merge(part, [OnMatch([items]), OnCreate([items])])
//   Delete(DETACH, [exprs])  Set([items])  Remove([items])
//   SetProperty(n.k1.k2, value)  SetReplace(n, value)  SetMerge(n, value)
//   SetLabels(n, [A])  RemoveLabels(n, [A])  RemoveProperty(n.k)
//   Projection / Return(DISTINCT, [*, a, b AS c], [a, b ASC, c DESC], skip, limit)
//   With(DISTINCT, [items], [sort items], skip, limit, where)
//   SinglePart([reading], [updating], Return(...))
//   MultiPart([Part([reading], [updating], With(...))], SinglePart(...))
//   RegularQuery(first, [Union(query), UnionAll(query)])
//   StandaloneCall(Invoke(ns.name, [args]) | Implicit(ns.name), Yield(...) | YieldStar)
// Statements and commands:
//   Pragma(a.b, value)  Explain(query, ANALYZE)  Analyze
//   CreateIndex(name, IF NOT EXISTS, (n:L), [n.p], OR REPLACE)
//   CreateFulltextIndex(name, IF NOT EXISTS, (n:A|B), [n.p, n.*], OR REPLACE)
//   CreateVectorIndex(name, IF NOT EXISTS, ()-[r:T]-(), [r.p], {k: 'v', m: {}}, OR REPLACE)
//   CreateConstraint(name, IF NOT EXISTS, ()-[r:T]->(), body, OR REPLACE)
//     body  Require([n.p], Unique | Unique(NODE) | Key(RELATIONSHIP) | NotNull | Typed(type))
//           RequireTyped([a :: STRING, b :: INTEGER NOT NULL])
//   DropIndex(name, IF EXISTS)  DropConstraint(name, IF EXISTS)
//   Show(Yield(* | [a AS b], where), Return(...))  Migrate  Vacuum
// Types, in type syntax with canonical spellings:
//   INTEGER NOT NULL | LIST<STRING> LIST NOT NULL  ANY VALUE<BOOLEAN>  TIME WITH TIME ZONE
// A script prints its statements separated by "; ".

#include <string>

#include "ql/syntax/syntax_tree.h"

namespace nuxo::ql::syntax {

struct TreePrintOptions {
  bool spans = false;
};

std::string print_tree(const Expression& e, TreePrintOptions options = {});
std::string print_tree(const Atom& a, TreePrintOptions options = {});
std::string print_tree(const Pattern& p, TreePrintOptions options = {});
std::string print_tree(const ReadingClause& c, TreePrintOptions options = {});
std::string print_tree(const UpdatingClause& c, TreePrintOptions options = {});
std::string print_tree(const ProjectionBody& b, TreePrintOptions options = {});
std::string print_tree(const SingleQuery& q, TreePrintOptions options = {});
std::string print_tree(const Query& q, TreePrintOptions options = {});
std::string print_tree(const Type& t, TreePrintOptions options = {});
std::string print_tree(const Command& c, TreePrintOptions options = {});
std::string print_tree(const Statement& s, TreePrintOptions options = {});
std::string print_tree(const Script& s, TreePrintOptions options = {});

}  // namespace nuxo::ql::syntax
