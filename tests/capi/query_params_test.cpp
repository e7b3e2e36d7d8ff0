// The parameter-set setters through the exported functions.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "nuxo.h"

namespace NUXO_FILE_LOCAL {

// Measures with strlen, so the view ends at the first NUL. It borrows the characters and owns
// nothing.
NuxoTextView tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }
// Takes the string's own size, so an embedded NUL stays inside the view. The view points into the
// string: a temporary passed here lasts until the end of the full expression, which is long enough
// for the setter call it is written in.
NuxoTextView tv(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct Outcome {
  int32_t status;
  std::string message;
};

// Gives f a fresh null error slot and keeps both results. A call that sets no error yields an
// empty message, so a missing text and an empty one look the same here.
template <class F>
Outcome call(F&& f) {
  char* err = nullptr;
  int32_t status = f(&err);
  // The message is copied before the C string is freed on the next line.
  Outcome out{status, err != nullptr ? err : ""};
  nuxo_string_free(err);
  return out;
}

class QueryParamsApi : public ::testing::Test {
 protected:
  void TearDown() override { nuxo_query_params_free(params_); }
  // GoogleTest builds a new fixture object for each test, so no parameter set is shared between
  // tests.
  nuxo_query_params* params_ = nuxo_query_params_new();
};

TEST_F(QueryParamsApi, SetterFailuresAndTheirOrder) {
  // A null pointer with a length is a fault of the view itself, unlike {nullptr, 0}, which is an
  // empty text.
  const NuxoTextView null_len3{nullptr, 3};
  // 0xC3 opens a two-byte sequence, and the string ends before its second byte.
  const std::string bad_utf8 = "a\xC3";
  struct Case {
    const char* what;
    Outcome outcome;
    int32_t status;
    std::string message;
  };
  // The calls run while this array is initialised, in the order written, so every setter has
  // returned before the loop checks the first outcome. 18446744073709551615 is 2^64 - 1, above the
  // signed 64-bit maximum of 2^63 - 1. The 400 digits exceed even a double, yet must be reported
  // as an integer that does not fit, not as a float.
  const Case cases[] = {
      {"nan", call([&](char** e) { return nuxo_query_params_set_f64(params_, tv("x"), std::nan(""), e); }),
       NUXO_EARG, "floating point query parameters must be finite"},
      {"inf",
       call([&](char** e) {
         return nuxo_query_params_set_f64(params_, tv("x"), std::numeric_limits<double>::infinity(), e);
       }),
       NUXO_EARG, "floating point query parameters must be finite"},
      {"empty name (NULL, 0)",
       call([&](char** e) { return nuxo_query_params_set_i64(params_, NuxoTextView{nullptr, 0}, 1, e); }),
       NUXO_EARG, "query parameter name cannot be empty"},
      {"dollar", call([&](char** e) { return nuxo_query_params_set_i64(params_, tv("$x"), 1, e); }), NUXO_EARG,
       "query parameter name should not include the leading `$`"},
      {"name null with length", call([&](char** e) { return nuxo_query_params_set_null(params_, null_len3, e); }),
       NUXO_EUTF, "query parameter name pointer is null with non-zero length"},
      {"name not utf-8", call([&](char** e) { return nuxo_query_params_set_null(params_, tv(bad_utf8), e); }),
       NUXO_EUTF, "query parameter name is not utf-8"},
      {"null handle", call([&](char** e) { return nuxo_query_params_set_i64(nullptr, tv("x"), 1, e); }), NUXO_EARG,
       "null query params"},
      {"bad value wins over null handle",
       call([&](char** e) { return nuxo_query_params_set_text(nullptr, tv("x"), tv(bad_utf8), e); }), NUXO_EUTF,
       "query parameter text value is not utf-8"},
      {"text null with length",
       call([&](char** e) { return nuxo_query_params_set_text(params_, tv("x"), null_len3, e); }), NUXO_EUTF,
       "query parameter text value pointer is null with non-zero length"},
      {"json null with length",
       call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), null_len3, e); }), NUXO_EARG,
       "query parameter JSON value pointer is null with non-zero length"},
      {"json too large",
       call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv("18446744073709551615"), e); }),
       NUXO_EARG, "JSON integer does not fit Cypher INTEGER"},
      {"json integer beyond the double range",
       call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv(std::string(400, '7')), e); }),
       NUXO_EARG, "JSON integer does not fit Cypher INTEGER"},
      {"json float beyond the double range",
       call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv("[1e400]"), e); }), NUXO_EARG,
       "JSON floating point value must be finite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome.status, c.status) << c.what;
    EXPECT_EQ(c.outcome.message, c.message) << c.what;
  }
}

TEST_F(QueryParamsApi, JsonFaultsKeepTheirOwnStatus) {
  // The texts come from the decoder and parser; only the status is fixed.
  auto empty = call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), NuxoTextView{nullptr, 0}, e); });
  // A null view of length zero passes the pointer check and fails as JSON instead, hence NUXO_EARG
  // and some message.
  EXPECT_EQ(empty.status, NUXO_EARG);
  EXPECT_FALSE(empty.message.empty());
  auto trailing = call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv("[1] x"), e); });
  EXPECT_EQ(trailing.status, NUXO_EARG);
  // The text is quote, 0xFF, quote: well-formed as a JSON string apart from the encoding, which
  // decides the status.
  auto not_utf8 = call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv("\"\xFF\""), e); });
  EXPECT_EQ(not_utf8.status, NUXO_EUTF);
  EXPECT_FALSE(not_utf8.message.empty());
}

TEST_F(QueryParamsApi, JsonNotUtf8NamesTheFaultAndWhereItStarts) {
  // Long ASCII runs before the fault are skipped a word at a time; the index
  // must still be that of the fault's first byte.
  const std::string run(21, 'a');
  // The opening quote is index 0 and the 21 letters fill 1 to 21, so the fault starts at 22. The
  // reported length covers the bytes that could still begin a valid sequence: E0 80 breaks at its
  // second byte and counts 1, E2 82 x counts 2, F0 9F 98 x counts 3. The last text has no closing
  // quote, so the input ends inside the sequence and the fault is called incomplete.
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"\"\xFF\"", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\"" + run + "\x80\"", "invalid utf-8 sequence of 1 bytes from index 22"},
      {"\"" + run + "\xC0\xAF\"", "invalid utf-8 sequence of 1 bytes from index 22"},
      {"\"" + run + "\xE0\x80\x80\"", "invalid utf-8 sequence of 1 bytes from index 22"},
      {"\"" + run + "\xED\xA0\x80\"", "invalid utf-8 sequence of 1 bytes from index 22"},
      {"\"" + run + "\xE2\x82x\"", "invalid utf-8 sequence of 2 bytes from index 22"},
      {"\"" + run + "\xF0\x9F\x98x\"", "invalid utf-8 sequence of 3 bytes from index 22"},
      {"\"" + run + "\xF0\x9F", "incomplete utf-8 byte sequence from index 22"},
  };
  for (const auto& c : cases) {
    auto out = call([&](char** e) { return nuxo_query_params_set_json(params_, tv("x"), tv(c.json), e); });
    EXPECT_EQ(out.status, NUXO_EUTF) << c.message;
    EXPECT_EQ(out.message, c.message);
  }
}

TEST_F(QueryParamsApi, AcceptedValues) {
  // The flag is an integer, and values other than 0 and 1 are accepted too.
  EXPECT_EQ(nuxo_query_params_set_bool(params_, tv("x"), 2, nullptr), NUXO_OK);
  // Only a leading `$` is refused in a name.
  EXPECT_EQ(nuxo_query_params_set_i64(params_, tv("x$"), 1, nullptr), NUXO_OK);
  // The null, zero-length view that is refused as a name is a valid empty text as a value.
  EXPECT_EQ(nuxo_query_params_set_text(params_, tv("t"), NuxoTextView{nullptr, 0}, nullptr), NUXO_OK);
  EXPECT_EQ(nuxo_query_params_set_json(params_, tv("j"), tv(" {\"b\": [1, 2.5, null], \"a\": true} "), nullptr),
            NUXO_OK);
  // This is -2^63, the lowest signed 64-bit integer. The name j is already set, so setting a name
  // again is accepted as well.
  EXPECT_EQ(nuxo_query_params_set_json(params_, tv("j"), tv("-9223372036854775808"), nullptr), NUXO_OK);
}

// Uses plain TEST because no parameter set is needed; the suite has its own name since GoogleTest
// does not allow TEST and TEST_F in one suite.
TEST(QueryParamsApiErrors, FailingCallWithoutErrAllocatesNothing) {
  // Run under LeakSanitizer: a message built for a NULL err would leak.
  EXPECT_EQ(nuxo_query_params_set_i64(nullptr, tv("x"), 1, nullptr), NUXO_EARG);
  nuxo_query_params_free(nullptr);
}

}  // namespace
