// Equality lookups, inline property maps, label-group filters and the single
// property read that the native read paths start from.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/native/label_group_filter.h"
#include "core/backends/default/runtime/equality_lookup.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/node_property_read.h"
#include "core/database/database.h"
#include "ql/analyzer/clause.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace ql::analyzer;
using types::SqlValue;

ExprE value(PrimV v) { return ExprE(ValueE{std::move(v)}); }
ExprE var(std::string name) { return ExprE(VarE{std::move(name)}); }
// The capital spelling checks that the function name is matched without regard to case.
ExprE id_of(std::string v) { return ExprE(FunctionE{"ID", {var(std::move(v))}, false}); }
// The key is itself a variable expression holding the bare name, not a string literal.
ExprE prop(std::string v, std::string key) {
  return ExprE(GeneralOpE{PropertyAccess{var(std::move(v)), var(std::move(key))}});
}
ExprE eq(ExprE a, ExprE b) { return ExprE(ComparisonOpE{ComparisonOp::Equals, {std::move(a), std::move(b)}}); }
ExprE in(ExprE a, ExprE b) { return ExprE(BooleanOpE{BooleanOp::In, {std::move(a), std::move(b)}}); }
ExprE list(std::vector<ExprE> items) { return ExprE(ListE{std::move(items)}); }
// A boolean is stored as a blob of one byte, 1 for true and 0 for false, which keeps it apart from
// the integers 1 and 0.
SqlValue blob(std::uint8_t b) { return SqlValue(std::vector<std::uint8_t>{b}); }

EqualityLookup ids(std::string v, std::vector<std::int64_t> ids) {
  return EqualityLookup{std::move(v), EqualityLookup::Ids{std::move(ids)}};
}
// An equality gives a list with one value and IN gives one value per item, so both shapes share
// this form.
EqualityLookup values(std::string v, std::string key, std::vector<SqlValue> values) {
  return EqualityLookup{std::move(v), EqualityLookup::PropertyIn{std::move(key), std::move(values)}};
}

TEST(EqualityLookupTest, WhereShapes) {
  struct Case {
    std::string name;
    ExprE where;
    std::optional<EqualityLookup> expected;
  };
  // The whole WHERE has to be one equality or one IN with constants on the other side, so the AND
  // of two equalities is refused although each would do alone. The sides of an equality may be
  // swapped, and constant arithmetic counts: 2 * 3 becomes id 6. A list may be an expression list
  // or a typed one. One item that is not constant, or is itself a list, refuses the whole lookup,
  // since a shortened list would miss rows. Ids accept integers only.
  const std::vector<Case> cases = {
      {"n.name = 'a'", eq(prop("n", "name"), value(StringV{"a"})), values("n", "name", {SqlValue(std::string("a"))})},
      {"'a' = n.name", eq(value(StringV{"a"}), prop("n", "name")), values("n", "name", {SqlValue(std::string("a"))})},
      {"7 = id(n)", eq(value(IntV{7}), id_of("n")), ids("n", {7})},
      {"id(n) = 2 * 3", eq(id_of("n"), operation(ArithmeticOp::Mul, value(IntV{2}), value(IntV{3}))), ids("n", {6})},
      {"id(n) = 'x'", eq(id_of("n"), value(StringV{"x"})), std::nullopt},
      {"n.flag = true", eq(prop("n", "flag"), value(BoolV{true})), values("n", "flag", {blob(1)})},
      {"n.k IN [1, 'a', true]", in(prop("n", "k"), list({value(IntV{1}), value(StringV{"a"}), value(BoolV{true})})),
       values("n", "k", {SqlValue(std::int64_t{1}), SqlValue(std::string("a")), blob(1)})},
      {"n.k IN [false, true] (typed)", in(prop("n", "k"), value(BoolListV{{false, true}})),
       values("n", "k", {blob(0), blob(1)})},
      {"n.k IN [1.5] (typed)", in(prop("n", "k"), value(FloatListV{{1.5}})), values("n", "k", {SqlValue(1.5)})},
      {"n.k IN [1, m.x]", in(prop("n", "k"), list({value(IntV{1}), prop("m", "x")})), std::nullopt},
      {"n.k IN [[1]]", in(prop("n", "k"), list({value(IntListV{{1}})})), std::nullopt},
      {"id(n) IN [1, 2]", in(id_of("n"), value(IntListV{{1, 2}})), ids("n", {1, 2})},
      {"id(n) IN [1, 'a']", in(id_of("n"), list({value(IntV{1}), value(StringV{"a"})})), std::nullopt},
      {"n.name = m.name", eq(prop("n", "name"), prop("m", "name")), std::nullopt},
      {"n.name <> 'a'", ExprE(ComparisonOpE{ComparisonOp::NotEquals, {prop("n", "name"), value(StringV{"a"})}}),
       std::nullopt},
      {"n.name = 'a' AND n.age = 3",
       ExprE(BooleanOpE{BooleanOp::And, {eq(prop("n", "name"), value(StringV{"a"})), eq(prop("n", "age"), value(IntV{3}))}}),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(equality_lookup_from_where(&c.where), c.expected) << c.name;
  // A null pointer stands for a query without WHERE.
  EXPECT_FALSE(equality_lookup_from_where(nullptr).has_value());
}

TEST(EqualityLookupTest, InlineMapsAndVarlenAnchors) {
  const std::vector<MapEntry> one = {{"name", value(StringV{"a"})}};
  const std::vector<MapEntry> two = {{"name", value(StringV{"a"})}, {"age", value(IntV{3})}};
  const std::vector<MapEntry> none;
  EXPECT_EQ(single_prop_lookup("n", one), values("n", "name", {SqlValue(std::string("a"))}));
  // A lookup carries a single key, so a map with two entries is refused instead of being answered
  // by its first entry alone.
  EXPECT_FALSE(single_prop_lookup("n", two).has_value());
  EXPECT_FALSE(single_prop_lookup("n", std::vector<MapEntry>{{"k", var("x")}}).has_value());

  const ExprE where = eq(id_of("b"), value(IntV{4}));
  // The anchor is the end of the path from which the search can start. WHERE picks `b` here
  // because neither end has an inline map of its own.
  EXPECT_EQ(varlen_anchor(&where, {"a", none}, {"b", none}), ids("b", {4}));
  // The map on `a` now competes with the condition on `b`, and with two candidates no anchor is
  // chosen.
  EXPECT_FALSE(varlen_anchor(&where, {"a", one}, {"b", none}).has_value());
  EXPECT_EQ(varlen_anchor(nullptr, {"a", one}, {"b", none}), values("a", "name", {SqlValue(std::string("a"))}));
  EXPECT_EQ(varlen_anchor(nullptr, {"a", none}, {"b", one}), values("b", "name", {SqlValue(std::string("a"))}));
  // Exactly one end may be restricted: two maps leave the choice open, and no map gives nothing to
  // look up.
  EXPECT_FALSE(varlen_anchor(nullptr, {"a", one}, {"b", one}).has_value());
  EXPECT_FALSE(varlen_anchor(nullptr, {"a", none}, {"b", none}).has_value());

  // Integers and text can serve as lookup keys. A float or a null gives no key at all.
  EXPECT_EQ(value_lookup_key(types::SqlValueRef(std::int64_t{5})), LookupKey(std::int64_t{5}));
  EXPECT_EQ(value_lookup_key(types::SqlValueRef(std::string_view("t"))), LookupKey(std::string("t")));
  EXPECT_FALSE(value_lookup_key(types::SqlValueRef(1.5)).has_value());
  EXPECT_FALSE(value_lookup_key(types::SqlValueRef()).has_value());

  EXPECT_EQ(*fold_inline_property_map(two),
            (StoredProperties{{"name", SqlValue(std::string("a"))}, {"age", SqlValue(std::int64_t{3})}}));
  // Folding is all or nothing: a null literal or a variable in the map leaves no result for the
  // whole map.
  EXPECT_FALSE(fold_inline_property_map(std::vector<MapEntry>{{"k", value(NullV{})}}).has_value());
  EXPECT_FALSE(fold_inline_property_map(std::vector<MapEntry>{{"k", var("x")}}).has_value());
}

// Label A in groups 2 and 4, label B in group 3, label C in no group (group 1
// is the empty label set); node 1 has name 'x'.
class NativeStoreTest : public ::testing::Test {
 protected:
  // Group 1 is seeded already, so the added groups start at 2. Ids are given explicitly because
  // the tests refer to them by number. The signatures here are label names, unlike the id lists
  // that label_group_ensure writes, and serve only as distinct texts.
  void SetUp() override {
    auto opened = open_database(std::nullopt);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    ASSERT_TRUE(db_->connection()
                    .exec("INSERT INTO label_type(id, type) VALUES (1, 'A'), (2, 'B'), (3, 'C');"
                          "INSERT INTO label_group(id, signature, labels_json) VALUES"
                          " (2, 'A', '[\"A\"]'), (3, 'B', '[\"B\"]'), (4, 'A,B', '[\"A\",\"B\"]');"
                          "INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES"
                          " (2, 1, 0), (3, 2, 0), (4, 1, 0), (4, 2, 1);"
                          "INSERT INTO key_dict(id, name) VALUES (1, 'name');"
                          "INSERT INTO node(id, label_group_id) VALUES (1, 2);"
                          "INSERT INTO node_property(node_id, key_id, value) VALUES (1, 1, 'x');")
                    .ok());
  }
  std::unique_ptr<Database> db_;
};

TEST_F(NativeStoreTest, LabelGroupFilters) {
  // The result has three outcomes: an error, a filter, or no filter because nothing can match.
  // Asking without a label gives a filter that accepts any node.
  auto any = resolve_label_group_filter(*db_, std::nullopt);
  ASSERT_TRUE(any.ok() && any->has_value());
  EXPECT_TRUE((*any)->any_label);
  auto a = resolve_label_group_filter(*db_, "A");
  ASSERT_TRUE(a.ok() && a->has_value());
  EXPECT_FALSE((*a)->any_label);
  // Group 4 holds both A and B, so it belongs to the answer for A as well.
  EXPECT_EQ((*a)->label_group_ids, (std::vector<std::int64_t>{2, 4}));
  // A label that exists but is in no group ends the same way as an unknown one: the call succeeds
  // with an empty optional. A caller must not take that for any label, or it would return all
  // nodes where none match.
  auto in_no_group = resolve_label_group_filter(*db_, "C");
  ASSERT_TRUE(in_no_group.ok());
  EXPECT_FALSE(in_no_group->has_value());
  auto unknown = resolve_label_group_filter(*db_, "Nope");
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->has_value());
}

TEST_F(NativeStoreTest, SinglePropertyRead) {
  auto found = single_node_property_read(db_->connection(), 1, 1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, SqlValue(std::string("x")));
  // A node without the property is a successful read with no value. This read sits between two
  // hits, so the last line also shows that an empty answer leaves the statement usable.
  auto missing = single_node_property_read(db_->connection(), 2, 1);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // The kept statement is ready again after an answer.
  EXPECT_EQ(*single_node_property_read(db_->connection(), 1, 1), SqlValue(std::string("x")));
}

}  // namespace
}  // namespace nuxo::core
