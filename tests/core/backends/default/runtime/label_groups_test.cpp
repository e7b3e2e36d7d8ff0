/*
 * Exercises label_group_ensure, which turns a list of label ids into the id of one shared group.
 * The ids are sorted and made unique first, and the result is stored three ways: as a signature,
 * as a JSON list of names and as numbered member rows. Group 1, the empty set, exists from the
 * start, so the first group a test creates has id 2 and the group counts include the seeded one.
 * The later tests check that a failed call leaves nothing behind and that a call inside a caller's
 * transaction does not end it.
 */
#include "core/backends/default/runtime/label_groups.h"

#include <gtest/gtest.h>

#include "core/backends/default/storage_fixture.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::exec_ok;
using testing::open_storage;
using testing::query_int;
using testing::query_text;

class LabelGroups : public ::testing::Test {
 protected:
  // Ids 1 "Zebra", 2 "Ant", 3 "quote\"back\\slash", 4 "Tab\tName".
  void SetUp() override {
    exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('Zebra'), ('Ant'), ('quote\"back\\slash'), "
                   "('Tab' || char(9) || 'Name');");
  }
  // A failure is recorded with its message and returned as -1, which is no group id, so the test
  // can continue without reading an empty result.
  std::int64_t ensure(std::vector<std::int64_t> ids) {
    auto r = label_group_ensure(conn_, ids);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage_error_to_text(r.error()));
    return r.ok() ? *r : -1;
  }
  // The table name is put into the SQL unquoted, so pass plain table names only.
  std::int64_t count(const std::string& table) { return query_int(conn_, "SELECT count(*) FROM " + table); }

  Connection conn_ = open_storage();
};

TEST_F(LabelGroups, SortedUniqueIds) {
  // The order is numeric and signed, so -1 comes first. Whether the ids belong to real labels is
  // not checked at this stage.
  std::vector<std::int64_t> in = {5, 2, 5, -1, 2};
  EXPECT_EQ(sorted_unique_ids(in), (std::vector<std::int64_t>{-1, 2, 5}));
  EXPECT_TRUE(sorted_unique_ids({}).empty());
}

TEST_F(LabelGroups, OneGroupPerLabelSetWhateverTheOrder) {
  exec_ok(conn_, "INSERT INTO label_type(type) VALUES ('L5');");  // id 5
  // The input becomes 2, 5 before anything is stored, which gives the signature `2,5`, the names
  // in that same order and ordinals that count from 0.
  std::int64_t id = ensure({5, 2, 5});
  EXPECT_EQ(id, 2);
  EXPECT_EQ(query_text(conn_, "SELECT signature FROM label_group WHERE id = 2"), "2,5");
  EXPECT_EQ(query_text(conn_, "SELECT labels_json FROM label_group WHERE id = 2"), R"(["Ant","L5"])");
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(type_id || ':' || ordinal, ' ') FROM "
                              "(SELECT * FROM label_group_member WHERE group_id = 2 ORDER BY ordinal)"),
            "2:0 5:1");
  // Both orders lead to the same signature, so the existing row is returned and neither table
  // grows.
  EXPECT_EQ(ensure({2, 5}), id);
  EXPECT_EQ(ensure({5, 2}), id);
  EXPECT_EQ(count("label_group"), 2);
  EXPECT_EQ(count("label_group_member"), 2);
}

TEST_F(LabelGroups, EmptySetIsTheSeededGroup) {
  // The empty set has its row already, so nothing is inserted and there are no members to write.
  EXPECT_EQ(ensure({}), 1);
  EXPECT_EQ(count("label_group"), 1);
  EXPECT_EQ(count("label_group_member"), 0);
  EXPECT_EQ(query_text(conn_, "SELECT labels_json FROM label_group WHERE id = 1"), "[]");
}

TEST_F(LabelGroups, NamesFollowIdOrderWithJsonEscaping) {
  // Names follow the ids and not the alphabet, so Zebra stands before Ant. The raw string below
  // shows the stored JSON text, where the quote, the backslash and the tab are each escaped.
  EXPECT_EQ(ensure({4, 3, 2, 1}), 2);
  EXPECT_EQ(query_text(conn_, "SELECT signature FROM label_group WHERE id = 2"), "1,2,3,4");
  EXPECT_EQ(query_text(conn_, "SELECT labels_json FROM label_group WHERE id = 2"),
            R"(["Zebra","Ant","quote\"back\\slash","Tab\tName"])");
  EXPECT_EQ(query_int(conn_, "SELECT json_valid(labels_json) FROM label_group WHERE id = 2"), 1);
}

TEST_F(LabelGroups, UnknownLabelFailsAndWritesNothing) {
  // One unknown id fails the whole call, whether it stands after a valid one, alone or before one.
  for (std::vector<std::int64_t> ids : {std::vector<std::int64_t>{1, 99}, {0}, {-3, 2}}) {
    auto r = label_group_ensure(conn_, ids);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage_error_to_text(r.error()), "Query returned no rows");
  }
  EXPECT_EQ(count("label_group"), 1);
  EXPECT_EQ(count("label_group_member"), 0);
  // The counter behind the automatic ids is still at 1, so a failed call uses up no group id.
  EXPECT_EQ(query_int(conn_, "SELECT seq FROM sqlite_sequence WHERE name = 'label_group'"), 1);
}

TEST_F(LabelGroups, FailedMemberInsertLeavesNoGroup) {
  // The group row is written before the members: it must go with them.
  exec_ok(conn_, "CREATE TRIGGER fail_member BEFORE INSERT ON label_group_member "
                 "BEGIN SELECT RAISE(ABORT, 'member refused'); END;");
  // RAISE(ABORT) undoes only the statement that fired the trigger. The group row came from an
  // earlier statement, so only a rollback to the savepoint can remove it.
  auto r = label_group_ensure(conn_, std::vector<std::int64_t>{1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage_error_to_text(r.error()), "member refused");
  EXPECT_EQ(count("label_group"), 1);
  EXPECT_FALSE(conn_.in_transaction());  // the savepoint is gone
}

TEST_F(LabelGroups, SameIdTwiceInsideATransaction) {
  // The second call has to find the row that the first one wrote but has not committed. The
  // caller's transaction must still be open afterwards, so that its rollback takes the new group
  // away.
  exec_ok(conn_, "BEGIN;");
  std::int64_t first = ensure({1, 2});
  EXPECT_EQ(ensure({2, 1, 1}), first);
  EXPECT_TRUE(conn_.in_transaction());
  exec_ok(conn_, "ROLLBACK;");
  EXPECT_EQ(count("label_group"), 1);
}

}  // namespace
}  // namespace nuxo::core
