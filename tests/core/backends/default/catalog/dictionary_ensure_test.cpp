/*
 * Checks how names become dictionary ids, with missing names inserted only where a write needs
 * them. The basic call asks the catalog first, inserts what is missing in chunks under one
 * savepoint, and on failure leaves both the database and the catalog as they were. The plan-level
 * call walks a whole segment and reports names that are only read as -1 if they do not exist. The
 * remaining tests cover the bulk write, single write and endpoint calls built on the same
 * dictionaries.
 */
#include "core/backends/default/catalog/dictionary_ensure.h"

#include <gtest/gtest.h>

#include "core/backends/default/storage_fixture.h"
#include "core/engine/ir/hybrid_segment.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::open_storage;
using testing::query_int;
using testing::SqlTrace;

// The views point into the strings of names, so that vector must outlive the result.
std::vector<std::string_view> views(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// The error is either a storage error or a query error; std::get would throw on a third kind.
std::string error_text(const DictEnsureError& e) {
  if (const auto* s = std::get_if<StorageError>(&e)) return storage_error_to_text(*s);
  return query_error_to_text(std::get<QueryError>(e));
}

// The catalog starts empty, so rows that a test inserts by plain SQL are found on the first lookup
// that misses.
class DictEnsure : public ::testing::Test {
 protected:
  std::int64_t count(const std::string& table) { return query_int(conn_, "SELECT count(*) FROM " + table); }

  Connection conn_ = open_storage();
  Catalog catalog_;
};

TEST_F(DictEnsure, InsertsNewNamesInChunksOfFiveHundredInsideOneSavepoint) {
  std::vector<std::string> names;
  for (int i = 0; i < 1201; ++i) names.push_back("k" + std::to_string(i));
  SqlTrace trace(conn_);
  auto ids = dictcache_ensure(conn_, catalog_, Dict::Keys, views(names));
  ASSERT_TRUE(ids.ok());

  // Each inserted row binds one parameter, so the parameter count of an INSERT is its chunk size:
  // 1201 names give 500, 500 and 201.
  std::vector<int> insert_rows;
  for (const auto& s : trace.statements()) {
    if (s.sql.starts_with("INSERT")) insert_rows.push_back(s.parameters);
  }
  EXPECT_EQ(insert_rows, (std::vector<int>{500, 500, 201}));
  EXPECT_EQ(trace.count_starting_with("SAVEPOINT dictcache_ensure;"), 1u);
  EXPECT_EQ(trace.count_starting_with("RELEASE dictcache_ensure;"), 1u);
  EXPECT_EQ(count("key_dict"), 1201);
  ASSERT_EQ(ids->size(), 1201u);
  for (int i = 0; i < 1201; ++i) EXPECT_EQ(ids->at(names[i]), i + 1);  // ids follow the given order
  // A savepoint opened outside a transaction starts one, so this also shows that the release ended
  // it.
  EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(DictEnsure, CachedNamesRunNoSavepointAndDuplicatesInsertOnce) {
  exec_ok(conn_, "INSERT INTO edge_type(type) VALUES ('OLD');");
  // OLD exists with id 1. NEW is inserted once despite appearing twice, and "new" is a name of its
  // own because case counts, so three ids come back for four entries.
  std::vector<std::string_view> first = {"NEW", "OLD", "NEW", "new"};
  auto ids = ensure_edge_type_ids(conn_, catalog_, first);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, (NameIdMap{{"OLD", 1}, {"NEW", 2}, {"new", 3}}));
  EXPECT_EQ(count("edge_type"), 3);

  SqlTrace trace(conn_);
  ids = ensure_edge_type_ids(conn_, catalog_, first);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids->size(), 3u);
  // With every name cached there is nothing to insert, and not even the savepoint is opened.
  EXPECT_EQ(trace.count_starting_with("SAVEPOINT"), 0u);
  EXPECT_EQ(trace.count_starting_with("INSERT"), 0u);

  // An empty list is valid and gives an empty map.
  auto none = ensure_key_ids(conn_, catalog_, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(DictEnsure, FailedChunkUndoesTheWholeCall) {
  // RAISE(ABORT) undoes just the failing INSERT, so the rows of an earlier chunk can only
  // disappear through the savepoint.
  exec_ok(conn_, "CREATE TRIGGER refuse BEFORE INSERT ON label_type WHEN NEW.type = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused bad'); END;");
  std::vector<std::string> names;
  // "bad" has index 550 and falls in the second chunk (500 to 599), after the first 500 labels
  // were already inserted.
  for (int i = 0; i < 600; ++i) names.push_back(i == 550 ? "bad" : "L" + std::to_string(i));
  auto ids = dictcache_ensure(conn_, catalog_, Dict::Labels, views(names));
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(storage_error_to_text(ids.error()), "refused bad");
  EXPECT_EQ(count("label_type"), 0);  // the first chunk went too
  EXPECT_FALSE(conn_.in_transaction());
  // The catalog must forget as well: an id kept for L0 would point at a row that no longer exists,
  // and a raised mark would hide later rows.
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Labels, "L0"), std::nullopt);
  EXPECT_EQ(catalog_.high_water_mark(Dict::Labels), 0);
}

TEST_F(DictEnsure, RefusedReleaseLeavesNoSavepointOpen) {
  // Outside a transaction RELEASE commits; a deferred foreign-key violation
  // makes that commit fail.
  exec_ok(conn_, "CREATE TABLE dangling(node_id INTEGER REFERENCES node(id) DEFERRABLE INITIALLY DEFERRED);"
                 "CREATE TRIGGER dangle AFTER INSERT ON key_dict BEGIN INSERT INTO dangling VALUES (999); END;");
  std::vector<std::string_view> names = {"k"};
  auto ids = ensure_key_ids(conn_, catalog_, names);
  // SQLite keeps the transaction open when the commit behind a RELEASE fails, so the call has to
  // roll back by itself before it returns the error.
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(storage_error_to_text(ids.error()), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(count("key_dict"), 0);
}

TEST_F(DictEnsure, ReadOnlyDatabaseReturnsTheReadOnlyError) {
  std::string path = ::testing::TempDir() + "dict_ensure_ro.db";
  // A file left by an earlier run would already hold a schema, so it is removed first.
  std::remove(path.c_str());
  {
    auto rw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(rw.ok());
    ASSERT_TRUE(install_storage_schema(*rw).ok());
    // In DELETE mode the closed database is a single file, so the read-only connection does not
    // depend on WAL side files. The enclosing block closes the writer before that connection
    // opens.
    exec_ok(*rw, "PRAGMA journal_mode = DELETE;");
  }
  auto ro = Connection::open(path, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(ro.ok());
  std::vector<std::string_view> names = {"a"};
  auto ids = ensure_key_ids(*ro, catalog_, names);
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(storage_error_to_text(ids.error()), "database handle is read-only: it cannot write");
  EXPECT_EQ(query_int(*ro, "SELECT count(*) FROM key_dict"), 0);
  std::remove(path.c_str());
}

// IR builders for the plan-level walk.
IRFilterT compare(IROperandT lhs, IROperandT rhs) {
  // The comparison is always equality; the tests care about the names in the operands, not the
  // operator.
  return IRFilterT::Pred{IRPredicateT{std::move(lhs), PropOp::Eq, std::move(rhs)}};
}
IRNodePatternT node(std::string v, std::vector<std::string> labels, std::optional<IRFilterT> pred = std::nullopt) {
  return {std::move(v), std::move(labels), std::move(pred)};
}
// A right-pointing edge with one type and its other parts left empty, so the type is the only name
// it adds to a walk.
IRPatternElemT pattern_edge(std::string type) {
  return IRPatternElemT::Edge{std::nullopt, std::nullopt, EdgeDirection::Right, {std::move(type)}, std::nullopt, {}};
}

class PlanEnsure : public DictEnsure {
 protected:
  // On failure it returns an empty result after the EXPECT, so the test goes on and its
  // comparisons report too.
  PlanDictionaryIds ensure(const HybridSegment& segment) {
    auto r = ensure_plan_dictionary_ids(conn_, catalog_, segment);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error_text(r.error()));
    return r.ok() ? std::move(r).value() : PlanDictionaryIds{};
  }
};

TEST_F(PlanEnsure, ReadOnlySegmentInsertsNothing) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('Person'); INSERT INTO key_dict(name) VALUES ('name');");
  HybridSegment seg;
  seg.match.nodes = {
      node("n", {"Person"}, compare(IROperandT::Prop{VarKind::Node, "n", "name"}, IROperandT::Const{NullV{}})),
      node("m", {"Ghost"})};
  seg.match.rels = {{"r", {"KNOWS"}, std::nullopt}};
  seg.projection = StagedProjection{};
  seg.projection->items = {ReturnItem::NodeProperty{0, "age", "x"}};
  auto ids = ensure(seg);
  // The segment has no writes, so the names without a row (Ghost, age and KNOWS) come back as -1
  // and get none.
  EXPECT_EQ(ids.labels, (OrderedNameIdMap{{"Ghost", -1}, {"Person", 1}}));
  EXPECT_EQ(ids.property_keys, (OrderedNameIdMap{{"age", -1}, {"name", 1}}));
  EXPECT_EQ(ids.relationship_types, (OrderedNameIdMap{{"KNOWS", -1}}));
  // Only known labels have an entry. Person is in no group and maps to an empty list; Ghost does
  // not appear.
  EXPECT_EQ(ids.label_groups, (std::map<std::int64_t, std::vector<std::int64_t>>{{1, {}}}));
  // The two rows are the ones the setup inserted.
  EXPECT_EQ(count("label_type") + count("key_dict") + count("edge_type"), 2);
}

TEST_F(PlanEnsure, WritingSegmentEnsuresEveryReferencedKey) {
  // MATCH (a), (b) SET a.x = b.y REMOVE a:Gone
  HybridSegment seg;
  seg.match.nodes = {node("a", {}), node("b", {})};
  seg.writes = {IRSetItemT{SetPropertyItem{VarKind::Node, "a", "x",
                                           IRExprIdT::Graph{GraphRef<VarSlot>::Prop{VarKind::Node, 1, "y"}}}},
                IRSetItemT{SetLabelsItem{"a", {"Gone"}, true}}};
  auto ids = ensure(seg);
  // y is only read, on the right-hand side, but still gets an id because the segment writes. Keys
  // differ in this from labels and types, which stay at -1 when only read.
  EXPECT_EQ(ids.property_keys, (OrderedNameIdMap{{"x", 1}, {"y", 2}}));
  // Removing a label does not create it: a label without a row cannot be on any node.
  EXPECT_EQ(ids.labels, (OrderedNameIdMap{{"Gone", -1}}));
  EXPECT_EQ(count("label_type"), 0);
}

TEST_F(PlanEnsure, RequiredKeysComeFirstThenReferencedKeysAscending) {
  HybridSegment seg;
  // z, m and q come from three different places in the match. They are inserted in sorted order
  // and get m=1, q=2 and z=3.
  seg.match.key_names = {"z", ""};
  seg.match.extra_key_names = {"m"};
  seg.match.keyed_rels = {{{"T"}, std::nullopt, std::string("q")}};
  auto id_prop = [](std::string key) {
    return IRExprIdT(IRExprIdT::Graph{GraphRef<VarSlot>::Prop{VarKind::Node, 0, std::move(key)}});
  };
  // The referenced keys are nested in a list expression and given as c, b. They follow the
  // required keys in ascending order, as b=4 and c=5.
  seg.unwind_sources = {UnwindSource{IRExprIdT::List{{id_prop("c"), id_prop("b")}}, 0}};
  // This write makes the segment a writing one; without it no key would be inserted.
  seg.writes = {IRSetItemT{SetLabelsItem{"n", {"L"}, false}}};
  auto ids = ensure(seg);
  // Required keys are inserted first, though only referenced keys are reported.
  EXPECT_EQ(ids.property_keys, (OrderedNameIdMap{{"b", 4}, {"c", 5}}));
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Keys, "m"), 1);
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Keys, "q"), 2);
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Keys, "z"), 3);
  EXPECT_EQ(count("key_dict"), 5);
  EXPECT_EQ(ids.labels, (OrderedNameIdMap{{"L", 1}}));
  // T is only matched, so it stays unknown even though the segment writes.
  EXPECT_EQ(ids.relationship_types, (OrderedNameIdMap{{"T", -1}}));
}

// OPTIONAL MATCH (a:OptL)-[:OPT_T*]->(b) WHERE a.ok = b.ok: the part's
// labels, types and keys are read like the MATCH's, never created.
TEST_F(PlanEnsure, OptionalPartsAreReadParts) {
  exec_ok(conn_, "INSERT INTO key_dict(name) VALUES ('ok');");
  auto id_prop = [](VarSlot slot, std::string key) {
    return IROperandIdT(IROperandIdT::Prop{VarKind::Node, slot, std::move(key)});
  };
  OptionalPart part;
  part.shape.nodes = {NodeSlot{{"OptL"}, std::nullopt, 0}, NodeSlot{{}, std::nullopt, 1}};
  part.shape.varlens = {VarLenSlot{1, std::nullopt, {"OPT_T"}, std::nullopt, std::nullopt, 0, 0, 1}};
  part.where = IRFilterIdT::Pred{IRPredicateIdT{id_prop(0, "ok"), PropOp::Eq, id_prop(1, "ok")}};
  HybridSegment seg;
  seg.optional_parts.push_back(std::move(part));
  // The unrelated label write turns this into a writing segment. OptL and OPT_T staying at -1
  // therefore shows that the optional part counts as read, not that nothing was being inserted.
  seg.writes = {IRSetItemT{SetLabelsItem{"n", {"L"}, false}}};
  auto ids = ensure(seg);
  EXPECT_EQ(ids.labels, (OrderedNameIdMap{{"L", 1}, {"OptL", -1}}));
  EXPECT_EQ(ids.relationship_types, (OrderedNameIdMap{{"OPT_T", -1}}));
  EXPECT_EQ(ids.property_keys, (OrderedNameIdMap{{"ok", 1}}));
  EXPECT_EQ(count("edge_type"), 0);
}

TEST_F(PlanEnsure, WalksWritesPredicatesAndPatterns) {
  // Starting state: labels A=1 and B=2, groups 2 = {A} and 3 = {A, B}, key t=1, and two registered
  // indexes of different kinds on that key.
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('A'), ('B');"
                 "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"A\"]'), ('1,2', '[\"A\",\"B\"]');"
                 "INSERT INTO label_group_member VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);"
                 "INSERT INTO key_dict(name) VALUES ('t');"
                 "INSERT INTO nuxo_index_meta VALUES ('np_txt_full_eq', 1, 'idx_t'), ('ep_num', 1, 'idx_e');");
  // EXISTS { (:SubL {sk: 1})-[:SUB_T]->() WHERE x:WhereL } AND NOT n:B
  IRExistsPatternT pattern{
      {IRPatternElemT::Node{std::nullopt, std::nullopt, {"SubL"}, {{"sk", IntV{1}}}}, pattern_edge("SUB_T")},
      compare(IROperandT::Expr{IRExprT::Graph{GraphRefT::HasLabel{"x", "WhereL"}}}, IROperandT::Const{BoolV{true}})};
  IRFilterT label_cmp = compare(IROperandT::Label{"n", "B"}, IROperandT::Const{BoolV{true}});

  HybridSegment seg;
  // B is named nowhere but under this NOT, and SubL, sk, SUB_T and WhereL nowhere but in the
  // EXISTS pattern, so the walk must go down through every level to report them.
  seg.match.where = IRFilterT::And{{IRFilterT::ExistsPattern{pattern}, IRFilterT::Not{label_cmp}}};
  // The node mixes a known label with a new one and a literal property with a computed one. The
  // computed value reads a further key, src.
  CreatedNode created{{"New", "A"},
                      {{"lit", IntV{1}}},
                      {{"comp", IRExprIdT::Graph{GraphRef<VarSlot>::Prop{VarKind::Node, 0, "src"}}}},
                      "c",
                      CreateNodeRef{CreateNodeRef::Named{"c"}}};
  CreatedRel rel{"REL", {{"rk", IntV{2}}}, {}, "r", CreateNodeRef{CreateNodeRef::Named{"c"}},
                 CreateNodeRef{CreateNodeRef::Named{"c"}}};
  // The type, the node spec, the "own" entry and the two lists of set items each carry a name that
  // occurs nowhere else in the segment, so skipping one of them would show in the result.
  IRMergeItemT merge{"MERGED", {IRNodeSpecT{"m", {"MergeL"}, {}, {}}}, {{"own"}}, {},
                     {IRSetItemT{SetPropertyItem{VarKind::Node, "m", "oc", IRExprIdT::Const{NullV{}}}}},
                     {IRSetItemT{SetLabelsItem{"m", {"OnMatchL"}, false}}}};
  seg.writes = {CreateWrite{{created}, {rel}, {}}, merge};
  seg.projection = StagedProjection{};
  seg.projection->items = {ReturnItem::NodeProperty{0, "t", "t"}};
  seg.projection->where_filter =
      ProjectionFilter::Scalar{IRExprT::PatternCount{IRExistsPatternT{{pattern_edge("PAT_T")}, std::nullopt}}};

  auto ids = ensure(seg);
  // Written labels without a row get 3, 4 and 5 after the existing A and B. SubL and WhereL are
  // only tested for and stay at -1.
  EXPECT_EQ(ids.labels, (OrderedNameIdMap{{"A", 1}, {"B", 2}, {"MergeL", 4}, {"New", 3}, {"OnMatchL", 5},
                                          {"SubL", -1}, {"WhereL", -1}}));
  // REL gets 1 and MERGED 2, so the ids follow the order of the writes and not the alphabet. PAT_T
  // is only counted by the projection filter and is not created.
  EXPECT_EQ(ids.relationship_types, (OrderedNameIdMap{{"MERGED", 2}, {"PAT_T", -1}, {"REL", 1}, {"SUB_T", -1}}));
  for (const char* key : {"comp", "lit", "oc", "own", "rk", "sk", "src"}) {
    EXPECT_GT(ids.property_keys.at(key), 0) << key;
  }
  EXPECT_EQ(ids.property_keys.at("t"), 1);
  // The seven keys checked in the loop and t, which keeps its old id.
  EXPECT_EQ(ids.property_keys.size(), 8u);
  // A is in groups 2 and 3 and B in 3 alone. The three new labels have ids but belong to no group
  // yet.
  EXPECT_EQ(ids.label_groups, (std::map<std::int64_t, std::vector<std::int64_t>>{
                                  {1, {2, 3}}, {2, {3}}, {3, {}}, {4, {}}, {5, {}}}));
  // The ep_num index is registered for the same key but is not a text equality index, so it is
  // left out.
  EXPECT_EQ(ids.text_equality_indexes, (std::map<std::int64_t, std::string>{{1, "idx_t"}}));
}

TEST_F(PlanEnsure, IndexRegistryFailureIsAnInternalError) {
  exec_ok(conn_, "DROP TABLE nuxo_index_meta;");
  // Even an empty segment reads the index registry, so a missing table fails the call. The storage
  // message is kept inside a query error.
  auto r = ensure_plan_dictionary_ids(conn_, catalog_, HybridSegment{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "Internal error: failed to load nuxo_index_meta: no such table: nuxo_index_meta");
}

TEST_F(DictEnsure, BulkWriteIdsFollowTheLabelOrder) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('B');");
  std::vector<std::pair<std::string, int>> first = {{"k1", 0}, {"k2", 0}};
  std::vector<std::pair<std::string, int>> second = {{"k2", 0}, {"k3", 0}};
  std::vector<std::string_view> labels = {"A", "B", "A"};
  auto k1 = assignment_keys(first);
  auto k2 = assignment_keys(second);
  auto r = ensure_bulk_write_ids(conn_, catalog_, labels, k1, k2);
  ASSERT_TRUE(r.ok());
  // The ids match the given labels position by position, repeats included. B existed as 1 and A is
  // new as 2, so A, B, A becomes 2, 1, 2.
  EXPECT_EQ(r->label_ids, (std::vector<std::int64_t>{2, 1, 2}));
  EXPECT_EQ(r->first_keys, (NameIdMap{{"k1", 1}, {"k2", 2}}));
  // k2 is in both key lists and gets the same id 2 in each; only k3 is added after it.
  EXPECT_EQ(r->second_keys, (NameIdMap{{"k2", 2}, {"k3", 3}}));

  auto keys = ensure_property_key_ids(conn_, catalog_, second);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys->size(), 2u);
}

TEST_F(DictEnsure, WriteDictionaryIds) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('P');"
                 "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]');"
                 "INSERT INTO label_group_member VALUES (2, 1, 0);");
  auto r = ensure_write_dictionary_ids(conn_, catalog_, {"P", "name", WriteRequestKind::TextEquality});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->label_id, 1);
  // P is already in a group, so the request also returns the groups whose nodes can carry the
  // label.
  EXPECT_EQ(r->label_groups, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(r->key_id, 1);
  EXPECT_EQ(r->request.key, "name");
  EXPECT_EQ(r->text_eq_index, std::nullopt);

  exec_ok(conn_, "INSERT INTO nuxo_index_meta VALUES ('np_txt_full_eq', 1, 'idx_name');");
  // The index was registered after the first call and is seen now, so the registry is read again
  // for each request. Q is new and gets id 2 but no groups.
  r = ensure_write_dictionary_ids(conn_, catalog_, {"Q", "name", WriteRequestKind::TextEquality});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->label_id, 2);
  EXPECT_TRUE(r->label_groups.empty());
  EXPECT_EQ(r->text_eq_index, "idx_name");
  // The index still exists, but a plain request does not ask for it, so none is returned.
  r = ensure_write_dictionary_ids(conn_, catalog_, {"Q", "name", WriteRequestKind::Plain});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text_eq_index, std::nullopt);
}

TEST_F(DictEnsure, EndpointFilterOutcomes) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('P'), ('Lonely');"
                 "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"P\"]');"
                 "INSERT INTO label_group_member VALUES (2, 1, 0);"
                 "INSERT INTO key_dict(name) VALUES ('id');");
  using Endpoint = EndpointSpec<std::string>;
  // A failed call fails the EXPECT and then passes for a no-match result, so the test can go on.
  auto resolve = [&](const Endpoint& endpoint) {
    auto r = resolve_endpoint_filter_ids(conn_, catalog_, endpoint);
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : EndpointIds<std::string>{EndpointNoMatch{}};
  };
  // Without a match key there is nothing to resolve, even though the label is known. The outcome
  // carries the endpoint's name.
  Endpoint no_key{"s", "P", std::nullopt, {}};
  EXPECT_EQ(std::get<EndpointNotApplicable>(resolve(no_key)).name, "s");

  struct NoMatchCase {
    std::optional<std::string> label;
    std::string key;
  };
  // The three ways to match nothing: a label without a row, a label that is in no group, and a
  // known label with an unknown match key.
  for (const NoMatchCase& c : std::vector<NoMatchCase>{{"Nope", "id"}, {"Lonely", "id"}, {"P", "unknown"}}) {
    Endpoint endpoint{"s", c.label, c.key, {{"f", "v"}}};
    EXPECT_TRUE(std::holds_alternative<EndpointNoMatch>(resolve(endpoint))) << c.key;
  }
  // Each endpoint above carried a filter on "f". Its key has no row, so the no-match result is
  // settled before filter keys are inserted.
  EXPECT_EQ(count("key_dict"), 1);  // nothing inserted on the no-match paths

  Endpoint endpoint{"s", "P", "id", {{"f1", "v1"}, {"id", "v2"}}};
  auto resolved = std::get<EndpointResolved<std::string>>(resolve(endpoint));
  EXPECT_EQ(resolved.label_groups, (std::vector<std::int64_t>{2}));
  EXPECT_FALSE(resolved.any_label);
  EXPECT_EQ(resolved.match_key_id, 1);
  // f1 is inserted as 2 and id keeps 1. The filters stay in the given order, each value next to
  // its key id.
  EXPECT_EQ(resolved.filters, (std::vector<std::pair<std::int64_t, std::string>>{{2, "v1"}, {1, "v2"}}));

  Endpoint any{"s", std::nullopt, "id", {}};
  auto any_label = std::get<EndpointResolved<std::string>>(resolve(any));
  // Without a label the group list is empty as well, so any_label is what tells "every label" from
  // "no groups".
  EXPECT_TRUE(any_label.any_label);
  EXPECT_TRUE(any_label.label_groups.empty());
}

}  // namespace
}  // namespace nuxo::core
