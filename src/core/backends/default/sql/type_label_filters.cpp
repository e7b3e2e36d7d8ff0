/*
 * Turns relationship type and label names into catalog ids and writes the SQL conditions and joins
 * that test them. resolve_edge_type_ids and label_group_ids_for_labels first peek at the cached
 * dictionary and query the catalog over the connection only when a name is missing there. A type
 * name without an id is kept as text and compared with the edge_type table when the statement
 * runs. A failed catalog call is reported as an internal error with a fixed message.
 */
#include "core/backends/default/sql/type_label_filters.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

namespace {

// The returned map has no entry for a name without an id, so callers must test each find. The
// catalog's own error is replaced by the given message.
Result<NameIdMap, QueryError> lookup(const EmitterContext& ctx, Dict dict, std::span<const std::string> names,
                                     std::string_view failure) {
  std::vector<std::string_view> views(names.begin(), names.end());
  auto ids = ctx.catalog->lookup_dict_ids(*ctx.connection, dict, views);
  if (!ids) return Err(internal_error(std::string(failure)));
  return std::move(*ids);
}

// The ids of names that are all in the dictionary cache, in their order;
// none when one is not (the catalog lookup then refreshes the cache).
std::optional<std::vector<std::int64_t>> cached_ids(const EmitterContext& ctx, Dict dict,
                                                    std::span<const std::string> names) {
  std::vector<std::int64_t> ids;
  ids.reserve(names.size());
  for (const auto& name : names) {
    const std::optional<std::int64_t> id = ctx.catalog->peek_dict_id(dict, name);
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

std::string joined_ids(std::span<const std::int64_t> ids) { return fmt::format("{}", fmt::join(ids, ", ")); }

std::string joined_literals(std::span<const std::string> names) {
  return join_sql(sql_text_literals(names), ", ");
}

}  // namespace

// Gives the ids in the order of the names, repeats included. One name without an id makes the
// whole result an empty optional, whereas a segment that names no types gives a present but empty
// list; callers must keep the two apart.
Result<std::optional<std::vector<std::int64_t>>, QueryError> resolve_segment_type_ids(const EmitterContext& ctx,
                                                                                      const VarLenSegment& segment) {
  auto ids = lookup(ctx, Dict::EdgeTypes, segment.types, msg::kEdgeTypeLookupFailed);
  if (!ids) return Err(std::move(ids).error());
  std::vector<std::int64_t> out;
  for (const auto& name : segment.types) {
    auto it = ids->find(name);
    if (it == ids->end()) return std::optional<std::vector<std::int64_t>>();
    out.push_back(it->second);
  }
  return std::optional<std::vector<std::int64_t>>(std::move(out));
}

// Splits the names into ids and names without an id. Both lists are empty only when no types were
// given, which stands for no restriction.
Result<EdgeTypeIds, QueryError> resolve_edge_type_ids(const EmitterContext& ctx, std::span<const std::string> types) {
  EdgeTypeIds out;
  if (types.empty()) return out;
  if (auto cached = cached_ids(ctx, Dict::EdgeTypes, types)) {
    // The cache answers for all names or for none, so unknown stays empty on this branch.
    out.known = std::move(*cached);
  } else {
    auto ids = lookup(ctx, Dict::EdgeTypes, types, msg::kEdgeTypeLookupFailed);
    if (!ids) return Err(std::move(ids).error());
    for (const auto& name : types) {
      if (auto it = ids->find(name); it != ids->end()) {
        out.known.push_back(it->second);
      } else {
        out.unknown.push_back(name);
      }
    }
  }
  // std::unique removes only neighbouring repeats, hence the sort: 7, 3, 7 becomes 3, 7.
  std::sort(out.known.begin(), out.known.end());
  out.known.erase(std::unique(out.known.begin(), out.known.end()), out.known.end());
  return out;
}

// One id gives "e.type_id = 5", two give "e.type_id IN (5, 8)". An empty list would give "IN ()",
// which SQLite accepts and which matches no row.
std::string id_match_sql(std::string_view column, std::span<const std::int64_t> ids) {
  if (ids.size() == 1) return std::string(column) + " = " + std::to_string(ids.front());
  return fmt::format("{} IN ({})", column, joined_ids(ids));
}

// Here an empty list means no filter, unlike in id_match_sql, so it returns before that call. The
// leading AND requires a condition already in place before it.
std::string type_id_filter_sql(std::string_view alias, std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  return " AND " + id_match_sql(std::string(alias) + ".type_id", ids);
}

// Returns none when there is nothing to test. Names without an id go through a subquery on
// edge_type, so they match if the type exists by the time the statement runs.
std::optional<std::string> edge_type_condition_sql(std::string_view type_id_column, const EdgeTypeIds& types) {
  std::vector<std::string> tests;
  if (!types.known.empty()) tests.push_back(fmt::format("{} IN ({})", type_id_column, joined_ids(types.known)));
  if (!types.unknown.empty()) {
    tests.push_back(fmt::format("{} IN (SELECT id FROM edge_type WHERE type IN ({}))", type_id_column,
                                joined_literals(types.unknown)));
  }
  if (tests.empty()) return std::nullopt;
  if (tests.size() == 1) return tests.front();
  // The parentheses keep the OR together when the caller combines the condition with AND, which
  // binds tighter.
  return parenthesized(join_sql(tests, " OR "));
}

// Appends at most one join, under the alias e{i}t. With a type filter the join carries the test in
// its ON clause and also supplies the type name, so the needs sets are not consulted.
Status<QueryError> edge_type_join_sql(std::string& out, const SegmentRel& rel, const EmitterContext& ctx,
                                      const NeedsSets& needs, bool skip_type_filter) {
  const std::int64_t i = rel.number;
  if (!rel.types.empty() && !skip_type_filter) {
    auto types = resolve_edge_type_ids(ctx, rel.types);
    if (!types) return Err(std::move(types).error());
    if (!types->known.empty() && !types->unknown.empty()) {
      out += fmt::format("JOIN edge_type e{0}t ON e{0}t.id = e{0}.type_id AND (e{0}.type_id IN ({1}) OR e{0}t.type IN ({2}))\n",
                         i, joined_ids(types->known), joined_literals(types->unknown));
    } else if (!types->unknown.empty()) {
      out += fmt::format("JOIN edge_type e{0}t ON e{0}t.id = e{0}.type_id AND e{0}t.type IN ({1})\n", i,
                         joined_literals(types->unknown));
    } else {
      // The types are not empty and none is unknown, so the known list has at least one id.
      out += fmt::format("JOIN edge_type e{0}t ON e{0}t.id = e{0}.type_id AND e{0}.type_id IN ({1})\n", i,
                         joined_ids(types->known));
    }
    return {};
  }
  // Reached when no types are named or the caller has filtered them already. The join then serves
  // only to make the type row available.
  if (needs.rel_types.contains(i) || needs.rel_props.contains(i)) {
    out += fmt::format("JOIN edge_type e{0}t ON e{0}t.id = e{0}.type_id\n", i);
  }
  return {};
}

std::vector<std::string> sql_text_literals(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(sql_string_literal(name));
  return out;
}

// An empty result stands both for no labels given and for labels that no group satisfies, so
// callers must check the labels themselves to tell them apart.
Result<std::vector<std::int64_t>, QueryError> label_group_ids_for_labels(const EmitterContext& ctx,
                                                                          std::span<const std::string> labels) {
  if (labels.empty()) return std::vector<std::int64_t>();
  if (auto cached = cached_ids(ctx, Dict::Labels, labels)) {
    auto groups = ctx.catalog->lookup_label_group_ids(*ctx.connection, *cached);
    if (!groups) return Err(internal_error(std::string(msg::kLabelGroupLookupFailed)));
    return std::move(*groups);
  }
  // Repeats are dropped in order of first appearance, so each label is looked up once.
  std::vector<std::string> unique;
  for (const auto& label : labels) {
    if (std::find(unique.begin(), unique.end(), label) == unique.end()) unique.push_back(label);
  }
  if (unique.empty()) return std::vector<std::int64_t>();
  auto ids = lookup(ctx, Dict::Labels, unique, msg::kLabelGroupLookupFailed);
  if (!ids) return Err(std::move(ids).error());
  std::vector<std::int64_t> label_ids;
  for (const auto& label : unique) {
    auto it = ids->find(label);
    // A label without an id belongs to no node, so the labels cannot all be present and no group
    // qualifies.
    if (it == ids->end()) return std::vector<std::int64_t>();
    label_ids.push_back(it->second);
  }
  auto groups = ctx.catalog->lookup_label_group_ids(*ctx.connection, label_ids);
  if (!groups) return Err(internal_error(std::string(msg::kLabelGroupLookupFailed)));
  return std::move(*groups);
}

// Collects the groups that hold at least one of the labels. A label without an id is skipped,
// since the others can still match.
Result<std::vector<std::int64_t>, QueryError> label_group_ids_for_any_label(const EmitterContext& ctx,
                                                                             std::span<const std::string> labels) {
  auto ids = lookup(ctx, Dict::Labels, labels, msg::kLabelIdsLookupFailed);
  if (!ids) return Err(std::move(ids).error());
  std::vector<std::int64_t> groups;
  for (const auto& label : labels) {
    auto it = ids->find(label);
    if (it == ids->end()) continue;
    auto with = ctx.catalog->cached_label_groups_with_label(*ctx.connection, it->second);
    if (!with) return Err(internal_error(std::string(msg::kLabelGroupLookupFailed)));
    groups.insert(groups.end(), with->begin(), with->end());
  }
  // A group holding two of the labels is collected twice: 4, 9 and 2, 4 become 2, 4, 9.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups;
}

}  // namespace nuxo::core
