/*
 * Covers the values a host passes into a query: which are refused, how a named set of them behaves
 * when it is changed or copied, and how JSON text turns into a value. Values are made by the
 * QueryParamValue factories or by query_param_from_json. validate_query_param walks a finished
 * value for non-finite numbers and rows of the wrong width, and query_params_set refuses a NaN
 * with the same text and also checks the name.
 */
#include "core/query_params.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/query_param_json.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using V = QueryParamValue;

// Checks no row widths, so a test can hand a short row on to the validation.
std::shared_ptr<const RowBatch> batch(std::vector<std::string> columns,
                                      std::vector<std::vector<std::optional<V>>> rows) {
  return std::make_shared<const RowBatch>(RowBatch{std::move(columns), std::move(rows)});
}

// The factories accept NaN and short rows without complaint; it is the validation that finds them,
// at whatever depth the cases put them.
TEST(QueryParamValidation, RejectsNonFiniteAtAnyDepthAndShortRows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    V value;
    const char* error;  // nullptr: valid
  };
  // The last case has two faults, one cell for two columns and a NaN in it, and the expected text
  // shows which is found first. A row of two absent cells has width 2 and is valid for two
  // columns.
  const Case cases[] = {
      {"nan", V::floating(nan), "floating point query parameters must be finite"},
      {"-inf", V::floating(-inf), "floating point query parameters must be finite"},
      {"finite", V::floating(1.5), nullptr},
      {"nan deep in list", V::list({V::integer(1), V::list({V::list({V::floating(nan)})})}),
       "floating point query parameters must be finite"},
      {"inf in map value", V::map({{"a", V::string("x")}, {"b", V::floating(inf)}}),
       "floating point query parameters must be finite"},
      {"short row after valid rows",
       V::row_batch(batch({"a", "b"}, {{V::integer(1), V::integer(2)}, {V::integer(3)}})),
       "query parameter row batch row width does not match column count"},
      {"absent cells count as cells", V::row_batch(batch({"a", "b"}, {{std::nullopt, std::nullopt}})), nullptr},
      {"nan in a row-batch cell", V::row_batch(batch({"a"}, {{V::floating(nan)}})),
       "floating point query parameters must be finite"},
      {"width checked before cells",
       V::row_batch(batch({"a", "b"}, {{V::floating(nan)}})),
       "query parameter row batch row width does not match column count"},
  };
  for (const auto& c : cases) {
    auto r = validate_query_param(c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.what;
    } else {
      // ASSERT, because a successful result has no error to compare on the next line.
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST(QueryParams, FailedSetLeavesTheSetUnchanged) {
  QueryParams params = query_params_new();
  ASSERT_TRUE(query_params_set(params, "x", V::integer(1)).ok());
  struct Case {
    std::string name;
    V value;
    std::string error;
  };
  // The third case uses the name that is already set, so storing before validating would replace
  // the 1 with NaN.
  const Case cases[] = {
      {"", V::integer(2), "query parameter name cannot be empty"},
      {"$x", V::integer(2), "query parameter name should not include the leading `$`"},
      {"x", V::floating(std::nan("")), "floating point query parameters must be finite"},
  };
  for (const auto& c : cases) {
    auto r = query_params_set(params, c.name, c.value);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // A stored bad name would raise the count and a stored bad value would replace the 1, so both
  // are checked.
  ASSERT_EQ(params.entries().size(), 1u);
  EXPECT_EQ(query_param_get(params, "x")->as_integer(), 1);
  // The sign is refused where it leads the name; "x$" is a name of its own. Setting x again
  // replaces its value.
  EXPECT_TRUE(query_params_set(params, "x$", V::integer(3)).ok());
  EXPECT_TRUE(query_params_set(params, "x", V::integer(4)).ok());
  EXPECT_EQ(query_param_get(params, "x")->as_integer(), 4);
}

TEST(QueryParams, CopyOnWriteKeepsAnEarlierHolderUnchanged) {
  QueryParams host;
  ASSERT_TRUE(query_params_set(host, "x", V::integer(1)).ok());
  QueryParams run = host;  // a run shares the set it started with
  // Both writes come after the copy, one replacing a value and one adding a name. If they changed
  // shared storage in place, run would read 2 for x and would find y.
  ASSERT_TRUE(query_params_set(host, "x", V::integer(2)).ok());
  ASSERT_TRUE(query_params_set(host, "y", V::null()).ok());
  EXPECT_EQ(query_param_get(run, "x")->as_integer(), 1);
  // nullptr means that the name is not set. In host, y is set and holds a null value, which is a
  // different state.
  EXPECT_EQ(query_param_get(run, "y"), nullptr);
  EXPECT_EQ(query_param_get(host, "x")->as_integer(), 2);
}

TEST(QueryParamValue, MapKeysSortedAndUnique) {
  // The later of two equal keys wins: b=1, a=2, b=3 becomes a=2, b=3.
  V m = V::map({{"b", V::integer(1)}, {"a", V::integer(2)}, {"b", V::integer(3)}});
  const auto& entries = m.as_map();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "a");
  EXPECT_EQ(entries[1].first, "b");
  EXPECT_EQ(entries[1].second.as_integer(), 3);
}

TEST(QueryParamFromJson, ConvertsScalarsAndContainers) {
  // This is -2^63. Its digits without the sign do not fit a signed 64-bit integer, so the sign has
  // to take part in the conversion.
  auto big_negative = query_param_from_json("-9223372036854775808");
  ASSERT_TRUE(big_negative.ok());
  EXPECT_EQ(big_negative->kind(), V::Kind::Integer);
  EXPECT_EQ(big_negative->as_integer(), std::numeric_limits<std::int64_t>::min());

  // Blanks around the number are accepted, and 2^63 - 1 is the largest integer that fits.
  auto max = query_param_from_json(" 9223372036854775807 ");
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->as_integer(), std::numeric_limits<std::int64_t>::max());

  // A whole number written with a fraction stays a float.
  auto one = query_param_from_json("1.0");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->kind(), V::Kind::Float);

  auto doc = query_param_from_json(R"({"z": [1, "s", null, true], "a": {"k": 2.5}})");
  ASSERT_TRUE(doc.ok());
  // The text has z first, but a JSON object becomes a map sorted by key, so entries[0] is a.
  const auto& entries = doc->as_map();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "a");
  EXPECT_EQ(entries[0].second.as_map()[0].second.as_float(), 2.5);
  const auto& list = entries[1].second.as_list();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].kind(), V::Kind::Integer);
  EXPECT_EQ(list[1].as_string(), "s");
  EXPECT_EQ(list[2].kind(), V::Kind::Null);
  EXPECT_TRUE(list[3].as_bool());
}

// A non-empty list whose items are all of one scalar kind is held typed; any
// other list keeps one value per item, in order, and a list inside it is
// judged on its own.
TEST(QueryParamFromJson, HomogeneousListsAreHeldTyped) {
  namespace qa = ql::analyzer;
  // The returned pointer leads into keep, which is static so that it outlives the call. The next
  // call replaces keep, so a result has to be checked before typed is called again. nullptr means
  // that the text was refused or that the list is not held typed.
  const auto typed = [](std::string_view json) -> const V::TypedList* {
    static std::optional<V> keep;
    auto r = query_param_from_json(json);
    if (!r.ok()) return nullptr;
    keep = std::move(*r);
    return keep->typed_items();
  };
  const auto* ints = typed("[1, -2, 9223372036854775807]");
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(std::get<qa::IntListV>(*ints).values.get(), (std::vector<std::int64_t>{1, -2, 9223372036854775807}));
  const auto* floats = typed("[1.0, -0.0, 2.5e3]");
  ASSERT_NE(floats, nullptr);
  EXPECT_EQ(std::get<qa::FloatListV>(*floats).values.get(), (std::vector<double>{1.0, -0.0, 2500.0}));
  // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
  EXPECT_TRUE(std::signbit(std::get<qa::FloatListV>(*floats).values[1]));
  const auto* texts = typed(R"(["a", "", "é"])");
  ASSERT_NE(texts, nullptr);
  // \xc3\xa9 is é in UTF-8: the bytes pass through unchanged.
  EXPECT_EQ(std::get<qa::StringListV>(*texts).values.get(), (std::vector<std::string>{"a", "", "\xc3\xa9"}));
  const auto* bools = typed("[true, false]");
  ASSERT_NE(bools, nullptr);
  EXPECT_EQ(std::get<qa::BoolListV>(*bools).values.get(), (std::vector<bool>{true, false}));

  struct Case {
    std::string_view json;
    std::vector<V::Kind> kinds;  // of the general list's items, in order
  };
  // A list can turn out mixed after a run of one kind. In [1, 2, "a", 3] the two integers already
  // read must come first in the general list, and the 3 after the string stays an integer. An
  // empty list has no kind to be typed by, and a null beside integers makes the list general at
  // either end.
  const Case general[] = {
      {"[]", {}},
      {"[1, 2.5]", {V::Kind::Integer, V::Kind::Float}},
      {"[1, 2, \"a\", 3]", {V::Kind::Integer, V::Kind::Integer, V::Kind::String, V::Kind::Integer}},
      {"[null, 1]", {V::Kind::Null, V::Kind::Integer}},
      {"[1, null]", {V::Kind::Integer, V::Kind::Null}},
      {"[true, [1], {}]", {V::Kind::Bool, V::Kind::List, V::Kind::Map}},
  };
  for (const Case& c : general) {
    auto r = query_param_from_json(c.json);
    ASSERT_TRUE(r.ok()) << c.json;
    ASSERT_EQ(r->kind(), V::Kind::List) << c.json;
    ASSERT_EQ(r->typed_items(), nullptr) << c.json;
    std::vector<V::Kind> kinds;
    for (const V& item : r->as_list()) kinds.push_back(item.kind());
    EXPECT_EQ(kinds, c.kinds) << c.json;
  }
  // The kinds compared above would not show a lost or swapped number, so here a value read before
  // the string is checked as well.
  auto spilled = query_param_from_json(R"([7, 8, "x"])");
  ASSERT_TRUE(spilled.ok());
  EXPECT_EQ(spilled->as_list()[1].as_integer(), 8);
  auto nested = query_param_from_json(R"({"k": [[1, 2], ["a"]]})");
  ASSERT_TRUE(nested.ok());
  const V& outer = nested->as_map()[0].second;
  // The items of the outer list are lists, so it is general, while the inner lists are held typed
  // as integers and as strings.
  ASSERT_EQ(outer.typed_items(), nullptr);
  ASSERT_NE(outer.as_list()[0].typed_items(), nullptr);
  EXPECT_TRUE(std::holds_alternative<qa::StringListV>(*outer.as_list()[1].typed_items()));

  // A typed list is validated as its items would be.
  EXPECT_FALSE(validate_query_param(V::typed_list(qa::FloatListV{{1.0, std::nan("")}})).ok());
  EXPECT_TRUE(validate_query_param(V::typed_list(qa::FloatListV{{1.0, -0.0}})).ok());
}

// Numbers are classified by their lexeme: one without fraction or exponent is
// an integer however long, the others are floats. Out-of-range numbers fail
// with the conversion's own texts, never the parser's.
TEST(QueryParamFromJson, NumbersAreClassifiedByTheirLexeme) {
  // Too long for either type: the largest double has 309 digits before the point. The bare digits
  // must fail as an integer, and with ".0" added as a float.
  const std::string digits400(400, '9');
  const std::string int_error = "JSON integer does not fit Cypher INTEGER";
  const std::string float_error = "JSON floating point value must be finite";
  const auto i64 = [](std::int64_t v) { return std::optional<V>(V::integer(v)); };
  const auto f64 = [](double v) { return std::optional<V>(V::floating(v)); };
  struct Case {
    std::string json;
    std::optional<V> value;  // nullopt: fails with `error`
    std::string error;
  };
  // The integer edges are tried on both sides: 9223372036854775807 fits and one more does not.
  // 18446744073709551616 is 2^64, too large even for an unsigned 64-bit integer. "-0" has no
  // fraction, so it is the integer 0, while "-0.0" is a float that keeps its sign. A number too
  // small for a double is no error: 1e-400 becomes 0.0, whereas 1.8e308 lies above the largest
  // double and fails.
  const Case cases[] = {
      {"0", i64(0), ""},
      {"-0", i64(0), ""},
      {"9223372036854775807", i64(std::numeric_limits<std::int64_t>::max()), ""},
      {"-9223372036854775808", i64(std::numeric_limits<std::int64_t>::min()), ""},
      {"9223372036854775808", std::nullopt, int_error},
      {"-9223372036854775809", std::nullopt, int_error},
      {"18446744073709551616", std::nullopt, int_error},
      {digits400, std::nullopt, int_error},
      {"-" + digits400, std::nullopt, int_error},
      {"[1, " + digits400 + "]", std::nullopt, int_error},
      {"1.5", f64(1.5), ""},
      {"1E2", f64(100.0), ""},
      {"-0.0", f64(-0.0), ""},
      {"1e-400", f64(0.0), ""},
      {"1.7976931348623157e308", f64(std::numeric_limits<double>::max()), ""},
      {"1e400", std::nullopt, float_error},
      {"-1e400", std::nullopt, float_error},
      {"1.8e308", std::nullopt, float_error},
      {digits400 + ".0", std::nullopt, float_error},
      {R"({"a": [-1E400]})", std::nullopt, float_error},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters because some inputs are over 400 long.
    SCOPED_TRACE(c.json.substr(0, 40));
    auto r = query_param_from_json(c.json);
    if (!c.value) {
      // "(accepted)" takes the place of the error when the text was converted, so error() is not
      // read on a success and the mismatch says what happened.
      EXPECT_EQ(r.ok() ? "(accepted)" : r.error(), c.error);
      continue;
    }
    if (!r.ok()) {
      // Reports and goes on, where an ASSERT would end the test and leave the remaining cases
      // untried.
      ADD_FAILURE() << r.error();
      continue;
    }
    EXPECT_EQ(r->kind(), c.value->kind());
    // The wrong kind has been reported above; reading the number through the accessor of another
    // kind would add nothing.
    if (r->kind() != c.value->kind()) continue;
    if (r->kind() == V::Kind::Integer) {
      EXPECT_EQ(r->as_integer(), c.value->as_integer());
    } else {
      EXPECT_EQ(r->as_float(), c.value->as_float());
      // Tells -0.0 from 0.0, which compare equal on the line above.
      EXPECT_EQ(std::signbit(r->as_float()), std::signbit(c.value->as_float()));
    }
  }
}

TEST(QueryParamFromJson, Failures) {
  struct Case {
    std::string json;
    std::string error;  // empty: any parser message
  };
  // 18446744073709551615 is 2^64 - 1, which an unsigned 64-bit integer can hold, but INTEGER is
  // signed, so it gets the same error as a longer number. The 600 nested brackets are well formed
  // and fail on depth alone.
  const Case cases[] = {
      {"18446744073709551615", "JSON integer does not fit Cypher INTEGER"},
      {"[1, 100000000000000000000000]", "JSON integer does not fit Cypher INTEGER"},
      {"", ""},
      {"1 2", ""},
      {"[1,", ""},
      {std::string(600, '[') + std::string(600, ']'), "JSON value nests deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    auto r = query_param_from_json(c.json);
    ASSERT_FALSE(r.ok()) << c.json.substr(0, 40);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
    // Where the wording is left open, the failure must still come with a message.
    EXPECT_FALSE(r.error().empty());
  }
}

}  // namespace
}  // namespace nuxo::core
