/*
 * Runs the filter as a chain of SQL lookups on one connection: names become dictionary ids, the
 * ids and values find the target nodes, and an edge query walks back from those targets to the
 * nodes that point at them. An unknown name or an empty step ends the chain with an empty set,
 * which is a valid answer and not an error. The target rows stay in memory until the end because
 * the count of distinct values refers to their strings.
 */
#include "core/backends/default/index/vector_filter_targets.h"

#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// A name with no row gives a successful result holding nullopt, while the error side is kept for
// SQLite failures, so callers test both levels.
IndexValue<std::optional<std::int64_t>> vft_dictionary_id(const Connection& conn, const char* sql,
                                                          const std::string& name) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{stmt->column_int64(0)};
}

// The first 12 characters (code points) of a text.
std::string vft_prefix(const std::string& text) {
  // SQLite's substr also counts characters, so this cut has to agree with the one in the query
  // below. Bytes of the form 10xxxxxx continue a character: for "é" (C3 A9) the first step passes
  // C3, the inner loop passes A9, and one character is counted.
  std::size_t end = 0;
  for (int chars = 0; end < text.size() && chars < 12; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

IndexValue<AllowedNodeSet> allowed_vector_sources(const Connection& conn, const VectorFilterTargets& t) {
  if (t.values.empty()) return AllowedNodeSet{};
  auto type_id = vft_dictionary_id(conn, "SELECT id FROM edge_type WHERE type = ?1", t.rel_type);
  if (!type_id) return Err(std::move(type_id).error());
  auto label_id = vft_dictionary_id(conn, "SELECT id FROM label_type WHERE type = ?1", t.label);
  if (!label_id) return Err(std::move(label_id).error());
  auto key_id = vft_dictionary_id(conn, "SELECT id FROM key_dict WHERE name = ?1", t.key);
  if (!key_id) return Err(std::move(key_id).error());
  if (!*type_id || !*label_id || !*key_id) return AllowedNodeSet{};

  // The prefix test only narrows the index search; the test on the full value decides.
  // "Introduction A" and "Introduction B" share the prefix "Introduction", which the set holds
  // once.
  std::set<std::string> prefixes;
  for (const std::string& v : t.values) prefixes.insert(vft_prefix(v));
  // INDEXED BY makes the prepare fail when that index cannot be used, instead of falling back to
  // another plan.
  auto targets = conn.prepare(
      "SELECT name_prop.node_id, name_prop.value\n"
      " FROM node_property AS name_prop INDEXED BY idx_np_key_txt12\n"
      " JOIN node AS target ON target.id = name_prop.node_id\n"
      " JOIN label_group_member AS lgm\n ON lgm.group_id = target.label_group_id\n AND lgm.type_id = ?1\n"
      " WHERE name_prop.key_id = ?2\n AND typeof(name_prop.value) = 'text'\n"
      " AND substr(name_prop.value, 1, 12) IN (SELECT value FROM json_each(?3))\n"
      " AND name_prop.value IN (SELECT value FROM json_each(?4))");
  if (!targets) return Err(sqlite_text(targets.error()));
  // All four binds run before the first result is looked at. The replace handler keeps dump from
  // throwing on text that is not valid UTF-8.
  for (auto r : {targets->bind_int64(1, **label_id), targets->bind_int64(2, **key_id),
                 targets->bind_text(3, nlohmann::json(prefixes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
                 targets->bind_text(4, nlohmann::json(t.values).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))}) {
    if (!r) return Err(sqlite_text(r.error()));
  }
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (;;) {
    auto row = targets->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) break;
    rows.emplace_back(targets->column_int64(0), std::string(targets->column_text(1)));
  }
  if (rows.empty()) return AllowedNodeSet{};

  auto sources = conn.prepare(
      "SELECT e.to_node, e.from_node\n FROM edge AS e INDEXED BY idx_edge_type_to_from_id\n"
      " WHERE e.type_id = ?1\n AND e.to_node IN (SELECT value FROM json_each(?2))");
  if (!sources) return Err(sqlite_text(sources.error()));
  nlohmann::json target_ids = nlohmann::json::array();
  // The pointers lead into rows, so rows must not grow or move from here on.
  std::map<std::int64_t, const std::string*> value_of;
  for (const auto& [id, value] : rows) {
    target_ids.push_back(id);
    value_of.emplace(id, &value);
  }
  if (auto r = sources->bind_int64(1, **type_id); !r) return Err(sqlite_text(r.error()));
  if (auto r = sources->bind_text(2, target_ids.dump()); !r) return Err(sqlite_text(r.error()));
  std::vector<std::int64_t> any;
  std::map<std::int64_t, std::set<std::string_view>> seen;
  for (;;) {
    auto row = sources->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) break;
    const std::int64_t from = sources->column_int64(1);
    if (!t.exact_count) {
      any.push_back(from);
    } else {
      // Values are counted, not targets: with an exact count of 2, a node linked to two "red"
      // targets has 1 and is dropped, while "red" and "blue" keep it.
      seen[from].insert(*value_of.at(sources->column_int64(0)));
    }
  }
  if (t.exact_count) {
    for (const auto& [node, values] : seen) {
      if (static_cast<std::int64_t>(values.size()) == *t.exact_count) any.push_back(node);
    }
  }
  return AllowedNodeSet::of(std::move(any));
}

}  // namespace nuxo::core
