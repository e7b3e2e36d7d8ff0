// Names of a write translated into dictionary ids after the ensure step.
#include "core/backends/default/catalog/dictionary_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

// Both tests look names up here. C, D, Z, q and z have to stay absent, or the expected misses turn
// into hits.
const NameIdMap kIds = {{"A", 1}, {"B", 2}, {"k", 7}};

TEST(DictionaryIds, MissingNamesKeepTheirOrder) {
  // "C" appears twice around the known "A" and comes back twice: known names are filtered out, but
  // duplicates are kept.
  const std::vector<std::string_view> names = {"C", "A", "D", "C"};
  EXPECT_EQ(names_missing_from_map(names, kIds), (std::vector<std::string_view>{"C", "D", "C"}));
  const std::vector<std::string_view> known = {"A", "B"};
  EXPECT_TRUE(names_missing_from_map(known, kIds).empty());
}

TEST(DictionaryIds, ResolutionStopsAtTheFirstUnknownName) {
  // Ids are positional, one per input label, so the repeated "B" gives 2 twice.
  const std::vector<std::string_view> labels = {"B", "A", "B"};
  auto ids = resolve_label_ids(labels, kIds);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{2, 1, 2}));
  // "A" resolves, yet the whole call fails and the error names "Z".
  const std::vector<std::string_view> unknown = {"A", "Z"};
  EXPECT_EQ(query_error_to_text(resolve_label_ids(unknown, kIds).error()),
            "Internal error: failed to resolve label id for 'Z'");

  const std::vector<std::pair<std::string, std::vector<int>>> props = {{"k", {1, 2}}, {"q", {3}}};
  EXPECT_EQ(query_error_to_text(
                resolve_property_key_ids(std::span<const std::pair<std::string, std::vector<int>>>(props), kIds).error()),
            "Internal error: failed to resolve property key id for 'q'");
  // A span of length 1 over the same vector leaves out "q", so the call succeeds: "k" becomes 7
  // and its values {1, 2} are carried along unchanged.
  auto first = resolve_property_key_ids(std::span<const std::pair<std::string, std::vector<int>>>(props.data(), 1), kIds);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)[0], (std::pair<std::int64_t, std::vector<int>>{7, {1, 2}}));

  const std::vector<std::pair<std::string, int>> filters = {{"z", 1}};
  EXPECT_EQ(query_error_to_text(
                resolve_endpoint_filter_key_ids(std::span<const std::pair<std::string, int>>(filters), kIds).error()),
            "Internal error: failed to resolve endpoint filter key id for 'z'");
}

}  // namespace
}  // namespace nuxo::core
