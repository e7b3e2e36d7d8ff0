/*
 * Checks how one step of a path pattern is expanded into alternative SQL row shapes. A PathRow
 * carries the joins, node columns and hop columns built so far, and expanding a step turns each
 * input row into one output row per shape. The fixture describes a path of three positions through
 * `rels` and `varlen`; its tests bind one position, then walk a step forward or backward from
 * there. Results are compared as SQL text, so the database needs no nodes or edges, just the type
 * T.
 */
#include "core/backends/default/sql/path_step_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/sql_emitter_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using Bytes = std::vector<std::vector<std::uint8_t>>;

// One flag per hop: 0 for Right, 1 for Left. Any counts through them like a binary number whose
// last digit changes fastest, so two hops give 00, 01, 10, 11 and five give 2^5 = 32.
TEST(HopOrientations, DirectedIsOneVectorUndirectedEveryVectorFirstHopSlowest) {
  EXPECT_EQ(hop_orientations(EdgeDirection::Right, 3), (Bytes{{0, 0, 0}}));
  EXPECT_EQ(hop_orientations(EdgeDirection::Left, 2), (Bytes{{1, 1}}));
  EXPECT_EQ(hop_orientations(EdgeDirection::Any, 2), (Bytes{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(hop_orientations(EdgeDirection::Any, 5).size(), 32u);
}

// Path (0)-[seg 0]-(1)-[rel 0]->(2) with the relationship types T (id 1).
class PathStepExpansionTest : public testing::SqlEmitterTest {
 protected:
  void SetUp() override {
    SqlEmitterTest::SetUp();
    // Id 1 comes back in the expected joins as type_id = 1.
    exec("INSERT INTO edge_type(id, type) VALUES (1, 'T');");
  }

  // Passes step.from whichever way the walk goes; `forward` alone says which end is already bound.
  // A declined step fails the test and yields no rows, so callers check the size or use at().
  std::vector<PathRow> expand(const std::vector<PathRow>& rows, const PathStep& step, bool forward) {
    auto out = expand_path_step(ctx, rows, step.from, step, forward, rels, varlen);
    EXPECT_TRUE(out.ok());
    if (!out || !*out) {
      ADD_FAILURE() << "declined";
      return {};
    }
    return **out;
  }

  // Binds a single position and leaves the other two node columns at their default, so a step can
  // start only from `position`.
  PathRow anchored_at(std::size_t position) {
    PathRow row;
    row.from = "FROM n0 AS bp_n0";
    row.nodes.resize(3);
    row.nodes[position] = "bp_n0.node_id";
    return row;
  }

  Catalog catalog;
  // Keeps the address of catalog, which is therefore declared first and destroyed later.
  const EmitterContext ctx{&conn_, &catalog};
  // Not const, like varlen below: the refusal test swaps the type name for an unknown one.
  std::vector<SegmentRel> rels{SegmentRel{{"T"}, std::nullopt, 0, 1, 2, 0, EdgeDirection::Right}};
  std::vector<VarLenSegment> varlen{VarLenSegment{RangeSpec{1, 2}, {"T"}, std::nullopt, std::nullopt, 0, 0, 1, 0,
                                                  EdgeDirection::Any}};
  const PathStep seg_step{PathStepKind::Segment, 0, 0, 1};
  const PathStep rel_step{PathStepKind::Fixed, 0, 1, 2};
};

TEST_F(PathStepExpansionTest, UndirectedSegmentGivesSixShapesInOrder) {
  // The range 1..2 walked in either direction gives 2 one-hop shapes and 4 two-hop shapes. Rows 0
  // and 1 are the short ones, rows 2 to 5 the long ones.
  const auto rows = expand({anchored_at(0)}, seg_step, true);
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> hops;
  for (const auto& row : rows) hops.push_back(row.segments.at(0).hops);
  EXPECT_EQ(hops, (std::vector<std::string>{"1", "1", "2", "2", "2", "2"}));
  // One hop against the relationship skips self-loops, which the hop along it meets.
  EXPECT_EQ(rows[1].joins.at(0),
            "JOIN edge bp_v0_0_1_0 INDEXED BY idx_edge_to_type_from_id ON bp_v0_0_1_0.to_node = bp_n0.node_id AND "
            "bp_v0_0_1_0.type_id = 1 AND bp_v0_0_1_0.from_node <> bp_v0_0_1_0.to_node");
  EXPECT_EQ(rows[1].nodes[1], "bp_v0_0_1_0.from_node");
  // The last two numbers of an alias are the hop count of the shape and the index of the hop.
  EXPECT_EQ(rows[2].segments.at(0).ids, "json_array(bp_v0_0_2_0.id, bp_v0_0_2_1.id)");
  // Two hops of one shape are kept apart.
  std::string sql;
  ASSERT_TRUE(path_row_select_sql(sql, rows[2], std::vector<std::size_t>{0, 1}, {}, std::vector<std::int64_t>{0}).ok());
  EXPECT_NE(sql.find("WHERE bp_v0_0_2_0.id <> bp_v0_0_2_1.id\n"), std::string::npos) << sql;
}

TEST_F(PathStepExpansionTest, BackwardWalkReadsTheSegmentFromItsFromNode) {
  // The walk starts at the segment's end, so hop 0 is the last hop of the path and ids and nodes
  // are listed in reverse order of the joins. In row 2 both hops leave the bound node along the
  // edge, hence the to_node columns.
  const auto rows = expand({anchored_at(1)}, seg_step, false);
  ASSERT_EQ(rows.size(), 6u);
  const SegmentColumns& two = rows[2].segments.at(0);
  EXPECT_EQ(two.src, "bp_v0_0_2_1.to_node");
  EXPECT_EQ(two.dst, "bp_n0.node_id");
  EXPECT_EQ(two.ids, "json_array(bp_v0_0_2_1.id, bp_v0_0_2_0.id)");
  EXPECT_EQ(two.nodes, "json_array(bp_v0_0_2_1.to_node, bp_v0_0_2_0.to_node, bp_n0.node_id)");
  EXPECT_EQ(rows[2].nodes[0], "bp_v0_0_2_1.to_node");
}

TEST_F(PathStepExpansionTest, FixedStepsAndTheirRefusals) {
  const auto forward = expand({anchored_at(1)}, rel_step, true);
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(forward[0].joins.at(0),
            "JOIN edge bp_e0_1 INDEXED BY idx_edge_from_type_to_id ON bp_e0_1.from_node = bp_n0.node_id AND "
            "bp_e0_1.type_id = 1");
  EXPECT_EQ(forward[0].fixed.at(0), "bp_e0_1.id");
  // Walked from its far end a directed relationship runs against itself.
  const auto backward = expand({anchored_at(2)}, rel_step, false);
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(backward[0].nodes[1], "bp_e0_1.from_node");
  // A type the dictionary lacks matches nothing.
  rels[0].types = {"NOPE"};
  // Unlike the segment below, a fixed step of unknown type keeps its row and makes the join
  // condition false.
  EXPECT_NE(expand({anchored_at(1)}, rel_step, true).at(0).joins.at(0).find(" AND 0"), std::string::npos);
  // A row without the near node, or a segment without an upper bound or of an unknown type, declines.
  auto missing = expand_path_step(ctx, {anchored_at(2)}, 1, rel_step, true, rels, varlen);
  // Declining is a successful result that holds no rows, so ok() and has_value() are checked
  // apart. expand() would report it as a failure.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  varlen[0].types = {"NOPE"};
  auto unknown = expand_path_step(ctx, {anchored_at(0)}, 0, seg_step, true, rels, varlen);
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->has_value());
}

}  // namespace
}  // namespace nuxo::core
