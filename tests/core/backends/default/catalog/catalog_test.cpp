/*
 * Checks the in-memory copy of the name dictionaries and label groups against a real SQLite
 * database. A lookup answers from memory when it can; a miss runs a refresh, which on success
 * raises a high-water mark to the last id loaded. SqlTrace counts the statements, which tells a
 * cached answer from a queried one. The later tests pair SQL transactions and savepoints with
 * catalog snapshots, because ids undone in the database can be given to other names and must not
 * survive in memory.
 */
#include "core/backends/default/catalog/catalog.h"

#include <gtest/gtest.h>

#include "core/backends/default/catalog/name_collector.h"
#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::open_storage;
using testing::SqlTrace;

// The catalog reports a failure and an unknown name differently. Here both become nullopt, but a
// failure also fails the EXPECT, so a nullopt in a passing test means the name is unknown.
std::optional<std::int64_t> key_id(Catalog& catalog, const Connection& conn, std::string_view name) {
  auto r = catalog.cached_key_id(conn, name);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::nullopt;
}

TEST(CatalogDict, LoadsOnceThenAnswersFromMemory) {
  Connection conn = open_storage();
  exec_ok(conn, "INSERT INTO key_dict(name) VALUES ('name'), ('age'); INSERT INTO label_type(type) VALUES ('Person');");
  Catalog catalog;
  // The trace starts after the setup inserts, so it counts the catalog's statements alone.
  SqlTrace trace(conn);

  EXPECT_EQ(key_id(catalog, conn, "age"), 2);
  EXPECT_EQ(trace.statements().size(), 1u);
  EXPECT_EQ(catalog.high_water_mark(Dict::Keys), 2);

  trace.clear();
  // "name" was not asked for before, yet it needs no statement: the miss on "age" loaded the whole
  // dictionary.
  EXPECT_EQ(key_id(catalog, conn, "name"), 1);
  EXPECT_EQ(key_id(catalog, conn, "age"), 2);
  EXPECT_TRUE(trace.statements().empty());

  // The dictionaries are separate caches; names are case-sensitive.
  auto person = catalog.cached_label_id(conn, "Person");
  ASSERT_TRUE(person.ok());
  EXPECT_EQ(*person, 1);
  // An unknown name is a successful call with an empty optional, not an error.
  auto lower = catalog.cached_label_id(conn, "person");
  ASSERT_TRUE(lower.ok());
  EXPECT_FALSE(lower->has_value());
  auto as_type = catalog.cached_edge_type_id(conn, "Person");
  ASSERT_TRUE(as_type.ok());
  EXPECT_FALSE(as_type->has_value());
}

TEST(CatalogDict, UnknownNameRefreshesEachCallWithoutMovingTheMark) {
  Connection conn = open_storage();
  exec_ok(conn, "INSERT INTO key_dict(name) VALUES ('a');");
  Catalog catalog;
  ASSERT_EQ(key_id(catalog, conn, "a"), 1);
  SqlTrace trace(conn);
  EXPECT_EQ(key_id(catalog, conn, "missing"), std::nullopt);
  EXPECT_EQ(key_id(catalog, conn, "missing"), std::nullopt);
  // Each miss runs one refresh, so two calls for the same unknown name cost two statements. No row
  // was found, so the mark stays at 1.
  EXPECT_EQ(trace.statements().size(), 2u);
  EXPECT_EQ(catalog.high_water_mark(Dict::Keys), 1);

  // A row added later is picked up by the next miss.
  exec_ok(conn, "INSERT INTO key_dict(name) VALUES ('missing');");
  EXPECT_EQ(key_id(catalog, conn, "missing"), 2);
  EXPECT_EQ(catalog.high_water_mark(Dict::Keys), 2);
}

TEST(CatalogDict, RefreshErrorIsReturnedAndKeepsTheMark) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn.ok());
  Catalog catalog;
  auto r = catalog.dict_cache_refresh(*conn, Dict::Labels);  // no schema: no such table
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage_error_to_text(r.error()), "no such table: label_type");
  EXPECT_EQ(catalog.high_water_mark(Dict::Labels), 0);
  // The failure also reaches callers of the cached lookup and is not passed off as an unknown
  // name.
  EXPECT_FALSE(catalog.cached_key_id(*conn, "x").ok());
}

// A temporary view shadows the table; abs() of the smallest integer fails
// when SQLite reaches that row.
constexpr const char* kOverflow = "abs(-9223372036854775807 - 1)";

TEST(CatalogDict, FailedRefreshKeepsRowsReadSoFarButNotTheMark) {
  Connection conn = open_storage();
  exec_ok(conn, "INSERT INTO key_dict(name) VALUES ('a'), ('b'), ('c');");
  // SQLite looks in the temp schema before main for an unqualified name, so the catalog's query
  // hits the view. The view itself must say main.key_dict, or it would refer to itself.
  exec_ok(conn, std::string("CREATE TEMP VIEW key_dict AS SELECT id, CASE WHEN id = 3 THEN ") + kOverflow +
                    " ELSE name END AS name FROM main.key_dict;");
  Catalog catalog;
  auto r = catalog.dict_cache_refresh(conn, Dict::Keys);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage_error_to_text(r.error()), "integer overflow");
  // Rows 1 and 2 were cached before row 3 failed. The mark still reads 0, so a later refresh
  // cannot skip c.
  EXPECT_EQ(catalog.peek_dict_id(Dict::Keys, "b"), 2);
  EXPECT_EQ(catalog.high_water_mark(Dict::Keys), 0);

  exec_ok(conn, "DROP VIEW temp.key_dict;");
  r = catalog.dict_cache_refresh(conn, Dict::Keys);
  ASSERT_TRUE(r.ok());
  // The count is 3, not 1: the refresh starts again from the old mark and reads a and b a second
  // time.
  EXPECT_EQ(*r, 3u);
  EXPECT_EQ(catalog.peek_dict_id(Dict::Keys, "c"), 3);
  EXPECT_EQ(catalog.high_water_mark(Dict::Keys), 3);
}

TEST(CatalogDict, LookupLeavesOutUnknownNamesAndRefreshesOnlyOnAMiss) {
  Connection conn = open_storage();
  exec_ok(conn, "INSERT INTO edge_type(type) VALUES ('KNOWS'), ('LIKES');");
  Catalog catalog;
  SqlTrace trace(conn);
  std::vector<std::string_view> names = {"KNOWS", "NOPE", "LIKES"};
  auto ids = catalog.lookup_dict_ids(conn, Dict::EdgeTypes, names);
  ASSERT_TRUE(ids.ok());
  // NOPE is absent from the result instead of being mapped to a marker, so callers must check for
  // missing names.
  EXPECT_EQ(*ids, (NameIdMap{{"KNOWS", 1}, {"LIKES", 2}}));
  // One refresh serves the whole list, however many names miss.
  EXPECT_EQ(trace.statements().size(), 1u);

  trace.clear();
  std::vector<std::string_view> cached = {"LIKES", "KNOWS"};
  ids = catalog.lookup_dict_ids(conn, Dict::EdgeTypes, cached);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_TRUE(trace.statements().empty());
}

TEST(CatalogDict, IdsOrUnknownReadsTheCacheOnly) {
  Connection conn = open_storage();
  // B is inserted first and gets id 1, A gets id 2. The expected maps below are ordered by name,
  // not by id.
  exec_ok(conn, "INSERT INTO label_type(type) VALUES ('B'), ('A');");
  Catalog catalog;
  NameCollector names;
  names.record_referenced_name("B");
  names.record_created_name("A");
  names.record_referenced_name("Z");

  SqlTrace trace(conn);
  // Rows exist but were never loaded: unknown.
  EXPECT_EQ(catalog.dict_ids_or_unknown(Dict::Labels, names), (OrderedNameIdMap{{"A", -1}, {"B", -1}, {"Z", -1}}));
  EXPECT_TRUE(trace.statements().empty());

  // This call does load the dictionary, so the same question now finds A and B, while Z, which has
  // no row, stays at -1. Referenced and created names are treated alike.
  ASSERT_TRUE(catalog.lookup_collected_dict_ids(conn, Dict::Labels, names).ok());
  auto ids = catalog.dict_ids_or_unknown(Dict::Labels, names);
  EXPECT_EQ(ids, (OrderedNameIdMap{{"A", 2}, {"B", 1}, {"Z", -1}}));
}

class CatalogGroups : public ::testing::Test {
 protected:
  // Labels A=1, B=2, C=3, D=4 and groups {A}=2, {A,B}=3, {A,B,C}=4.
  void SetUp() override {
    // The added groups start at id 2 because a fresh storage already holds one group; the
    // transaction rollback test below sees its mark of 1.
    exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('A'), ('B'), ('C'), ('D');");
    add_group("1", {1});
    add_group("1,2", {1, 2});
    add_group("1,2,3", {1, 2, 3});
  }

  // labels_json is left as an empty list on purpose of the lookups: they find the labels through
  // the member rows. max(id) picks the group inserted just before, and the ordinal is the label's
  // position in the list.
  void add_group(const std::string& signature, std::vector<int> labels) {
    exec_ok(conn_, "INSERT INTO label_group(signature, labels_json) VALUES ('" + signature + "', '[]');");
    for (std::size_t i = 0; i < labels.size(); ++i) {
      exec_ok(conn_, "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES ((SELECT max(id) FROM "
                     "label_group), " + std::to_string(labels[i]) + ", " + std::to_string(i) + ");");
    }
  }

  // A failure returns -1, which is no group's id, so it cannot pass for an empty result.
  std::vector<std::int64_t> groups_of(std::vector<std::int64_t> labels) {
    auto r = catalog_.lookup_label_group_ids(conn_, labels);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<std::int64_t>{-1};
  }

  Connection conn_ = open_storage();
  Catalog catalog_;
};

TEST_F(CatalogGroups, LookupFindsGroupsHoldingEveryLabel) {
  // Label 1 is in groups 2, 3 and 4 and label 2 in groups 3 and 4; the groups holding both are 3
  // and 4. Order and repeats in the request change nothing.
  EXPECT_EQ(groups_of({1, 2}), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(groups_of({2, 1, 2}), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(groups_of({1}), (std::vector<std::int64_t>{2, 3, 4}));
  // An empty request yields no groups, not all of them, although every group trivially holds no
  // labels.
  EXPECT_EQ(groups_of({}), (std::vector<std::int64_t>{}));
  EXPECT_EQ(groups_of({4}), (std::vector<std::int64_t>{}));     // label in no group
  EXPECT_EQ(groups_of({1, 4}), (std::vector<std::int64_t>{}));  // one label in no group
  EXPECT_EQ(groups_of({3, 99}), (std::vector<std::int64_t>{}));
  EXPECT_EQ(catalog_.label_group_mark(), 4);
}

TEST_F(CatalogGroups, GroupsWithLabelStayAscendingAcrossRefreshes) {
  auto first = catalog_.cached_label_groups_with_label(conn_, 2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (std::vector<std::int64_t>{3, 4}));

  add_group("2", {2});
  add_group("2,4", {2, 4});
  // Groups 5 and 6 were added after the first load, so this call has to refresh before it answers.
  // They are appended behind 3 and 4, which keeps the list ascending.
  auto again = catalog_.cached_label_groups_with_label(conn_, 2);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, (std::vector<std::int64_t>{3, 4, 5, 6}));

  SqlTrace trace(conn_);
  auto refreshed = catalog_.refresh_label_groups(conn_);
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ(*refreshed, 0u);
  EXPECT_EQ(trace.statements().size(), 1u);  // no member queries when nothing is new
}

TEST_F(CatalogGroups, FailedMemberQueryKeepsTheMarkAndReloadsWithoutDuplicates) {
  // The view fails for the members of group 4 alone; those of groups 2 and 3 can still be read.
  exec_ok(conn_, std::string("CREATE TEMP VIEW label_group_member AS SELECT group_id, CASE WHEN group_id = 4 THEN ") +
                     kOverflow + " ELSE type_id END AS type_id, ordinal FROM main.label_group_member;");
  auto r = catalog_.refresh_label_groups(conn_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(catalog_.label_group_mark(), 0);

  exec_ok(conn_, "DROP VIEW temp.label_group_member;");
  // With the mark still at 0, this lookup loads every group again. Anything left over from the
  // failed pass and added twice would show here as a repeated 2 or 3.
  EXPECT_EQ(groups_of({1}), (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(groups_of({1, 2, 3}), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(catalog_.label_group_mark(), 4);
}

// Runs SQL and the matching catalog operation together, as the host
// transaction operations do.
class CatalogSnapshots : public ::testing::Test {
 protected:
  void begin() { exec_ok(conn_, "BEGIN IMMEDIATE;"); catalog_.begin_transaction(); }
  void savepoint(const std::string& name) { exec_ok(conn_, "SAVEPOINT " + name + ";"); catalog_.push_savepoint(); }
  void release(const std::string& name) { exec_ok(conn_, "RELEASE " + name + ";"); catalog_.release_savepoint(); }
  // ROLLBACK TO undoes the work but leaves the savepoint open in SQLite, so RELEASE must follow.
  // The catalog does both in one call: it restores the snapshot and drops it.
  void rollback_to(const std::string& name) {
    exec_ok(conn_, "ROLLBACK TO " + name + "; RELEASE " + name + ";");
    catalog_.rollback_to_savepoint();
  }
  void commit() { exec_ok(conn_, "COMMIT;"); catalog_.commit_transaction(); }
  void rollback() { exec_ok(conn_, "ROLLBACK;"); catalog_.rollback_transaction(); }
  void add_key(const std::string& name) { exec_ok(conn_, "INSERT INTO key_dict(name) VALUES ('" + name + "');"); }
  // id() may query and load rows; cached() only looks at memory. Tests use cached() to see what a
  // rollback left, since id() could reload it.
  std::optional<std::int64_t> id(std::string_view name) { return key_id(catalog_, conn_, name); }
  std::optional<std::int64_t> cached(std::string_view name) { return catalog_.peek_dict_id(Dict::Keys, name); }

  Connection conn_ = open_storage();
  Catalog catalog_;
};

TEST_F(CatalogSnapshots, SavepointRollbackForgetsRowsLoadedInside) {
  add_key("before");
  begin();
  ASSERT_EQ(id("before"), 1);
  savepoint("s1");
  add_key("inside");
  // This load raises the mark to 2, which the rollback must take back to 1 along with the name.
  ASSERT_EQ(id("inside"), 2);
  rollback_to("s1");
  EXPECT_EQ(cached("inside"), std::nullopt);
  EXPECT_EQ(cached("before"), 1);
  EXPECT_EQ(catalog_.high_water_mark(Dict::Keys), 1);

  // The undone id is handed out again; the restored mark lets it load.
  add_key("reused");
  EXPECT_EQ(id("reused"), 2);
  // The lookup refreshes and still finds nothing, since the row itself was undone.
  EXPECT_EQ(id("inside"), std::nullopt);
  commit();
  EXPECT_EQ(id("reused"), 2);
}

TEST_F(CatalogSnapshots, ReleaseKeepsRowsLoadedInside) {
  begin();
  savepoint("s1");
  add_key("inside");
  ASSERT_EQ(id("inside"), 1);
  release("s1");
  EXPECT_EQ(cached("inside"), 1);
  // Release drops the snapshot without restoring it, so the loaded row stays and the depth returns
  // to 0.
  EXPECT_EQ(catalog_.savepoint_depth(), 0u);
  commit();
  EXPECT_FALSE(catalog_.holds_transaction_snapshot());
  EXPECT_EQ(cached("inside"), 1);
}

TEST_F(CatalogSnapshots, NestedSavepointsUnwindNewestFirst) {
  begin();
  add_key("t");
  ASSERT_EQ(id("t"), 1);
  savepoint("outer");
  add_key("o");
  ASSERT_EQ(id("o"), 2);
  savepoint("inner");
  add_key("i");
  ASSERT_EQ(id("i"), 3);
  // Each rollback returns to the state at its own savepoint: after "inner" t and o remain, after
  // "outer" only t.
  rollback_to("inner");
  EXPECT_EQ(cached("i"), std::nullopt);
  EXPECT_EQ(cached("o"), 2);
  rollback_to("outer");
  EXPECT_EQ(cached("o"), std::nullopt);
  EXPECT_EQ(cached("t"), 1);
  commit();
}

TEST_F(CatalogSnapshots, TransactionRollbackRestoresEveryCacheAtBegin) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('A');");
  ASSERT_TRUE(catalog_.cached_label_id(conn_, "A").ok());
  // This loads the group already in the storage and sets the group mark to 1, the value the
  // rollback has to restore.
  ASSERT_TRUE(catalog_.refresh_label_groups(conn_).ok());
  begin();
  add_key("k");
  ASSERT_EQ(id("k"), 1);
  catalog_.begin_transaction();  // a second begin keeps the first snapshot
  exec_ok(conn_, "INSERT INTO edge_type(type) VALUES ('T'); INSERT INTO label_type(type) VALUES ('B');"
                 "INSERT INTO label_group(signature, labels_json) VALUES ('1', '[\"A\"]');"
                 "INSERT INTO label_group_member VALUES (2, 1, 0);");
  // Every cache must load something inside the transaction, or the rollback would have nothing to
  // undo in it.
  ASSERT_TRUE(catalog_.cached_edge_type_id(conn_, "T").ok());
  ASSERT_TRUE(catalog_.cached_label_id(conn_, "B").ok());
  ASSERT_TRUE(catalog_.refresh_label_groups(conn_).ok());
  ASSERT_EQ(catalog_.label_group_mark(), 2);
  rollback();

  // k was loaded between the two begins. Had the second one taken a new snapshot, k would survive
  // here and the key mark would be 1.
  EXPECT_EQ(cached("k"), std::nullopt);
  EXPECT_EQ(catalog_.peek_dict_id(Dict::EdgeTypes, "T"), std::nullopt);
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Labels, "B"), std::nullopt);
  EXPECT_EQ(catalog_.peek_dict_id(Dict::Labels, "A"), 1);
  EXPECT_EQ(catalog_.high_water_mark(Dict::Keys), 0);
  EXPECT_EQ(catalog_.high_water_mark(Dict::EdgeTypes), 0);
  EXPECT_EQ(catalog_.high_water_mark(Dict::Labels), 1);
  EXPECT_EQ(catalog_.label_group_mark(), 1);
  EXPECT_FALSE(catalog_.holds_transaction_snapshot());
  // Group 2 held label 1 but is gone from the database. A member entry left in memory would return
  // it here.
  auto groups = catalog_.cached_label_groups_with_label(conn_, 1);
  ASSERT_TRUE(groups.ok());
  EXPECT_TRUE(groups->empty());
}

TEST_F(CatalogSnapshots, CommitKeepsLoadedRows) {
  begin();
  add_key("k");
  ASSERT_EQ(id("k"), 1);
  commit();
  catalog_.rollback_transaction();  // nothing held: no change
  // Had the commit kept its snapshot, the extra rollback would have restored the state before k
  // was loaded.
  EXPECT_EQ(cached("k"), 1);
}

TEST_F(CatalogSnapshots, SavepointOperationsOutsideATransactionDoNothing) {
  add_key("k");
  // With no transaction snapshot held, nothing is recorded. Otherwise the rollback below would
  // forget k, which is loaded after this call.
  catalog_.push_savepoint();
  EXPECT_EQ(catalog_.savepoint_depth(), 0u);
  ASSERT_EQ(id("k"), 1);
  catalog_.rollback_to_savepoint();
  catalog_.release_savepoint();
  EXPECT_EQ(cached("k"), 1);
}

TEST_F(CatalogSnapshots, EndingTheTransactionDropsSavepointSnapshots) {
  for (bool commit_it : {true, false}) {
    SCOPED_TRACE(commit_it ? "commit" : "rollback");
    // Only the catalog is told here; no SQL transaction is opened. Two savepoints are pushed so
    // that ending the transaction has to clear more than the newest.
    catalog_.begin_transaction();
    catalog_.push_savepoint();
    catalog_.push_savepoint();
    if (commit_it) {
      catalog_.commit_transaction();
    } else {
      catalog_.rollback_transaction();
    }
    EXPECT_EQ(catalog_.savepoint_depth(), 0u);
  }
  // A stale snapshot would otherwise forget the row loaded here.
  add_key("later");
  ASSERT_EQ(id("later"), 1);
  catalog_.rollback_to_savepoint();
  EXPECT_EQ(cached("later"), 1);
}

TEST_F(CatalogSnapshots, DiscardAfterAnUnseenRollbackDropsStaleIds) {
  begin();
  exec_ok(conn_, "SAVEPOINT stmt;");  // a statement's own savepoint: the catalog is not told
  add_key("gone");
  ASSERT_EQ(id("gone"), 1);
  exec_ok(conn_, "ROLLBACK TO stmt; RELEASE stmt;");
  // The SQL rollback freed id 1, but memory still maps "gone" to it and the mark is 1. Without the
  // discard, "gone" would keep answering 1, and "other", which reuses id 1, would not lie above
  // the mark.
  catalog_.discard_caches();
  add_key("other");
  EXPECT_EQ(id("gone"), std::nullopt);
  EXPECT_EQ(id("other"), 1);
  commit();
}

}  // namespace
}  // namespace nuxo::core
