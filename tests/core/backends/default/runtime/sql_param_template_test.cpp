#include "core/backends/default/runtime/sql_param_template.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using V = QueryParamValue;

// The template drawn as text: each slot as {param:form}.
std::string drawn(const SqlParamTemplate& t) {
  // Indexed by the numeric value of a slot's form, so the order has to follow that enum.
  static const char* const kForms[] = {"int", "float", "short", "text"};
  std::string out = t.pieces.front();
  // Pieces and slots alternate, beginning and ending with a piece, so there is one piece more than
  // there are slots and i + 1 stays in range.
  for (std::size_t i = 0; i < t.slots.size(); ++i) {
    out += "{" + std::to_string(t.slots[i].param) + ":" + kForms[static_cast<int>(t.slots[i].form)] + "}";
    out += t.pieces[i + 1];
  }
  return out;
}

TEST(SqlParamTemplateTest, CutsStandInLiteralsOutsideQuotedTokensOnly) {
  // The second argument equals the value's position in stand_ins, which is the param number the
  // expected texts show.
  const V i = param_stand_in(V::integer(5), 0, 0);
  const V f = param_stand_in(V::floating(2.5), 1, 0);
  const V g = param_stand_in(V::floating(-3.0), 2, 0);
  const V s = param_stand_in(V::string("x"), 3, 0);
  const std::vector<std::optional<V>> stand_ins = {i, f, g, s};
  const std::string n = std::to_string(i.as_integer());
  const std::string q = sql_string_literal(s.as_string());
  ASSERT_EQ(g.as_float(), -1234571.0) << "sign and integrality follow the value";

  struct Case {
    std::string sql;
    std::string expected;
  };
  const Case cases[] = {
      {"a = " + n + " AND b > 1234569.890625", "a = {0:int} AND b > {1:float}"},
      {"x IN (-1234571.0, -1234571)", "x IN ({2:float}, {2:short})"},
      {"v = " + q + " OR w = " + q, "v = {3:text} OR w = {3:text}"},
      {"v = -" + n, "v = -{0:int}"},
      // Parts of longer tokens, quoted texts and quoted names are left alone.
      {"v = 7" + n + " OR v = " + n + "1 OR v = " + n + ".5 OR v = x" + n, ""},
      {"v = '" + n + "' OR \"" + n + "\" = 1 OR v = X'" + n + "'", ""},
      {"v = " + sql_string_literal("a " + q) + " OR v = " + q + "'b'", ""},
      {"v = '{\"k\":" + n + "}'", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = c.expected.empty() ? c.sql : c.expected;
    EXPECT_EQ(drawn(sql_param_template(c.sql, stand_ins)), expected) << c.sql;
  }
}

TEST(SqlParamTemplateTest, WritesAndBindsTheRunsValuesAsTheirLiteralsRead) {
  const std::vector<std::optional<V>> stand_ins = {param_stand_in(V::integer(5), 0, 1),
                                                    param_stand_in(V::floating(2.0), 1, 1),
                                                    param_stand_in(V::string("x"), 2, 1)};
  // The float is written twice, as a REAL literal and as a whole number, so three parameters give
  // four slots.
  const std::string sql = "SELECT " + int_sql_literal(stand_ins[0]->as_integer()) + ", " +
                          float_sql_literal(stand_ins[1]->as_float()) + ", " +
                          std::to_string(static_cast<std::int64_t>(stand_ins[1]->as_float())) + ", " +
                          sql_string_literal(stand_ins[2]->as_string());
  const SqlParamTemplate t = sql_param_template(sql, stand_ins);
  ASSERT_EQ(t.slots.size(), 4U) << drawn(t);
  EXPECT_EQ(param_template_bound_sql(t), "SELECT ?1, ?2, ?3, ?4");

  const V i = V::integer(-9223372036854775807 - 1);
  const V f = V::floating(1e20);
  // The explicit length of 6 keeps the zero byte and the x after it; a plain C string would end
  // after four characters.
  const V s = V::string(std::string("it's\0x", 6));
  const std::vector<const V*> values = {&i, &f, &s};
  EXPECT_EQ(param_template_literal_sql(t, values),
            "SELECT -9223372036854775808, 100000000000000000000.0, 100000000000000000000, " +
                sql_string_literal(s.as_string()));
  const std::vector<types::SqlValue> bound = param_template_values(t, values);
  ASSERT_EQ(bound.size(), 4U);
  EXPECT_EQ(std::get<std::int64_t>(bound[0]), i.as_integer());
  EXPECT_EQ(std::get<double>(bound[1]), 1e20);
  EXPECT_EQ(std::get<double>(bound[2]), 1e20) << "too large for an INTEGER, the shortest form reads as a REAL";
  EXPECT_EQ(std::get<std::string>(bound[3]), s.as_string());

  // The same slot bound a double for 1e20 and binds an integer for -42.0, so the bound type is
  // chosen for each run's value, not fixed in the template.
  const V small = V::floating(-42.0);
  const std::vector<const V*> small_values = {&i, &small, &s};
  EXPECT_EQ(std::get<std::int64_t>(param_template_values(t, small_values)[2]), -42)
      << "an integral shortest form reads as an INTEGER";
}

TEST(SqlParamTemplateTest, ZerosEmptyTextsAndNonScalarsArePlannedAsTheyAre) {
  EXPECT_TRUE(param_value_is_bindable(V::integer(-1)));
  EXPECT_TRUE(param_value_is_bindable(V::floating(0.5)));
  EXPECT_TRUE(param_value_is_bindable(V::string("a")));
  for (const V& v : {V::null(), V::boolean(true), V::integer(0), V::floating(-0.0), V::string(""),
                     V::list({V::integer(1)}), V::map({{"a", V::integer(1)}})}) {
    EXPECT_FALSE(param_value_is_bindable(v)) << static_cast<int>(v.kind());
  }
}

}  // namespace
}  // namespace nuxo::core
