// Long literal lists, which the lexer folds into one token, give the rows
// and the stored bytes the same list gives when written so that it cannot be
// folded (its last item in parentheses), on every road.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi/storage_checks.h"
#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

using namespace nuxo::testing::capi;

class CapiLongListLiterals : public StorageTest {};

// The list of `items` as written, and its twin with the last item in
// parentheses.
struct Twins {
  std::string folded;
  std::string general;
};

Twins twins(const std::vector<std::string>& items) {
  std::string head = "[";
  for (std::size_t i = 0; i + 1 < items.size(); ++i) head += items[i] + ", ";
  return {head + items.back() + "]", head + "(" + items.back() + ")]"};
}

std::vector<std::string> cycle(const std::vector<std::string>& kinds, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(kinds[i % kinds.size()]);
  return out;
}

TEST_F(CapiLongListLiterals, RowsAndStoredBytesAreThoseOfTheGeneralForm) {
  std::vector<std::string> ints;
  for (int i = 0; i < 40; ++i) ints.push_back(std::to_string(i * 104729 % 100003));
  const std::vector<std::vector<std::string>> lists = {
      ints,
      cycle({"-9223372036854775808", "9223372036854775807", "-0", "0x7FFFFFFFFFFFFFFF", "-0o17"}, 35),
      cycle({"0.1", "-0.0", "1e-300", "1.7976931348623157e308", "-2.5", "123456789.12345679"}, 36),
      cycle({"'a'", "'\\u00e9\\n'", "\"it's\"", "''", "'\\u4E2D'"}, 40),
      cycle({"true", "FALSE"}, 33),
      cycle({"1", "2.5"}, 34),
      cycle({"'a'", "null", "3"}, 33),
      cycle({"null"}, 32),
      {"1", "2", "3"},  // short: the general form either way
  };
  int label = 0;
  for (const auto& items : lists) {
    const Twins list = twins(items);
    EXPECT_EQ(json_rows(("RETURN " + list.folded + " AS x").c_str()),
              json_rows(("RETURN " + list.general + " AS x").c_str()))
        << list.folded;
    EXPECT_EQ(json_rows(("UNWIND " + list.folded + " AS x RETURN collect(x) AS c").c_str()),
              json_rows(("UNWIND " + list.general + " AS x RETURN collect(x) AS c").c_str()))
        << list.folded;
    EXPECT_EQ(json_rows(("RETURN size(" + list.folded + ") AS n, " + list.folded + "[-1] AS last").c_str()),
              json_rows(("RETURN size(" + list.general + ") AS n, " + list.general + "[-1] AS last").c_str()))
        << list.folded;
    // Written as a literal property and through WITH.
    const std::string a = "A" + std::to_string(label), b = "B" + std::to_string(label);
    const std::string c = "C" + std::to_string(label), d = "D" + std::to_string(label);
    ++label;
    const std::string written[] = {
        run("CREATE (:" + a + " {k: " + list.folded + "})"),
        run("CREATE (:" + b + " {k: " + list.general + "})"),
        run("WITH " + list.folded + " AS x CREATE (:" + c + " {k: x})"),
        run("WITH " + list.general + " AS x CREATE (:" + d + " {k: x})"),
    };
    EXPECT_EQ(written[0], written[1]) << list.folded;
    EXPECT_EQ(written[2], written[3]) << list.folded;
    EXPECT_EQ(stored(a, "k"), stored(b, "k")) << list.folded;
    EXPECT_EQ(stored(c, "k"), stored(d, "k")) << list.folded;
  }
  expect_statistics_exact("long lists written");
}

// `statement` with every "{L}" replaced by `list`.
std::string with_list(std::string statement, const std::string& list) {
  for (std::size_t at = statement.find("{L}"); at != std::string::npos; at = statement.find("{L}", at + list.size())) {
    statement.replace(at, 3, list);
  }
  return statement;
}

// A long list of scalar literals of differing kinds is held as one constant;
// its twin, whose last item is computed (head([item])), keeps the general
// form of an expression per item. Both give the same rows, errors and stored
// bytes on every road.
TEST_F(CapiLongListLiterals, MixedListsGiveWhatTheirItemsWrittenOneByOneGive) {
  ASSERT_EQ(run("CREATE (:Seed {v: 2.5}), (:Seed {v: 's1'}), (:Seed {v: 7})"), "ok");
  const std::vector<std::string> kinds = {"1",     "'s1'", "-0.0",  "null",  "true", "-9223372036854775808",
                                          "2.5",   "''",   "1e-300", "false", "2.0",  "'\\u00e9\\t\\\"q'",
                                          "0.30000000000000004", "1.7976931348623157e308", "'\\u4E2D'", "7"};
  std::vector<std::string> ints_then_text(40, "3");
  ints_then_text.back() = "'late'";
  const std::vector<std::vector<std::string>> lists = {
      cycle(kinds, 48),
      cycle({"null", "'a'", "1"}, 33),
      ints_then_text,
      cycle({"null"}, 32),
      cycle({"1", "2.5"}, 34),
      cycle({"'x'", "null", "'y'"}, 33),  // stored as a string list with nulls
      cycle({"'x'", "-1", "true", "0.5"}, 36),
  };
  const std::vector<std::string> reads = {
      "RETURN {L} AS x",
      "WITH 1 AS z RETURN {L} AS x",
      "MATCH (n:Seed) RETURN n.v AS v, {L} AS x ORDER BY toString(v)",
      "UNWIND {L} AS x RETURN collect(x) AS c, count(*) AS n, count(x) AS m",
      "RETURN size({L}) AS n, {L}[1] AS a, {L}[-1] AS b, {L}[3..6] AS s, head({L}) AS h, last({L}) AS l, "
      "reverse({L})[0] AS r, 's1' IN {L} AS i, 2.5 IN {L} AS j, 99 IN {L} AS k, "
      "[x IN {L} WHERE x IS NOT NULL][0..4] AS c, {L} + [5] AS p, {L} = {L} AS e",
      "WITH {L} AS l RETURN l[2] AS e, size(l) AS n, l[1..3] AS s, tail(l)[0] AS t",
      "MATCH (n:Seed) WHERE n.v IN {L} RETURN n.v AS v ORDER BY toString(v)",
      "UNWIND {L} AS x WITH x WHERE x IS NOT NULL RETURN x ORDER BY toString(x) LIMIT 3",
      "UNWIND {L} AS x RETURN x * 2 AS y",
      "RETURN {L}['a'] AS x",
  };
  int label = 0;
  for (const auto& items : lists) {
    std::string head = "[";
    for (std::size_t i = 0; i + 1 < items.size(); ++i) head += items[i] + ", ";
    const std::string compact = head + items.back() + "]";
    const std::string general = head + "head([" + items.back() + "])]";
    for (const std::string& read : reads) {
      EXPECT_EQ(json_rows(with_list(read, compact).c_str()), json_rows(with_list(read, general).c_str()))
          << with_list(read, compact);
    }
    // Stored through a literal property, WITH, SET and MERGE.
    const std::string n = std::to_string(label++);
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"CREATE (:A" + n + " {k: {L}})", "A"},
        {"WITH {L} AS x CREATE (:W" + n + " {k: x})", "W"},
        {"MERGE (:M" + n + " {k: {L}})", "M"},
        {"CREATE (s:S" + n + ") SET s.k = {L}", "S"},
        {"CREATE (:N" + n + " {k: [{L}, [1]]})", "N"},
    };
    for (const auto& [write, prefix] : writes) {
      ASSERT_EQ(run(with_list(write, compact)), "ok") << write;
      ASSERT_EQ(run("MATCH (x:" + prefix + n + ") SET x:C" + prefix + n + " REMOVE x:" + prefix + n), "ok");
      ASSERT_EQ(run(with_list(write, general)), "ok") << write;
      const std::string stored_compact = stored("C" + prefix + n, "k");
      EXPECT_EQ(stored_compact, stored(prefix + n, "k")) << with_list(write, compact);
      EXPECT_EQ(stored_compact.substr(0, 2), "X'") << stored_compact.substr(0, 40);
    }
    // The stored list compared with the list, on the read road and after WITH.
    for (const std::string& compare : {"MATCH (x:CA" + n + ") WHERE x.k = {L} RETURN count(x) AS c",
                                       "MATCH (x:CA" + n + ") WHERE x.k <> {L} RETURN count(x) AS c",
                                       "MATCH (x:CA" + n + ") RETURN x.k = {L} AS e, {L} = x.k AS f",
                                       "MATCH (x:CA" + n + ") WITH x WHERE x.k = {L} RETURN count(x) AS c"}) {
      EXPECT_EQ(json_rows(with_list(compare, compact).c_str()), json_rows(with_list(compare, general).c_str()))
          << with_list(compare, compact);
    }
  }
  expect_statistics_exact("mixed lists written");
}

TEST_F(CapiLongListLiterals, AnItemRefusedIsReportedWhereItIsWritten) {
  std::vector<std::string> items(40, "1");
  items[33] = "9223372036854775808";
  const std::string script = "RETURN " + twins(items).folded + " AS x";
  const std::string error = json_rows(script.c_str());
  const std::string at = "1:" + std::to_string(script.find("9223372036854775808") + 1);
  EXPECT_EQ(error.substr(0, 7), "error: ");
  EXPECT_NE(error.find(at), std::string::npos) << error;
}

}  // namespace NUXO_FILE_LOCAL
