// OPTIONAL MATCH parts of staged blocks, from script text: each part's own
// read shape, the WHERE no slot took, the block slots it correlates on, and
// what the block adds for it (slots, path bindings, the row anchor).
#include "core/engine/ir/optional_match_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/engine/compiled_text.h"
#include "core/engine/ir/hybrid_block.h"
#include "core/engine/lowering_text.h"
#include "core/engine/script_compilation.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::text_of;

// A script and the exact text lower() must give for it, compared as a whole string, so any change
// to the debug spelling of a slot, part or binding shows up here too.
struct Case {
  const char* text;
  // Either five labelled lines joined by newlines, with none after the last, or a single line that
  // starts with "error: ".
  std::string expected;
};

// Takes script text through the real stages in order: compile, split into blocks, lower each
// block. Each stage can fail, and the first failure becomes the result, so an expected error says
// nothing about the stages after it.
class OptionalMatch : public ::testing::Test {
 protected:
  // The statement's last segment: its slots, OPTIONAL MATCH parts, path
  // bindings and carried graph variables; or the first error.
  std::string lower(const char* text) {
    // Compile errors have their own formatter, while the two later stages share
    // query_error_to_text. All three get the same "error: " prefix from here, which is why an
    // expectation can read "error: Error: ...".
    auto compiled = compile_script(text);
    if (!compiled) return "error: " + testing::compiled_text::error_head(compiled.error());
    // Only the first statement of the script is looked at, and std::get throws if it is not a
    // Query, so a case has to be one query. The clauses are a reference into compiled, which must
    // outlive their use.
    const auto& clauses = std::get<ql::analyzer::Query>(compiled->front().node).clauses;
    auto blocks = split_statement_blocks(clauses);
    if (!blocks) return "error: " + query_error_to_text(blocks.error());
    // One scope serves the whole statement and is passed to the blocks in order, so it has to be
    // declared outside the loop. It is what lets names from a WITH, such as m and k in
    // WhereOfAPart, be known after it.
    BlockScope scope;
    std::string out;
    for (const QueryBlock& block : *blocks) {
      auto segment = lower_hybrid_block(registry_, block, scope);
      if (!segment) return "error: " + query_error_to_text(segment.error());
      // Assigned and not appended: each block overwrites the text of the one before, so the last
      // block is what the caller sees. Earlier blocks are still lowered, because they feed the
      // scope and their errors must surface.
      out = "node_vars: " + text_of(segment->node_vars) + "\nrel_vars: " + text_of(segment->rel_vars) +
            "\noptional_parts: " + text_of(segment->optional_parts) +
            "\npath_bindings: " + text_of(segment->path_bindings) + "\nbind_vars: " + text_of(segment->bind_vars);
    }
    return out;
  }

  void check(const std::vector<Case>& cases) {
    // EXPECT and not ASSERT, so one mismatch does not hide the cases after it; the script is
    // printed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(lower(c.text), c.expected) << c.text;
  }

  // gtest builds a new fixture object for each test, so this is made once per test and then reused
  // by all cases of that test.
  FunctionRegistry registry_ = build_function_registry();
};

// Two numberings meet in these texts. Inside shape and where, node and edge numbers are the part's
// own, in order of first appearance in its pattern; correlated_nodes and bind_vars use the block's
// slots.
TEST_F(OptionalMatch, PartsAndTheirCorrelation) {
  // In the second script the block has a=0, b=1, c=2, but the second part meets b, c, a and
  // numbers them 0, 1, 2. Its edge (a)-->(c) is therefore from 2 to 1, and a.x = c.x reads vars 2
  // and 1, while correlated_nodes [0, 1] means the block's a and b. That condition needs two
  // nodes, so it stays in where; b.age > 30 needs one and becomes that slot's filter. Slot 0 is
  // bound although RETURN names only c, and b is left out. A relationship is bound with -1.
  check({
      // b's condition is filed on b's slot; a is correlated, r and b are new.
      {"MATCH (a:Person) OPTIONAL MATCH (a)-[r:KNOWS]->(b) WHERE b.age > 30 RETURN a, b, r",
       "node_vars: [\"a\", \"b\"]\n"
       "rel_vars: [\"r\"]\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"a\", \"b\"], edge_vars: [\"r\"], nodes: [NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 1, key: \"age\" }, op: Gt, rhs: Some(Const(IntV(30))) })), node: 1 }], edges: [EdgeSlot { types: [\"KNOWS\"], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }], varlens: [], paths: [], outer_vars: [], filter: None, node_index: [(\"a\", 0), (\"b\", 1)], edge_index: [(\"r\", 0)], path_index: [] }, where: None, correlated_nodes: [0], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: []\n"
       "bind_vars: [(0, \"a\"), (1, \"b\"), (-1, \"r\")]"},
      // The second part correlates on a (the MATCH's) and b (the first part's).
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) OPTIONAL MATCH (b)-->(c), (a)-->(c) WHERE a.x = c.x RETURN c",
       "node_vars: [\"a\", \"b\", \"c\"]\n"
       "rel_vars: []\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"a\", \"b\"], edge_vars: [\"__anon_r0_0\"], nodes: [NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }], edges: [EdgeSlot { types: [], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }], varlens: [], paths: [], outer_vars: [], filter: None, node_index: [(\"a\", 0), (\"b\", 1)], edge_index: [], path_index: [] }, where: None, correlated_nodes: [0], correlated_rels: [], where_only: [] }, OptionalPart { shape: ReadShape { node_vars: [\"b\", \"c\", \"a\"], edge_vars: [\"__anon_r1_0\", \"__anon_r1_1\"], nodes: [NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }, NodeSlot { labels: [], filter: None, node: 2 }], edges: [EdgeSlot { types: [], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }, EdgeSlot { types: [], filter: None, edge: 1, from: 2, to: 1, scope: 0, direction: Right }], varlens: [], paths: [], outer_vars: [], filter: None, node_index: [(\"a\", 2), (\"b\", 0), (\"c\", 1)], edge_index: [], path_index: [] }, where: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 2, key: \"x\" }, op: Eq, rhs: Some(Prop { kind: Node, var: 1, key: \"x\" }) })), correlated_nodes: [0, 1], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: []\n"
       "bind_vars: [(0, \"a\"), (2, \"c\")]"},
      // A block of OPTIONAL MATCH alone is anchored on the part's first node.
      {"OPTIONAL MATCH (n:Ghost) RETURN n",
       "node_vars: [\"n\"]\n"
       "rel_vars: []\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"n\"], edge_vars: [], nodes: [NodeSlot { labels: [\"Ghost\"], filter: None, node: 0 }], edges: [], varlens: [], paths: [], outer_vars: [], filter: None, node_index: [(\"n\", 0)], edge_index: [], path_index: [] }, where: None, correlated_nodes: [], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: []\n"
       "bind_vars: [(0, \"n\")]"},
  });
}

// Variable-length segments and paths carry ids that run on across the block, unlike the node and
// edge numbers of a part, which start again at 0.
TEST_F(OptionalMatch, VariableLengthSegmentsAndPaths) {
  // In the first script [*] has segment id 0, so the part's segment gets id 1, and the hop filter
  // on w names it as var 1; its ends are still the part's nodes 0 and 1. In the second, q is nodes
  // [0, 1] and edge [0] inside the part, but node_slots [1, 2] and rel_slots [1] in the block. The
  // MATCH's unnamed relationship holds block slot 0 because p is bound to it.
  check({
      // The part's segment is numbered after the MATCH's, hop filter included.
      {"MATCH (a)-[*]->(b) OPTIONAL MATCH (b)-[:T*2.. {w: 1}]->(c) RETURN c",
       "node_vars: [\"a\", \"b\", \"c\"]\n"
       "rel_vars: []\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"b\", \"c\"], edge_vars: [], nodes: [NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }], edges: [], varlens: [VarLenSlot { min: 2, max: None, types: [\"T\"], var: None, filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Edge, var: 1, key: \"w\" }, op: Eq, rhs: Some(Const(IntV(1))) })), id: 1, from: 0, to: 1, scope: 0, direction: Right }], paths: [], outer_vars: [], filter: None, node_index: [(\"b\", 0), (\"c\", 1)], edge_index: [], path_index: [] }, where: None, correlated_nodes: [1], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: []\n"
       "bind_vars: [(0, \"a\"), (2, \"c\")]"},
      // q takes the path index after p's, in the part and in the block.
      {"MATCH p = (a)-->(b) OPTIONAL MATCH q = (b)-[s]->(c) RETURN p, q",
       "node_vars: [\"a\", \"b\", \"c\"]\n"
       "rel_vars: [\"__anon_r0\", \"s\"]\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"b\", \"c\"], edge_vars: [\"s\"], nodes: [NodeSlot { labels: [], filter: None, node: 0 }, NodeSlot { labels: [], filter: None, node: 1 }], edges: [EdgeSlot { types: [], filter: None, edge: 0, from: 0, to: 1, scope: 0, direction: Right }], varlens: [], paths: [PathSlot { nodes: [0, 1], edges: [0], id: 1 }], outer_vars: [], filter: None, node_index: [(\"b\", 0), (\"c\", 1)], edge_index: [(\"s\", 0)], path_index: [(\"q\", 1)] }, where: None, correlated_nodes: [1], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: [PathBinding { node_slots: [0, 1], rel_slots: [0], path: 0 }, PathBinding { node_slots: [1, 2], rel_slots: [1], path: 1 }]\n"
       "bind_vars: [(0, \"a\")]"},
  });
}

// A WHERE joined by AND is divided: a condition on one node of the part goes to that node's
// filter, and what is left stays in where.
TEST_F(OptionalMatch, WhereOfAPart) {
  // Here n.v = k + 1 becomes the filter of n, since k is a scalar of the row and not a second
  // node, while m.flag touches no node and stays behind as m.flag = true. correlated_nodes is
  // empty because the WITH passes on scalars only. The two error cases pin an undefined name and
  // an aggregate used inside WHERE.
  check({
      // A bare property test of a scalar is made explicit; the scalar k reads
      // its own slot (1).
      {"WITH {flag: true} AS m, 5 AS k OPTIONAL MATCH (n) WHERE m.flag AND n.v = k + 1 RETURN n",
       "node_vars: [\"n\"]\n"
       "rel_vars: []\n"
       "optional_parts: [OptionalPart { shape: ReadShape { node_vars: [\"n\"], edge_vars: [], nodes: [NodeSlot { labels: [], filter: Some(Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"v\" }, op: Eq, rhs: Some(Expr(Binary(Add, Var(1), Const(IntV(1))))) })), node: 0 }], edges: [], varlens: [], paths: [], outer_vars: [], filter: None, node_index: [(\"n\", 0)], edge_index: [], path_index: [] }, where: Some(Pred(IRPredicateT { lhs: Expr(RowField { alias: \"m\", field: Some(\"flag\") }), op: Eq, rhs: Some(Const(BoolV(true))) })), correlated_nodes: [], correlated_rels: [], where_only: [] }]\n"
       "path_bindings: []\n"
       "bind_vars: [(0, \"n\")]"},
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE b.x = zz.y RETURN b",
       "error: Error: Variable `zz` not defined"},
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) WHERE count(b) > 1 RETURN a",
       "error: Error: Aggregate function count() can only be used in the items of RETURN, WITH and their ORDER BY"},
  });
}

}  // namespace
}  // namespace nuxo::core
