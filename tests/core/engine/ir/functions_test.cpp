/*
 * Exercises the function registry: finding scalar and aggregate functions by the name written in a
 * query, checking the arguments of a call, and deriving a default alias for an aggregate. A lookup
 * gives a pointer to an entry, or null when nothing matches, and that entry is what the check and
 * alias functions work on. The checks return an optional message, and an empty optional means the
 * call is accepted. The last test sorts variable names into nodes and relationships through a
 * projection scope.
 */
#include "core/engine/ir/functions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// gtest constructs the fixture anew for each test, so each one works on its own registry. The two
// name helpers turn a failed lookup into the text "none", which lets a hit and a miss be compared
// in the same way.
class FunctionRegistryTest : public ::testing::Test {
 protected:
  FunctionRegistry registry_ = build_function_registry();

  std::string scalar_name(std::string_view written) const {
    const ScalarFunction* fn = lookup_scalar_function(registry_, written);
    // The spelling comes from the entry and not from the argument, so "TOINTEGER" gives back
    // "toInteger".
    return fn ? std::string(fn->name) : "none";
  }
  std::string aggregate_name(std::string_view written) const {
    const AggregateFunction* fn = lookup_aggregate_function(registry_, written);
    return fn ? std::string(fn->name) : "none";
  }
};

TEST_F(FunctionRegistryTest, HoldsEveryEntryUnderItsCanonicalName) {
  // Counts and name lists work together: an additional entry breaks the count, and a missing or
  // renamed one breaks its lookup below. A change to the registry has to be mirrored in both
  // places.
  EXPECT_EQ(registry_.scalar_count(), 25u);
  EXPECT_EQ(registry_.aggregate_count(), 8u);
  for (const char* name : {"id", "type", "length", "nodes", "relationships", "coalesce", "ceil", "round", "toInteger",
                           "toFloat", "toBoolean", "toString", "lower", "trim", "substring", "rand", "sqrt",
                           "vector.similarity.cosine", "head", "last", "tail", "reverse", "labels", "properties",
                           "keys"}) {
    EXPECT_EQ(scalar_name(name), name);
    // A name belongs to one kind of function, so a scalar name must miss among the aggregates, and
    // the other way round in the next loop.
    EXPECT_EQ(aggregate_name(name), "none") << name;
  }
  for (const char* name : {"count", "sum", "avg", "min", "max", "collect", "percentileDisc", "percentileCont"}) {
    EXPECT_EQ(aggregate_name(name), name);
    EXPECT_EQ(scalar_name(name), "none") << name;
  }
}

TEST_F(FunctionRegistryTest, LookupFoldsOnlyAsciiCapitals) {
  struct Case {
    const char* written;
    const char* scalar;
    const char* aggregate;
  };
  // Expected names are canonical, whatever the case of the written one. The literal for U+00C4 is
  // split before BS because B is a hex digit and would otherwise be read as part of the escape.
  const Case cases[] = {
      {"toInteger", "toInteger", "none"},
      {"TOINTEGER", "toInteger", "none"},
      {"tOiNtEgEr", "toInteger", "none"},
      {"tointeger", "toInteger", "none"},
      {"PERCENTILEdisc", "none", "percentileDisc"},
      {"Vector.Similarity.COSINE", "vector.similarity.cosine", "none"},
      {"COUNT", "none", "count"},
      {"TR\xC4\xB0M", "none", "none"},      // U+0130 is not an ASCII capital
      {"\xC3\x84" "BS", "none", "none"},    // nor is U+00C4
      {"toUpper", "none", "none"},
      {"", "none", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scalar_name(c.written), c.scalar) << c.written;
    EXPECT_EQ(aggregate_name(c.written), c.aggregate) << c.written;
  }
  // DISC becomes disc, while the two UTF-8 bytes of U+00C4 come out as they went in.
  EXPECT_EQ(fold_registry_key("PercentileDISC.\xC3\x84"), "percentiledisc.\xC3\x84");
}

TEST_F(FunctionRegistryTest, ScalarArgumentCounts) {
  struct Case {
    const char* name;
    std::size_t count;
    const char* message;  // null: accepted
  };
  // Some names are written in another case to show that the message quotes the canonical one: ID
  // with two arguments complains about id(). For substring both ends of the range are tried, with
  // 1 and 4 refused and 2 and 3 accepted.
  const Case cases[] = {
      {"id", 1, nullptr},
      {"ID", 2, "id() expects exactly 1 argument"},
      {"type", 0, "type() expects exactly 1 argument"},
      {"length", 2, "length() expects exactly 1 argument"},
      {"nodes", 0, "nodes() expects exactly 1 argument"},
      {"relationships", 3, "relationships() expects exactly 1 argument"},
      {"coalesce", 0, "coalesce() expects at least 1 argument"},
      {"coalesce", 5, nullptr},
      {"substring", 1, "substring() expects 2 or 3 arguments"},
      {"substring", 2, nullptr},
      {"substring", 3, nullptr},
      {"substring", 4, "substring() expects 2 or 3 arguments"},
      {"sqrt", 2, "sqrt() expects exactly 1 argument"},
      {"VECTOR.similarity.cosine", 1, "vector.similarity.cosine() expects exactly 2 arguments"},
      {"vector.similarity.cosine", 2, nullptr},
      {"head", 0, "head() expects exactly 1 argument"},
      {"last", 2, "last() expects exactly 1 argument"},
      {"tail", 2, "tail() expects exactly 1 argument"},
      {"reverse", 0, "reverse() expects exactly 1 argument"},
      {"labels", 2, "labels() expects exactly 1 argument"},
      {"properties", 0, "properties() expects exactly 1 argument"},
      {"keys", 2, "keys() expects exactly 1 argument"},
      // Checked by the generic lowering, not by the registry.
      {"round", 7, nullptr},
      {"toInteger", 0, nullptr},
      {"rand", 3, nullptr},
  };
  for (const Case& c : cases) {
    const ScalarFunction* fn = lookup_scalar_function(registry_, c.name);
    // The entry is dereferenced on the next line, so a failed lookup has to end the test here.
    ASSERT_NE(fn, nullptr) << c.name;
    std::optional<std::string> message = check_scalar_arg_count(*fn, c.count);
    if (c.message) {
      // Comparing whole optionals makes an absent message an ordinary mismatch, without reading
      // from an empty optional.
      EXPECT_EQ(message, std::optional<std::string>(c.message)) << c.name << " " << c.count;
    } else {
      EXPECT_EQ(message, std::nullopt) << c.name << " " << c.count;
    }
  }
}

TEST_F(FunctionRegistryTest, AggregateCallChecks) {
  struct Case {
    const char* name;
    std::size_t count;
    bool distinct;
    const char* message;  // null: accepted
  };
  // PERCENTILEDISC with one argument and DISTINCT breaks both rules at once, which is what makes
  // the order of the checks visible. For max, DISTINCT is no obstacle: without an argument it gets
  // the message about the count.
  const Case cases[] = {
      {"count", 0, false, "count() expects 1 argument"},
      {"count", 1, true, nullptr},
      {"count", 2, false, "count() expects 1 argument"},
      {"sum", 0, false, "sum() expects 1 argument"},
      {"avg", 2, false, "avg() expects 1 argument"},
      {"MIN", 2, false, "min() expects 1 argument"},
      {"max", 0, true, "max() expects 1 argument"},
      {"collect", 1, true, nullptr},
      {"collect", 3, false, "collect() expects 1 argument"},
      {"percentileDisc", 1, false, "percentileDisc() expects 2 arguments"},
      {"percentilecont", 2, false, nullptr},
      // DISTINCT is refused before the count.
      {"percentileCont", 2, true, "percentileCont(DISTINCT ...) is not supported"},
      {"PERCENTILEDISC", 1, true, "percentileDisc(DISTINCT ...) is not supported"},
  };
  for (const Case& c : cases) {
    const AggregateFunction* fn = lookup_aggregate_function(registry_, c.name);
    ASSERT_NE(fn, nullptr) << c.name;
    std::optional<std::string> message = check_aggregate_call(*fn, c.count, c.distinct);
    if (c.message) {
      EXPECT_EQ(message, std::optional<std::string>(c.message)) << c.name;
    } else {
      EXPECT_EQ(message, std::nullopt) << c.name;
    }
  }
}

TEST_F(FunctionRegistryTest, AggregateDefaultAliases) {
  // The lookup result is dereferenced unchecked, so a name passed here must exist in the registry.
  auto alias = [&](std::string_view name, std::string_view arg_text) {
    return aggregate_default_alias(*lookup_aggregate_function(registry_, name), arg_text);
  };
  // count leaves its argument out of the alias. The other aggregates tried here join canonical
  // name and argument text with an underscore, and the text is taken as it stands, parentheses
  // included.
  EXPECT_EQ(alias("count", "age"), "count");
  EXPECT_EQ(alias("sum", "age"), "sum_age");
  EXPECT_EQ(alias("avg", "expr"), "avg_expr");
  EXPECT_EQ(alias("collect", "nodes(p)"), "collect_nodes(p)");
  EXPECT_EQ(alias("PERCENTILECONT", "x"), "percentileCont_x");
}

TEST(ClassifyEntityVar, NodesBeforeRelationships) {
  // The name "both" is in the node map and in the relationship map, so its result shows which one
  // wins.
  const NameMap nodes{{"n", 0}, {"both", 1}};
  const NameMap rels{{"r", 0}, {"both", 1}};
  const NameMap paths{{"p", 0}};
  const ProjectionScope scope{nodes, rels, paths};
  EXPECT_EQ(*classify_entity_var(scope, "n"), VarKind::Node);
  EXPECT_EQ(*classify_entity_var(scope, "both"), VarKind::Node);
  EXPECT_EQ(*classify_entity_var(scope, "r"), VarKind::Edge);
  // p is present in the scope as a path and still ends as an unknown variable, since a path is
  // neither a node nor a relationship.
  auto path = classify_entity_var(scope, "p");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "unknown variable p");
}

}  // namespace
}  // namespace nuxo::core
