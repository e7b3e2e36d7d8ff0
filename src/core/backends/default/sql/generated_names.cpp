/*
 * Writes the column texts of a read's last SELECT and the hashed aliases of joined property rows.
 * Both list-entry functions drop hidden items first and rebuild a post-aggregation scalar from its
 * expression. They differ on the other items: the limited form qualifies the column with the
 * limited CTE and wraps nodes and relationships in tagged JSON. An empty optional means the item
 * has no column, while an error means its SQL could not be written, so callers must tell the two
 * apart.
 */
#include "core/backends/default/sql/generated_names.h"

#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/projection_expr_sql.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

using Entry = Result<std::optional<std::string>, QueryError>;

Entry as_column(const Result<std::string, QueryError>& value, std::string_view alias) {
  if (!value) return Err(value.error());
  return std::optional<std::string>(*value + " AS " + sql_quote_ident(alias));
}

// The pointer looks into the item and is valid no longer than it. Scalars of other phases give
// null too, so callers read them as finished columns.
const ReturnItem::Scalar* post_agg_scalar(const ReturnItem& item) {
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  return scalar != nullptr && scalar->phase == ScalarPhase::PostAgg ? scalar : nullptr;
}

// Needs bits between 1 and 63: at 0 the right shift would be by 64, which is undefined for a
// 64-bit value.
std::uint64_t rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

}  // namespace

bool is_visible_item_alias(std::string_view alias) {
  return !alias.starts_with(kHiddenSortPrefix) && !alias.starts_with(kHiddenAggPrefix);
}

Entry select_list_entry(const ReturnItem& item) {
  const std::string& alias = return_item_alias(item);
  if (!is_visible_item_alias(alias)) return std::optional<std::string>();
  if (const auto* scalar = post_agg_scalar(item)) return as_column(outer_scalar_expr_sql(scalar->expr), alias);
  return std::optional<std::string>(sql_quote_ident(alias));
}

Entry limited_select_list_entry(const ReturnItem& item) {
  const std::string& alias = return_item_alias(item);
  if (!is_visible_item_alias(alias)) return std::optional<std::string>();
  const std::string column = std::string(kLimitedRowsCte) + "." + sql_quote_ident(alias);
  if (std::holds_alternative<ReturnItem::Node>(item.node)) {
    return as_column(runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql(column)), alias);
  }
  if (std::holds_alternative<ReturnItem::Edge>(item.node)) {
    return as_column(runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG, edge_json_by_id_sql(column)), alias);
  }
  if (const auto* scalar = post_agg_scalar(item)) return as_column(outer_scalar_expr_sql(scalar->expr), alias);
  return as_column(column, alias);
}

std::uint64_t siphash13(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  const auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Length rounded down to full 8-byte words: 13 bytes give 8 here, and the other 5 go into the
  // last word.
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Reading from the highest byte down puts p[i] in the lowest bits, so the hash is the same on
    // hosts of either byte order.
    for (std::size_t j = 8; j-- > 0;) m = (m << 8) | p[i + j];
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The low 8 bits of the length fill the top byte. At most 7 tail bytes follow in bits 0 to 55,
  // so they never overlap it. This word is mixed in even when the tail is empty.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t j = 0; whole + j < bytes.size(); ++j) last |= static_cast<std::uint64_t>(p[whole + j]) << (8 * j);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string gf_alias(std::string_view prefix, std::string_view name) {
  std::string fragment;
  fragment.reserve(name.size() + 1);
  for (const char c : name) {
    // A UTF-8 continuation byte belongs to the character already replaced.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    fragment.push_back(alnum ? c : '_');
  }
  // An alias part must not start with a digit: "1a" becomes "_1a", and an empty name becomes "_".
  if (fragment.empty() || (fragment.front() >= '0' && fragment.front() <= '9')) fragment.insert(0, "_");
  std::string hashed(name);
  hashed.push_back('\xFF');
  // The prefix is not hashed, so one name under two prefixes shares its suffix and the prefixes
  // alone keep those aliases apart.
  return fmt::format("{}{}_{:x}", prefix, fragment, siphash13(hashed));
}

}  // namespace nuxo::core
