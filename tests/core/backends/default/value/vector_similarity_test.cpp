/*
 * Runs the SQL function nuxo_cypher_vector_similarity_cosine inside SQLite and compares its score,
 * NULL or error with tables of expected outcomes. Small helpers write C++ lists and vectors as SQL
 * expressions, cosine() joins two of them into a call, and the fixture evaluates the call and
 * checks the result. Argument a is the candidate and b the query, so most tables vary one side
 * against a fixed other side. The last test takes its arguments from table rows instead, to
 * compare a constant query with one that changes per row.
 */
#include "core/backends/default/value/vector_similarity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_function_fixture.h"
#include "types/vector_value.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using testing::null_value;
using testing::SqlFunctionTest;
using testing::SqlOutcome;
using testing::stored_literal;
using types::ListValue;
using types::PropertyValue;
using types::SqlValue;

// These texts are compared in full, so a change of wording in the function breaks the tests. They
// name vector.similarity.cosine(), not the SQL function that is called.
const std::string kInvalidA =
    "Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this similarity function.";
const std::string kInvalidB =
    "Invalid input for 'vector.similarity.cosine()': Argument b is not a valid vector for this similarity function.";
const std::string kDimensions =
    "Invalid input for 'vector.similarity.cosine()': The supplied vectors do not have the same number of dimensions.";

// Both arguments are pasted in as SQL expressions, so a text vector must bring its own single
// quotes, while NULL, X'01' or 2 stand bare.
std::string cosine(const std::string& a, const std::string& b) {
  return "nuxo_cypher_vector_similarity_cosine(" + a + ", " + b + ")";
}
// The || operator yields text, so the CAST is what makes the value a BLOB. The JSON goes inside a
// quoted SQL literal and must not contain a single quote.
std::string json03(const std::string& json) { return "CAST(X'03' || '" + json + "' AS BLOB)"; }
std::string int_list(ListValue::Int64s v) { return stored_literal(PropertyValue(ListValue(std::move(v)))); }
std::string float_list(ListValue::Float64s v) { return stored_literal(PropertyValue(ListValue(std::move(v)))); }
std::string generic_list(ListValue::Generic v) { return stored_literal(PropertyValue(ListValue(std::move(v)))); }
std::string f32_vector(std::vector<float> v) {
  return stored_literal(PropertyValue(types::VectorValue{types::VectorCoordType::F32, std::move(v)}));
}

struct Case {
  std::string a;
  std::string b;
  SqlValue expected;
};
struct Failure {
  std::string a;
  std::string b;
  std::string message;
};

class CosineTest : public SqlFunctionTest {
 protected:
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(value_of(cosine(c.a, c.b)), c.expected) << c.a << " ~ " << c.b;
  }
  // Whichever argument is at fault, the extended code must be 1043; only the message tells the
  // cases apart.
  void check_failures(const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
      SqlOutcome out = eval(cosine(c.a, c.b));
      EXPECT_FALSE(out.ok) << c.a << " ~ " << c.b;
      EXPECT_EQ(out.extended_code, 1043) << c.a << " ~ " << c.b;
      EXPECT_EQ(out.message, c.message) << c.a << " ~ " << c.b;
    }
  }
};

TEST_F(CosineTest, ScoresOfEveryCandidateForm) {
  // The score maps the cosine from [-1, 1] to [0, 1]. [1,0] against [-1,0] has cosine -1 and
  // scores 0, while [2,0] against [3,0] scores 1 because length does not count.
  const SqlValue one(1.0), half(0.5), zero(0.0);
  check({
      {"'[1, 0]'", "'[1, 0]'", one},
      {"'[1,0]'", "'[-1,0]'", zero},
      {"'[1,0]'", "'[0,1]'", half},
      {"' [2, 0] '", "'[3,0]'", one},
      {json03("[1,0]"), "'[0,1]'", half},
      {"CAST('[1,0]' AS BLOB)", "'[0,1]'", half},
      {"CAST(X'30' || '[1,0]' AS BLOB)", "'[0,1]'", half},
      {int_list({0, 5}), "'[0,1]'", one},
      {float_list({-2.5, 0.0}), "'[1,0]'", zero},
      {generic_list({PropertyValue(std::int64_t{1}), PropertyValue(0.0)}), "'[0,1]'", half},
      {f32_vector({0.0f, 2.0f}), "'[0,1]'", one},
      // The query in any form too.
      {"'[0,1]'", int_list({0, 3}), one},
      {"'[0,1]'", f32_vector({1.0f, 0.0f}), half},
      {"'[0,1]'", json03("[0,-1]"), zero},
  });
  // 45 degrees: (cos + 1) / 2.
  EXPECT_NEAR(std::get<double>(value_of(cosine("'[1,1]'", "'[1,0]'"))), (0.7071067811865476 + 1) / 2, 1e-12);
}

// The JSON text null counts as a null argument and gives NULL. A null element inside a list is
// different: the next test expects '[1,null]' to be refused.
TEST_F(CosineTest, NullsGiveNull) {
  check({
      {"NULL", "'[1,0]'", null_value()},
      {"NULL", "'not a vector'", null_value()},  // b is not examined
      {"'[1,0]'", "NULL", null_value()},
      {"'[1,0]'", "'null'", null_value()},
      {"'null'", "'[1,0]'", null_value()},
  });
}

// An all-zero vector has no direction, since its norm would be a zero divisor, so it is refused on
// either side. In '[1e200,1e200]' each element is finite but its square, 1e400, is beyond a
// double, whereas 1e999 is already too large as an element.
TEST_F(CosineTest, InvalidVectorsAndDimensions) {
  check_failures({
      {"'[0,0]'", "'[1,0]'", kInvalidA},
      {"'[1,0]'", "'[0,0]'", kInvalidB},
      {"'[1,0]'", "'[1,0,0]'", kDimensions},
      {"'[1,0,0]'", "'[1,0]'", kDimensions},
      {int_list({1, 0, 0}), "'[1,0]'", kDimensions},
      {f32_vector({1.0f}), "'[1,0]'", kDimensions},
      // Query refusals.
      {"'[1,0]'", "1", kInvalidB},
      {"'[1,0]'", "'abc'", kInvalidB},
      {"'[1,0]'", "'[]'", kInvalidB},
      {"'[1,0]'", "'[1,\"x\"]'", kInvalidB},
      {"'[1,0]'", "CAST(X'80' || '1' AS BLOB)", kInvalidB},
      {"'[1,0]'", "X'01'", kInvalidB},
      {"'[1,0]'", "'[1e200,1e200]'", kInvalidB},  // squared norm overflows
      // Candidates scanned in place.
      {"'[]'", "'[1,0]'", kInvalidA},
      {"'[1,'", "'[1,0]'", kInvalidA},
      {"'[1,0] x'", "'[1,0]'", kInvalidA},
      {"'[1,null]'", "'[1,0]'", kInvalidA},
      {"'[1e999,0]'", "'[1,0]'", kInvalidA},
      {"'[1e200,1e200]'", "'[1,0]'", kInvalidA},
      // Candidates parsed.
      {"2", "'[1,0]'", kInvalidA},
      {"'{}'", "'[1,0]'", kInvalidA},
      {float_list({1.0, std::nullopt}), "'[1,0]'", kInvalidA},
      {generic_list({PropertyValue(std::int64_t{1}), PropertyValue(std::string("x"))}), "'[1,0]'", kInvalidA},
  });
}

// A typed list BLOB in the stored layout, fields as given (so they may lie).
std::string typed_list_blob(std::uint8_t tag, std::uint32_t count, std::uint32_t nulls,
                            const std::vector<std::uint8_t>& bitmap, const std::vector<std::uint64_t>& values) {
  // The bytes are the tag, the count, the null count, the bitmap as given, then eight bytes per
  // value.
  std::vector<std::uint8_t> bytes{tag};
  for (const std::uint32_t field : {count, nulls}) {
    // Low byte first: a count of 2 becomes 02 00 00 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(field >> (8 * k)));
  }
  bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
  // Values are raw 64-bit patterns, so a float element must be passed as the bits of its double.
  for (const std::uint64_t v : values) {
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const std::uint8_t b : bytes) {
    // High nibble first, so the byte 0x37 is written as the digits 37.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "'";
}

TEST_F(CosineTest, MalformedStoredListsAreRefusedNotOverread) {
  constexpr std::uint8_t kInts = 0x37;
  constexpr std::uint8_t kFloats = 0x38;
  // A well-formed blob must score first: [1,0] against [0,1] gives 0.5. This shows that the helper
  // builds a readable list, so the refusals below come from the field each case alters.
  EXPECT_EQ(value_of(cosine(typed_list_blob(kInts, 2, 0, {}, {1, 0}), "'[0,1]'")), SqlValue(0.5));
  // The last case claims 4294967295 elements but carries one. It expects the dimension message, so
  // the mismatch with the query's two dimensions is what gets reported, not the missing bytes.
  check_failures({
      {typed_list_blob(kInts, 0, 0, {}, {}), "'[1,0]'", kInvalidA},            // header only
      {typed_list_blob(kInts, 2, 0, {}, {1}), "'[1,0]'", kInvalidA},           // values cut short
      {typed_list_blob(kInts, 2, 0, {}, {1, 0, 0}), "'[1,0]'", kInvalidA},     // trailing bytes
      {typed_list_blob(kInts, 2, 0, {0x03}, {1, 0}), "'[1,0]'", kInvalidA},    // bitmap without nulls
      {typed_list_blob(kInts, 2, 3, {0x03}, {1, 0}), "'[1,0]'", kInvalidA},    // more nulls than elements
      {typed_list_blob(kInts, 2, 1, {0x01}, {1, 0}), "'[1,0]'", kInvalidA},    // second element null
      {typed_list_blob(kFloats, 2, 0, {}, {0x7FF0000000000000, 0}), "'[1,0]'", kInvalidA},  // +infinity
      {typed_list_blob(kInts, 0xFFFFFFFF, 0, {}, {1}), "'[1,0]'", kDimensions},
  });
}

TEST_F(CosineTest, ConstantQueryIsReusedAcrossRowsAndPerRowQueriesAreNot) {
  ASSERT_TRUE(conn_.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, a, b);"
                         "INSERT INTO t(a, b) VALUES ('[1,0]', '[1,0]'), ('[0,1]', '[0,1]'), ('[-1,0]', '[1,0]');")
                  .ok());
  SqlOutcome constant = eval(
      "group_concat(s, ' ') FROM (SELECT nuxo_cypher_vector_similarity_cosine(a, '[1,0]') AS s FROM t ORDER BY id)");
  ASSERT_TRUE(constant.ok) << constant.message;
  EXPECT_EQ(constant.value, SqlValue(std::string("1.0 0.5 0.0")));
  // Row two tells reuse from a fresh read: its a and b are both [0,1] and score 1.0, but against
  // the b of row one it would score 0.5.
  SqlOutcome per_row = eval(
      "group_concat(s, ' ') FROM (SELECT nuxo_cypher_vector_similarity_cosine(a, b) AS s FROM t ORDER BY id)");
  ASSERT_TRUE(per_row.ok) << per_row.message;
  EXPECT_EQ(per_row.value, SqlValue(std::string("1.0 1.0 0.0")));
  // A failing row after cached ones still fails.
  ASSERT_TRUE(conn_.exec("INSERT INTO t(a, b) VALUES ('[0,0]', '[1,0]');").ok());
  // The new row has the highest id, so the descending order puts it first.
  SqlOutcome failing = eval("nuxo_cypher_vector_similarity_cosine(a, '[1,0]') FROM t ORDER BY id DESC");
  EXPECT_FALSE(failing.ok);
  EXPECT_EQ(failing.message, kInvalidA);
}

}  // namespace
}  // namespace nuxo::core
