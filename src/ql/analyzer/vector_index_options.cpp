/*
 * Flattens the parsed OPTIONS map into a list of key and value views, then fills each option field
 * with one linear search of that list under its accepted spellings. A default takes over when the
 * search yields nothing usable, so a field is set either way. The views point into the caller's
 * map, which must outlive the list. Two steps depend on earlier ones: the cache policy default
 * needs the embedder, and the sidecar options are settled once the HNSW settings have been read.
 */
#include "ql/analyzer/vector_index_options.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "types/ascii.h"

namespace nuxo::ql::analyzer {
namespace {

// The outer loop runs over the entries, so the entry written first wins, whatever the order of the
// aliases: `similarity_function` written ahead of `metric` is the one taken. The returned pointer
// aims into the storage behind `entries`.
const OptionRef* find_option(std::span<const OptionRef> entries, std::initializer_list<std::string_view> aliases) {
  for (const OptionRef& entry : entries) {
    for (std::string_view alias : aliases) {
      if (types::ascii_iequals(entry.key, alias)) return &entry;
    }
  }
  return nullptr;
}

std::string ascii_lowered(std::string text) {
  for (char& c : text) c = types::ascii_lower(c);
  return text;
}

// cosine, l2 (euclidean), dot (inner_product, max_inner_product); any other
// name passes lower-cased, unchecked.
std::string normalized_metric(std::string metric) {
  // Lower-casing first lets the comparisons below be exact: "Inner_Product" becomes
  // "inner_product" and then "dot".
  metric = ascii_lowered(std::move(metric));
  if (metric == "euclidean" || metric == "l2") return "l2";
  if (metric == "inner_product" || metric == "max_inner_product" || metric == "dot") return "dot";
  return metric;
}

// The result is a view into `text` and lives no longer than it does.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Blank text has to leave here, since substr() throws when its start lies past the end.
  if (first == std::string_view::npos) return {};
  // For " {} " the first kept position is 1 and the last is 2, so the length is 2 - 1 + 1 = 2 and
  // the result is "{}".
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// {"vector.hnsw.m":16,"vector.hnsw.ef_search":64}: the given settings in
// the order m, ef_construction, ef_search.
std::string hnsw_options_json(std::optional<std::int64_t> m, std::optional<std::int64_t> ef_construction,
                              std::optional<std::int64_t> ef_search) {
  std::string out = "{";
  auto member = [&](std::string_view key, std::optional<std::int64_t> value) {
    if (!value) return;
    // A size above 1 means a member already follows the brace, so commas stand only between
    // members, whichever settings are absent.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(*value);
  };
  member("vector.hnsw.m", m);
  member("vector.hnsw.ef_construction", ef_construction);
  member("vector.hnsw.ef_search", ef_search);
  return out + "}";
}

}  // namespace

std::vector<OptionRef> collect_options(const syntax::OptionMap& options) {
  std::vector<OptionRef> out;
  for (const auto& entry : options.entries) {
    // The indexConfig entry itself stays in the list, just ahead of the entries taken out of it.
    out.push_back({entry.key.text, &entry.value});
    const auto* nested = std::get_if<Box<syntax::OptionMap>>(&entry.value);
    if (nested != nullptr && types::ascii_iequals(entry.key.text, "indexConfig")) {
      // Inner entries take the place of the map, so a key written before indexConfig beats the
      // same key inside it, and one written after loses to it. Only one level is opened: an
      // indexConfig within this one is listed but not flattened.
      for (const auto& inner : (*nested)->entries) out.push_back({inner.key.text, &inner.value});
    }
  }
  return out;
}

std::optional<std::string> find_text_option(std::span<const OptionRef> entries,
                                            std::initializer_list<std::string_view> aliases) {
  const OptionRef* entry = find_option(entries, aliases);
  if (entry == nullptr) return std::nullopt;
  // A value of another kind counts as absent, so `metric: 5` ends up as the caller's default.
  const auto* text = std::get_if<std::string>(entry->value);
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::int64_t> find_integer_option(std::span<const OptionRef> entries,
                                                std::initializer_list<std::string_view> aliases) {
  const OptionRef* entry = find_option(entries, aliases);
  if (entry == nullptr) return std::nullopt;
  const auto* integer = std::get_if<std::uint64_t>(entry->value);
  // The range is checked while the value is still unsigned: 9223372036854775807 passes, and one
  // more is treated as absent instead of turning negative in the cast.
  if (integer == nullptr || *integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*integer);
}

void resolve_vector_index_options(AnalysisContext& context, const std::optional<syntax::OptionMap>& options,
                                  CreateVectorIndex& index) {
  const std::vector<OptionRef> entries = options ? collect_options(*options) : std::vector<OptionRef>{};
  auto text = [&](std::initializer_list<std::string_view> aliases, std::string_view fallback) {
    return find_text_option(entries, aliases).value_or(std::string(fallback));
  };

  // 0 stands for dimensions that were not given; a written 0 looks the same afterwards.
  index.dimensions = find_integer_option(entries, {"dimensions", "vector.dimensions"}).value_or(0);
  index.metric = normalized_metric(text({"metric", "similarity_function", "vector.similarity_function"}, "cosine"));
  index.scalar_kind = text({"scalar_kind", "scalarKind"}, "f32");
  index.sidecar_engine = text({"sidecar_engine", "sidecarEngine"}, "usearch");
  // Must be set before the cache policy, whose default on the next line depends on it.
  index.embedder = find_text_option(entries, {"embedder", "nuxo.embedder"});
  index.cache_policy = text({"cache_policy", "cachePolicy"}, index.embedder ? "required" : "none");
  index.cache_engine = text({"cache_engine", "cacheEngine"}, "row_blob_v1");
  index.cache_schema_version = find_integer_option(entries, {"cache_schema_version", "cacheSchemaVersion"}).value_or(1);
  index.embedder_fingerprint =
      find_text_option(entries, {"embedder_fingerprint", "embedderFingerprint", "nuxo.embedder_fingerprint"});
  // Kept optional, because the choice at the end has to tell absent options from written ones.
  const std::optional<std::string> sidecar = find_text_option(entries, {"sidecar_options_json", "sidecarOptionsJson"});
  index.cache_options_json = text({"cache_options_json", "cacheOptionsJson"}, "{}");

  // Without an embedder the default policy is "none", so this is reached only by a policy that was
  // written out. The comparison respects case. Resolution goes on after the error, and the
  // remaining fields are still filled.
  if (!index.embedder && index.cache_policy != "none") {
    context.errors.push_back({SemanticError::VectorCachePolicyNeedsEmbedder{}});
  }

  // Given HNSW settings make the sidecar options, unless those were written
  // with content of their own.
  const auto m = find_integer_option(entries, {"vector.hnsw.m"});
  const auto ef_construction = find_integer_option(entries, {"vector.hnsw.ef_construction"});
  const auto ef_search = find_integer_option(entries, {"vector.hnsw.ef_search"});
  const bool hnsw_given = m || ef_construction || ef_search;
  // With m = 16 and a sidecar text of " {} ", the result is {"vector.hnsw.m":16}. With a sidecar
  // text of {"a":1} that text is kept as written and m is not merged into it. The text is
  // compared, not parsed, so "{ }" counts as content.
  if (hnsw_given && (!sidecar || trimmed(*sidecar) == "{}")) {
    index.sidecar_options_json = hnsw_options_json(m, ef_construction, ef_search);
  } else {
    index.sidecar_options_json = sidecar.value_or("{}");
  }
}

}  // namespace nuxo::ql::analyzer
