// Index and constraint commands, DROP, SHOW CURRENT GRAPH SHAPE, VACUUM and
// MIGRATE, parsed as whole scripts in both modes. Outcomes show the tree, or
// the furthest error: labels outermost first, then the cause at its token.
#include "ql/parser/compliant/command_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "ql/parser/compliant/script_fixture.h"
#include "ql/support/small_stack.h"

namespace nuxo::ql::parser {
namespace NUXO_FILE_LOCAL {

using Case = testing::ScriptCase;
using testing::check_script_cases;
using testing::parse_script_text;

// Plain indexes: names (reserved words and parameters too), IF NOT EXISTS,
// OR REPLACE, the four arrows, and the one-label patterns.
TEST(CommandRules, RangeIndexes) {
  // In the trees "_" stands for an index without a name. A reserved word can be the name, as in
  // "INDEX for FOR", but IF directly followed by NOT EXISTS is read as the condition and leaves
  // the name absent. Parentheses around a single property leave no trace in the tree. In the
  // errors the number after # is the index of the offending token: in the last row CREATE is 0,
  // the pattern takes 3 to 7, and n at 8 stands where ON was due. A node needs exactly one label
  // here, and the nodes at both ends of a relationship must be empty.
  const Case cases[] = {
      {"CREATE INDEX FOR (n:Person) ON n.name",
       "ok: CreateIndex(_, (n:Person), [n.name])"},
      {"CREATE INDEX idx IF NOT EXISTS FOR (n:Person) ON (n.a, n.b)",
       "ok: CreateIndex(idx, IF NOT EXISTS, (n:Person), [n.a, n.b])"},
      {"CREATE INDEX $p FOR (n:L) ON n.x",
       "ok: CreateIndex($p, (n:L), [n.x])"},
      {"CREATE INDEX for FOR (n:L) ON n.x",
       "ok: CreateIndex(for, (n:L), [n.x])"},
      {"CREATE INDEX IF NOT EXISTS FOR (n:L) ON n.x",
       "ok: CreateIndex(_, IF NOT EXISTS, (n:L), [n.x])"},
      {"CREATE OR REPLACE INDEX i FOR (n:L) ON (n.p)",
       "ok: CreateIndex(i, (n:L), [n.p], OR REPLACE)"},
      // OR without REPLACE is given back; the OrReplace expectation at INDEX survives.
      {"CREATE OR INDEX i FOR (n:L) ON (n.p)",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > OrReplace [1,2]"},
      {"CREATE INDEX FOR ()-[r:KNOWS]->() ON r.since",
       "ok: CreateIndex(_, ()-[r:KNOWS]->(), [r.since])"},
      {"CREATE INDEX FOR ()<-[r:KNOWS]-() ON r.since",
       "ok: CreateIndex(_, ()<-[r:KNOWS]-(), [r.since])"},
      {"CREATE INDEX FOR ()<-[r:KNOWS]->() ON r.since",
       "ok: CreateIndex(_, ()<-[r:KNOWS]->(), [r.since])"},
      {"CREATE INDEX FOR ()-[r:KNOWS]-() ON r.since",
       "ok: CreateIndex(_, ()-[r:KNOWS]-(), [r.since])"},
      {"CREATE INDEX FOR (a)-[r:KNOWS]-() ON r.since",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,3] > CommandNodeOrRelationshipPattern[3,3] > CommandNodePattern[3,5] > Unspecified #5 [5,6]"},
      {"CREATE INDEX FOR (n:A|B) ON n.x",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,3] > CommandNodeOrRelationshipPattern[3,3] > CommandNodePattern[3,7] > Punct(Bar) [7,8]"},
      {"CREATE INDEX FOR ()-[r:A|B]-() ON r.x",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,3] > CommandNodeOrRelationshipPattern[3,3] > CommandRelPattern[3,5] > Punct(Bar) [10,11]"},
      {"CREATE INDEX FOR (n) ON (n.p)",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,3] > CommandNodeOrRelationshipPattern[3,3] > CommandNodePattern[3,5] > Unspecified #5 [5,6]"},
      {"CREATE INDEX FOR (n:L) ON n.*",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,9] > PropertyList[9,9] > SymbolicNameString [11,11]"},
      // ON missing: only CreateIndex and the statement's labels wrap it.
      {"CREATE INDEX FOR (n:L) n.x",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,8] > Unspecified #8 [8,9]"},
  };
  // The expected errors spell out labels and token positions, so renaming a grammar label or
  // moving where one is attached changes these strings even when the same scripts are accepted.
  check_script_cases(cases);
}

// Full-text and vector indexes: several labels, "*" properties, and the
// OPTIONS map with what it refuses.
TEST(CommandRules, FulltextAndVectorIndexes) {
  // Full-text indexes take their properties only as ON EACH with a bracketed list, so "(n.title)"
  // fails at token 11, while vector indexes take either form. The full-text relationship pattern
  // has no direction: "-" and ">" are separate tokens, and the ">" at 14 stands where the empty
  // end node was due. OPTIONS accepts an empty map, which prints as {} and so differs from no
  // OPTIONS at all. Integers are kept as values, so 0x10 prints as 16.
  const Case cases[] = {
      {"CREATE FULLTEXT INDEX f FOR (n:A|B) ON EACH [n.x, n.y]",
       "ok: CreateFulltextIndex(f, (n:A|B), [n.x, n.y])"},
      {"CREATE FULLTEXT INDEX f FOR (n:Doc) ON EACH [n.*]",
       "ok: CreateFulltextIndex(f, (n:Doc), [n.*])"},
      {"CREATE FULLTEXT INDEX f FOR ()-[r:T|U]-() ON EACH [r.x]",
       "ok: CreateFulltextIndex(f, ()-[r:T|U]-(), [r.x])"},
      {"CREATE FULLTEXT INDEX f FOR (n:Doc) ON (n.title)",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,11] > Unspecified #11 [11,12]"},
      // Labels are required.
      {"CREATE FULLTEXT INDEX f FOR (n) ON EACH [n.x]",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,5] > CreateIndexOrConstraintPreamble[5,5] > Unspecified #7 [7,8]"},
      {"CREATE FULLTEXT INDEX f FOR ()-[r:T]->() ON EACH [r.x]",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateIndex[1,5] > CreateIndexOrConstraintPreamble[5,5] > EmptyNodePattern [14,14]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.embedding) OPTIONS {dims: 3, similarity: 'cosine', nested: {a: true}}",
       "ok: CreateVectorIndex(v, (n:Doc), [n.embedding], {dims: 3, similarity: 'cosine', nested: {a: true}})"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {}",
       "ok: CreateVectorIndex(v, (n:Doc), [n.e], {})"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {`a b`: 0x10, c: false}",
       "ok: CreateVectorIndex(v, (n:Doc), [n.e], {`a b`: 16, c: false})"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON EACH [n.*]",
       "ok: CreateVectorIndex(v, (n:Doc), [n.*])"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e)",
       "ok: CreateVectorIndex(v, (n:Doc), [n.e])"},
      // A failing OPTIONS part is given back and the statement fails at OPTIONS;
      // the option map's own error lies further on and survives, unwrapped.
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {dims 3}",
       "error: CreateVectorIndexOptions[16,18] > Unspecified #19 [19,20]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS 5",
       "error: CreateVectorIndexOptions[16,17] > Unspecified #17 [17,18]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {'dims': 3}",
       "error: CreateVectorIndexOptions[16,18] > Unspecified #18 [18,19]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {dims: 1.5}",
       "error: CreateVectorIndexOptions[16,18] > Unspecified #20 [20,21]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {dims: [1]}",
       "error: CreateVectorIndexOptions[16,18] > Unspecified #20 [20,21]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {dims: -1}",
       "error: CreateVectorIndexOptions[16,18] > Unspecified #20 [20,21]"},
      {"CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {a: 1,}",
       "error: CreateVectorIndexOptions[16,21] > SymbolicNameString [22,22]"},
  };
  // The refused maps share one layout, with OPTIONS at token 16, "{" at 17, the first key at 18
  // and its colon at 19. A value that is a float, a list or a negative number therefore fails at
  // 20; for -1 that is the sign itself. A string key fails at 18, and a trailing comma fails at
  // 22, where the next key was due.
  check_script_cases(cases);
}

// Constraints: the five predicates, the typed property list and the types
// they carry.
TEST(CommandRules, Constraints) {
  // Several spellings lead to one tree: REL and RELATIONSHIP both print as RELATIONSHIP, ARRAY
  // prints as LIST, and "IS ::", "IS TYPED" and a plain "::" all give Typed. What stands before
  // "::" picks the form of the body: n.age gives Require with a Typed predicate, whereas bare
  // names such as "name :: STRING, age :: INTEGER" give RequireTyped with a type for each name.
  // NOT NULL can follow an element type and the list type separately, and both are kept.
  const Case cases[] = {
      {"CREATE CONSTRAINT c FOR (n:User) REQUIRE n.email IS UNIQUE",
       "ok: CreateConstraint(c, (n:User), Require([n.email], Unique))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE (n.a, n.b) IS NODE KEY",
       "ok: CreateConstraint(_, (n:User), Require([n.a, n.b], Key(NODE)))"},
      {"CREATE CONSTRAINT FOR ()-[r:R]-() REQUIRE r.a IS RELATIONSHIP UNIQUE",
       "ok: CreateConstraint(_, ()-[r:R]-(), Require([r.a], Unique(RELATIONSHIP)))"},
      {"CREATE CONSTRAINT FOR ()-[r:R]-() REQUIRE r.a IS REL KEY",
       "ok: CreateConstraint(_, ()-[r:R]-(), Require([r.a], Key(RELATIONSHIP)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.name IS NOT NULL",
       "ok: CreateConstraint(_, (n:User), Require([n.name], NotNull))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.age IS :: INTEGER",
       "ok: CreateConstraint(_, (n:User), Require([n.age], Typed(INTEGER)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.age IS TYPED INTEGER",
       "ok: CreateConstraint(_, (n:User), Require([n.age], Typed(INTEGER)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.age :: INTEGER",
       "ok: CreateConstraint(_, (n:User), Require([n.age], Typed(INTEGER)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE name :: STRING, age :: INTEGER",
       "ok: CreateConstraint(_, (n:User), RequireTyped([name :: STRING, age :: INTEGER]))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.x :: LIST<INTEGER NOT NULL> NOT NULL",
       "ok: CreateConstraint(_, (n:User), Require([n.x], Typed(LIST<INTEGER NOT NULL> NOT NULL)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.x :: TIME WITH TIME ZONE",
       "ok: CreateConstraint(_, (n:User), Require([n.x], Typed(TIME WITH TIME ZONE)))"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.x :: ARRAY<ARRAY<STRING>>",
       "ok: CreateConstraint(_, (n:User), Require([n.x], Typed(LIST<LIST<STRING>>)))"},
      // Without parentheses only one property is read: the body fails at ",".
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.a, n.b IS UNIQUE",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateConstraint[1,9] > CreateConstraintBody[8,9] > CreateConstraintBodyC25Style[9,12] > Unspecified #12 [12,13]"},
      // The type ends before "|"; the part that was missing after it lies further.
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.x :: STRING |",
       "error: TypePart[15,15] > TypeAtom[15,15] > TypeAtomLeaf [15,15]"},
      {"CREATE CONSTRAINT FOR (n:User) REQUIRE n.x IS UNIQUE KEY",
       "error: Unspecified #14 [14,15]"},
      // REQUIRE missing.
      {"CREATE CONSTRAINT FOR (n:L) n.x IS UNIQUE",
       "error: Statement[0,0] > Command[0,0] > CreateCommand[0,1] > CreateConstraint[1,8] > CreateConstraintBody[8,8] > Unspecified #8 [8,9]"},
  };
  // Whether the statement labels appear tells how far the parse got. In "IS UNIQUE KEY" the
  // constraint is complete at UNIQUE, token 13, so KEY at 14 is reported without labels as input
  // left over. With REQUIRE missing the constraint itself fails, and the error carries the whole
  // chain from Statement down.
  check_script_cases(cases);
}

// DROP, SHOW CURRENT GRAPH SHAPE, VACUUM and MIGRATE.
TEST(CommandRules, DropShowVacuumMigrate) {
  // DROP needs a name, unlike CREATE, so "DROP INDEX" fails at token 2, just past its last token.
  // Keywords match in either case. SHAPE is matched as an identifier with a given spelling, which
  // is why SHAPES is reported as IdentAsKeyword at token 3. A WHERE after the yielded items
  // belongs to the Yield node, not to the Return.
  const Case cases[] = {
      {"DROP INDEX idx",
       "ok: DropIndex(idx)"},
      {"DROP INDEX idx IF EXISTS",
       "ok: DropIndex(idx, IF EXISTS)"},
      {"DROP CONSTRAINT $name IF EXISTS",
       "ok: DropConstraint($name, IF EXISTS)"},
      {"DROP INDEX",
       "error: Statement[0,0] > Command[0,0] > DropCommand[0,1] > DropIndex[1,2] > SymbolicNameOrStringParameter[2,2] > SymbolicNameString [2,2]"},
      // IF without EXISTS is given back: the script fails at IF, and the IfExists
      // replacement one token further survives.
      {"DROP INDEX idx IF",
       "error: IfExists [3,4]"},
      {"DROP OR REPLACE INDEX idx",
       "error: Statement[0,0] > Command[0,0] > DropCommand[0,1] > DropIndex[1,1] > Unspecified #1 [1,2]"},
      {"SHOW CURRENT GRAPH SHAPE",
       "ok: Show"},
      {"show current graph shape",
       "ok: Show"},
      {"SHOW CURRENT GRAPH SHAPE YIELD *",
       "ok: Show(Yield(*))"},
      {"SHOW CURRENT GRAPH SHAPE YIELD * RETURN *",
       "ok: Show(Yield(*), Return([*]))"},
      {"SHOW CURRENT GRAPH SHAPE YIELD element_kind AS k, status WHERE k RETURN k",
       "ok: Show(Yield([element_kind AS k, status], k), Return([k]))"},
      // RETURN needs a YIELD part before it.
      {"SHOW CURRENT GRAPH SHAPE RETURN x",
       "error: Unspecified #4 [4,5]"},
      // AS without a name is given back.
      {"SHOW CURRENT GRAPH SHAPE YIELD a AS",
       "error: SymbolicNameString [7,7]"},
      {"SHOW CURRENT GRAPH SHAPES",
       "error: Statement[0,0] > Command[0,0] > ShowCommand[0,3] > IdentAsKeyword(\"SHAPE\") [3,4]"},
      {"VACUUM DATABASE",
       "ok: Vacuum"},
      {"vacuum DATABASE",
       "ok: Vacuum"},
      {"MIGRATE database",
       "ok: Migrate"},
      {"VACUUM",
       "error: Statement[0,0] > Command[0,0] > Unspecified end [1,1]"},
      {"VACUUM DB",
       "error: Statement[0,0] > Command[0,0] > Unspecified #1 [1,2]"},
  };
  // The two VACUUM failures differ in their cause: with nothing after the word it is the end of
  // the input, with the empty range [1,1], while "VACUUM DB" names the wrong token itself, with
  // the range [1,2].
  check_script_cases(cases);
}

// Nesting depth must not turn into call depth. Spread over 3,000 levels, 256 KiB leaves about 87
// bytes a level, too little for ordinary recursion in the parsing or the printing of the map.
TEST(CommandRules, DeepOptionMapsOnA256KiBStack) {
  constexpr int kDepth = 3'000;
  std::string text = "CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS ";
  // Each pass opens a map whose only value is the next map, and the empty map ends the chain; with
  // a depth of 1 the text would be {a: {}}.
  for (int i = 0; i < kDepth; ++i) text += "{a: ";
  text += "{}";
  for (int i = 0; i < kDepth; ++i) text += '}';
  std::string outcome;
  // Only the parse and the making of its outcome run on the small stack; the text is built before
  // and the comparison comes after. The first 41 characters end just before the printed map, which
  // keeps thousands of braces out of the comparison and out of a failure message.
  testing::run_on_small_stack([&] { outcome = parse_script_text(text).substr(0, 41); });
  // A failed parse would begin with "error:", so this prefix is enough to show that the whole
  // script was accepted.
  EXPECT_EQ(outcome, "ok: CreateVectorIndex(v, (n:Doc), [n.e], ");
}

}  // namespace
}  // namespace nuxo::ql::parser
