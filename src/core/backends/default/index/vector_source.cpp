/*
 * Reads property values from SQLite and turns them into float vectors of the length an index
 * expects. collect_source_vectors runs one query over many entities and sends each value through
 * decode_vector_source_value and vector_from_property_value, stopping at the first that fails.
 * load_vector_source_values serves a single entity and returns its decoded properties without
 * making a vector of them. Errors pass up as text that names the step, or the index and entity,
 * while an entity that does not qualify is left out or reported as absent.
 */
#include "core/backends/default/index/vector_source.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/backends/default/index/dirty_triggers.h"
#include "core/backends/default/value/column_value.h"
#include "core/sqlite/connection.h"
#include "types/codec/property_codec.h"
#include "types/sql_value.h"

namespace nuxo::core {

// The enumerator's number is the array index, so the names must stay in the order of PropertyKind,
// and a new kind needs its name at the matching place.
std::string_view vector_value_kind_name(types::PropertyKind kind) {
  static constexpr std::string_view kNames[] = {
      "null",     "bool",           "integer",        "float",    "string", "date",
      "local_time", "zoned_time",   "local_datetime", "zoned_datetime", "duration", "point",
      "geometry", "geography",      "list",           "vector",   "bytes"};
  return kNames[static_cast<std::size_t>(kind)];
}

namespace {

// The check is made on the narrowed value: 1e39 is finite as a double but not as a 32-bit float,
// and is refused. Nothing is pushed on failure, so out.size() is the position of the offending
// element, counted from 0.
IndexResult push_checked(const VectorIndexDefinition& d, std::string_view label, std::vector<float>& out, double x) {
  const auto f = static_cast<float>(x);
  if (!std::isfinite(f))
    return Err(fmt::format("vector index '{}' received a non-finite value at dimension {} for {}: {}", d.index_name,
                           out.size(), label, f));
  out.push_back(f);
  return {};
}

std::string numeric_list_error(const VectorIndexDefinition& d, std::string_view label, std::string_view found,
                               std::size_t position) {
  return fmt::format("vector index '{}' requires numeric list values for {}; found {} at dimension {}", d.index_name,
                     label, found, position);
}

IndexValue<std::vector<float>> list_vector(const VectorIndexDefinition& d, std::string_view label,
                                          const types::ListValue& list) {
  // Its size doubles as the dimension named in messages, since one float is pushed per accepted
  // item.
  std::vector<float> out;
  auto take = [&](const auto& items) -> IndexResult {
    using Items = std::decay_t<decltype(items)>;
    for (const auto& item : items) {
      // Items of these two containers may be null, which is refused because skipping one would
      // shift the later dimensions.
      if constexpr (std::is_same_v<Items, types::ListValue::Int64s> || std::is_same_v<Items, types::ListValue::Float64s>) {
        if (!item) return Err(numeric_list_error(d, label, "null", out.size()));
        if (auto r = push_checked(d, label, out, static_cast<double>(*item)); !r) return r;
      } else if constexpr (std::is_same_v<Items, types::ListValue::Generic>) {
        // A mixed list is judged item by item, so integers and floats may stand side by side; [1,
        // 2.5, "x"] fails at dimension 2.
        if (const auto* i = std::get_if<std::int64_t>(&item)) {
          if (auto r = push_checked(d, label, out, static_cast<double>(*i)); !r) return r;
        } else if (const auto* f = std::get_if<double>(&item)) {
          if (auto r = push_checked(d, label, out, *f); !r) return r;
        } else {
          return Err(numeric_list_error(d, label, vector_value_kind_name(item.kind()), out.size()));
        }
      } else if constexpr (std::is_same_v<Items, types::ListValue::Strings>) {
        // The loop body runs only if there is an item, so a list of strings or bools fails at
        // dimension 0, while an empty one passes and is left to the length check in
        // vector_from_property_value.
        return Err(numeric_list_error(d, label, item ? "string" : "null", out.size()));
      } else {
        return Err(numeric_list_error(d, label, item ? "bool" : "null", out.size()));
      }
    }
    return {};
  };
  if (auto r = std::visit(take, static_cast<const types::ListVariant&>(list)); !r) return Err(std::move(r).error());
  return out;
}

}  // namespace

IndexValue<std::vector<float>> vector_from_property_value(const VectorIndexDefinition& d, std::string_view label,
                                                          const types::PropertyValue& value) {
  std::vector<float> out;
  if (const auto* list = std::get_if<types::ListValue>(&value)) {
    auto v = list_vector(d, label, *list);
    if (!v) return v;
    out = std::move(*v);
  } else if (const auto* vector = std::get_if<types::VectorValue>(&value)) {
    // Whatever element type the vector stores, its coordinates take the same route through double
    // and the finite check as list items do.
    auto take = [&](const auto& coords) -> IndexResult {
      for (const auto c : coords) {
        if (auto r = push_checked(d, label, out, static_cast<double>(c)); !r) return r;
      }
      return {};
    };
    if (auto r = std::visit(take, vector->values); !r) return Err(std::move(r).error());
  } else {
    return Err(fmt::format("vector index '{}' requires a numeric list or vector for {}; found {}", d.index_name, label,
                           vector_value_kind_name(value.kind())));
  }
  // Comes after both branches so that lists and vectors meet the same length rule. The size is
  // cast to signed to compare with the definition's number.
  if (static_cast<std::int64_t>(out.size()) != d.dimensions)
    return Err(fmt::format("vector index '{}' received {} dimensions for {} but the index expects {}", d.index_name,
                           out.size(), label, d.dimensions));
  return out;
}

IndexValue<types::PropertyValue> decode_vector_source_value(sqlite3_stmt* stmt, int index) {
  auto value = types::decode_property_value(column_value_ref(stmt, index));
  if (!value) return Err(fmt::format("decode vector source property value: {}", value.error().display()));
  return std::move(*value);
}

// Both variants use alias n, for edges too, so the enclosing query must name its entity table that
// way. EXISTS keeps one row for a node that carries several of the wanted labels, where a join
// would repeat it. The names travel as one JSON text: labels A and B with param 2 need just ?2, so
// the SQL does not grow with their number.
std::string vector_label_filter_sql(const VectorIndexDefinition& d, int param) {
  if (d.labels.empty()) return {};
  return d.entity_kind == EntityKind::Node
             ? fmt::format(" AND EXISTS (SELECT 1 FROM label_group_member AS lgm JOIN label_type AS lt"
                           " ON lt.id = lgm.type_id WHERE lgm.group_id = n.label_group_id"
                           " AND lt.type IN (SELECT value FROM json_each(?{})))",
                           param)
             : fmt::format(" AND EXISTS (SELECT 1 FROM edge_type AS et WHERE et.id = n.type_id"
                           " AND et.type IN (SELECT value FROM json_each(?{})))",
                           param);
}

Status<StorageError> bind_vector_label_filter(Statement& stmt, const VectorIndexDefinition& d, int param) {
  // Goes with the empty filter above: without labels the SQL has no placeholder for them, and
  // there is nothing to bind.
  if (d.labels.empty()) return {};
  return stmt.bind_text(param, nlohmann::json(d.labels).dump());
}

// An entity that lost its property or label, or was deleted, yields no row and no error. The drain
// in vector_sync.cpp relies on this: with 4, 7 and 9 queued and vectors returned for 4 and 9, it
// takes 7 as a removal. One bad vector fails the whole call, which is also how noted entities are
// checked while a queue is not yet due.
IndexValue<std::vector<VectorItem>> collect_source_vectors(const Connection& conn, const VectorIndexDefinition& d,
                                                           VectorSourceRows rows) {
  if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
  const bool node = d.entity_kind == EntityKind::Node;
  std::vector<VectorItem> items;
  // Key and label names are bound, never spliced: they are host text.
  std::string label_filter = vector_label_filter_sql(d, 2);
  const bool some = rows != VectorSourceRows::All;
  if (some) {
    // The placeholders are numbered explicitly, so ?3 keeps its number when an index without
    // labels leaves ?2 out. IN also absorbs an entity listed more than once. Only fixed table
    // names are formatted into the text.
    label_filter += fmt::format(" AND n.id IN (SELECT entity_id FROM {} WHERE index_name = ?3)",
                                rows == VectorSourceRows::Queued ? "nuxo_vector_dirty" : kVectorUncheckedTable);
  }
  // WHERE 1 = 1 lets the filters begin with AND, or be empty. A property name missing from
  // key_dict makes the subquery NULL, which matches no row, so the result is empty rather than an
  // error. The order by id is needed by the drain, which walks the ids and these vectors side by
  // side.
  const std::string sql = fmt::format(
      fmt::runtime(node ? "SELECT n.id, np.value FROM node AS n JOIN node_property AS np ON np.node_id = n.id"
             " AND np.key_id = (SELECT id FROM key_dict WHERE name = ?1) WHERE 1 = 1{} ORDER BY n.id"
           : "SELECT n.id, np.value FROM edge AS n JOIN edge_property AS np ON np.edge_id = n.id"
             " AND np.key_id = (SELECT id FROM key_dict WHERE name = ?1) WHERE 1 = 1{} ORDER BY n.id"),
      label_filter);
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  // Takes the first property of the definition, so there must be at least one.
  if (auto r = stmt->bind_text(1, d.properties.front()); !r) return Err(sqlite_text(r.error()));
  if (auto r = bind_vector_label_filter(*stmt, d, 2); !r) return Err(sqlite_text(r.error()));
  if (some) {
    if (auto r = stmt->bind_text(3, d.index_name); !r) return Err(sqlite_text(r.error()));
  }
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    // A step that succeeds without a row marks the end of the result.
    if (!*row) break;
    const std::int64_t id = stmt->column_int64(0);
    auto value = decode_vector_source_value(stmt->get(), 1);
    if (!value) return Err(std::move(value).error());
    // Built per row so that a message can name the entity, as in "node 12".
    const std::string label = fmt::format("{} {}", entity_kind_word(d.entity_kind), id);
    auto vector = vector_from_property_value(d, label, *value);
    if (!vector) return Err(std::move(vector).error());
    items.emplace_back(id, std::move(*vector));
  }
  return items;
}

}  // namespace nuxo::core

namespace nuxo::core {
namespace {

// A node can have several labels, or none, which gives an empty list; an edge is looked up through
// its single type_id.
IndexValue<std::vector<std::string>> vector_entity_labels(const Connection& conn, const VectorIndexDefinition& d,
                                                          std::int64_t id) {
  auto stmt = conn.prepare(
      d.entity_kind == EntityKind::Node
          ? "SELECT lt.type\n FROM node AS n\n JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
            " JOIN label_type AS lt ON lt.id = lgm.type_id\n WHERE n.id = ?1\n ORDER BY lgm.ordinal"
          : "SELECT et.type\n FROM edge AS e\n JOIN edge_type AS et ON et.id = e.type_id\n WHERE e.id = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_int64(1, id); !r) return Err(sqlite_text(r.error()));
  std::vector<std::string> labels;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) return labels;
    labels.emplace_back(stmt->column_text(0));
  }
}

IndexValue<bool> vector_entity_exists(const Connection& conn, const VectorIndexDefinition& d, std::int64_t id) {
  auto stmt = conn.prepare(d.entity_kind == EntityKind::Node ? "SELECT 1 FROM node WHERE id = ?1"
                                                             : "SELECT 1 FROM edge WHERE id = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_int64(1, id); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  // The step's own result is the answer: a row means the entity exists.
  return *row;
}

}  // namespace

// The checks run from cheap to costly: existence, labels, then properties. An absent result is a
// success with an empty optional, so callers must look at both levels: an error means the database
// or a decode failed, not that the entity is gone.
IndexValue<std::optional<VectorSourceValues>> load_vector_source_values(const Connection& conn,
                                                                        const VectorIndexDefinition& d,
                                                                        std::int64_t id) {
  using Absent = std::optional<VectorSourceValues>;
  auto exists = vector_entity_exists(conn, d, id);
  if (!exists) return Err(std::move(exists).error());
  if (!*exists) return Absent{};
  if (!d.labels.empty()) {
    auto labels = vector_entity_labels(conn, d, id);
    if (!labels) return Err(std::move(labels).error());
    // One shared label is enough, and an index without labels skips this test altogether.
    const bool qualifies = std::any_of(labels->begin(), labels->end(), [&](const std::string& l) {
      return std::find(d.labels.begin(), d.labels.end(), l) != d.labels.end();
    });
    if (!qualifies) return Absent{};
  }
  auto stmt = conn.prepare(d.entity_kind == EntityKind::Node
                               ? "SELECT kd.name, np.value\n FROM node_property AS np\n JOIN key_dict AS kd ON "
                                 "kd.id = np.key_id\n WHERE np.node_id = ?1\n ORDER BY kd.name"
                               : "SELECT kd.name, ep.value\n FROM edge_property AS ep\n JOIN key_dict AS kd ON "
                                 "kd.id = ep.key_id\n WHERE ep.edge_id = ?1\n ORDER BY kd.name");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_int64(1, id); !r) return Err(sqlite_text(r.error()));
  // Every property of the entity is decoded before any is chosen, so a decode error is returned
  // even for one the index does not name.
  VectorSourceValues all;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) break;
    auto value = decode_vector_source_value(stmt->get(), 1);
    if (!value) return Err(std::move(value).error());
    all.push_back(VectorSourceValue{std::string(stmt->column_text(0)), std::move(*value)});
  }
  VectorSourceValues selected;
  // A "*" anywhere in the list wins over the names beside it and keeps the query's order by name.
  if (std::find(d.properties.begin(), d.properties.end(), "*") != d.properties.end()) {
    selected = std::move(all);
  } else {
    // Here the definition's order decides, not the name order: properties title and body give
    // title first, though the query returned body first. A missing property is skipped, and an
    // entry is copied because all may be searched for the same name again.
    for (const std::string& property : d.properties) {
      auto it = std::find_if(all.begin(), all.end(), [&](const VectorSourceValue& v) { return *v.name == property; });
      if (it != all.end()) selected.push_back(*it);
    }
  }
  // Covers an entity without properties under "*" as well as one that has none of the named ones.
  if (selected.empty()) return Absent{};
  return Absent{std::move(selected)};
}

}  // namespace nuxo::core
