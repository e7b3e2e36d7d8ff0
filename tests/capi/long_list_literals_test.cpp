// Long literal lists, which the lexer folds into one token, give the rows
// and the stored bytes the same list gives when written so that it cannot be
// folded (its last item in parentheses), on every road.
#include <gtest/gtest.h>

#include <string>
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
