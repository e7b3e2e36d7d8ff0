#include "core/backends/default/index/fulltext_index_definition.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

bool ftdef_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

IndexResult ftdef_run(const Connection& conn, std::string_view sql, std::string_view name,
                      std::optional<std::string_view> second = std::nullopt) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, name); !r) return Err(sqlite_text(r.error()));
  if (second) {
    if (auto r = stmt->bind_text(2, *second); !r) return Err(sqlite_text(r.error()));
  }
  if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

// The entity's labels (or its type) as stored, none when the entity is gone.
IndexValue<std::optional<std::vector<std::string>>> ftdef_entity_labels(const Connection& conn, EntityKind kind,
                                                                       std::int64_t id) {
  auto stmt = conn.prepare(kind == EntityKind::Node
                               ? "SELECT COALESCE(json_group_array(type), '[]')\n"
                                 "  FROM (SELECT lt.type AS type\n"
                                 "          FROM node AS n\n"
                                 "          JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
                                 "          JOIN label_type AS lt ON lt.id = lgm.type_id\n"
                                 "         WHERE n.id = ?1\n"
                                 "         ORDER BY lgm.ordinal),\n"
                                 "       (SELECT 1 FROM node WHERE id = ?1)"
                               : "SELECT et.type FROM edge AS e JOIN edge_type AS et ON et.id = e.type_id WHERE e.id = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_int64(1, id); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::optional<std::vector<std::string>>{};
  if (kind == EntityKind::Relationship)
    return std::optional<std::vector<std::string>>{std::vector<std::string>{std::string(stmt->column_text(0))}};
  auto labels = parse_index_string_array("node labels_json", stmt->column_text(0));
  if (!labels) return Err(std::move(labels).error());
  return std::optional<std::vector<std::string>>{std::move(*labels)};
}

}  // namespace

bool index_has_all_properties(const FulltextIndexDefinition& definition) {
  return std::find(definition.properties.begin(), definition.properties.end(), "*") != definition.properties.end();
}

IndexResult validate_fulltext_index_definition(const FulltextIndexDefinition& d) {
  if (ftdef_blank(d.index_name)) return Err(std::string("fulltext index name cannot be empty"));
  if (d.properties.empty()) return Err(std::string("fulltext index requires at least one property or n.*"));
  for (const auto& property : d.properties) {
    if (ftdef_blank(property)) return Err(std::string("fulltext index property name cannot be empty"));
  }
  if (d.analyzer != "standard" && d.analyzer != "default")
    return Err(fmt::format("unsupported fulltext analyzer '{}'; supported analyzer is '{}'", d.analyzer, "standard"));
  return {};
}

IndexValue<std::optional<FulltextIndexDefinition>> load_fulltext_index_definition(const Connection& conn,
                                                                                  std::string_view index_name) {
  auto stmt = conn.prepare(
      "SELECT index_name, entity_kind, labels_json, properties_json, analyzer, options_json\n"
      "  FROM nuxo_fulltext_index_catalog\n"
      " WHERE index_name = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::optional<FulltextIndexDefinition>{};
  FulltextIndexDefinition d;
  d.index_name = std::string(stmt->column_text(0));
  const std::string_view kind = stmt->column_text(1);
  if (kind == "NODE") d.entity_kind = EntityKind::Node;
  else if (kind == "RELATIONSHIP") d.entity_kind = EntityKind::Relationship;
  else return Err(fmt::format("unsupported fulltext entity_kind '{}'", kind));
  auto labels = parse_index_string_array("labels_json", stmt->column_text(2));
  if (!labels) return Err(std::move(labels).error());
  d.labels = std::move(*labels);
  auto properties = parse_index_string_array("properties_json", stmt->column_text(3));
  if (!properties) return Err(std::move(properties).error());
  d.properties = std::move(*properties);
  d.analyzer = std::string(stmt->column_text(4));
  d.options_json = std::string(stmt->column_text(5));
  return std::optional<FulltextIndexDefinition>{std::move(d)};
}

IndexValue<std::vector<std::string>> list_fulltext_index_names(const Connection& conn) {
  return read_index_names(conn, "SELECT index_name FROM nuxo_fulltext_index_catalog ORDER BY index_name");
}

IndexValue<std::vector<FulltextIndexDefinition>> list_fulltext_indexes(const Connection& conn) {
  auto names = list_fulltext_index_names(conn);
  if (!names) return Err(std::move(names).error());
  std::vector<FulltextIndexDefinition> definitions;
  for (const std::string& name : *names) {
    auto loaded = load_fulltext_index_definition(conn, name);
    if (!loaded) return Err(std::move(loaded).error());
    if (*loaded) definitions.push_back(std::move(**loaded));
  }
  return definitions;
}

IndexValue<bool> any_fulltext_index_exists(const Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'nuxo_fulltext_index_catalog')");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row || stmt->column_int64(0) == 0) return false;
  auto any = conn.prepare("SELECT EXISTS(SELECT 1 FROM nuxo_fulltext_index_catalog LIMIT 1)");
  if (!any) return Err(sqlite_text(any.error()));
  auto found = any->step();
  if (!found) return Err(sqlite_text(found.error()));
  return *found && any->column_int64(0) != 0;
}

IndexResult mark_fulltext_index_online(const Connection& conn, std::string_view index_name) {
  return ftdef_run(conn,
                   "UPDATE nuxo_fulltext_index_catalog\n"
                   "            SET state = 'ONLINE',\n"
                   "                generation = generation + 1,\n"
                   "                failure_message = NULL\n"
                   "          WHERE index_name = ?1",
                   index_name);
}

IndexResult mark_fulltext_index_failed(const Connection& conn, std::string_view index_name, std::string_view message) {
  return ftdef_run(conn,
                   "UPDATE nuxo_fulltext_index_catalog\n"
                   "            SET state = 'FAILED',\n"
                   "                failure_message = ?2\n"
                   "          WHERE index_name = ?1",
                   index_name, message);
}

IndexValue<std::optional<FulltextDocument>> fulltext_document(const Connection& conn, const FulltextIndexDefinition& d,
                                                             std::int64_t entity_id) {
  auto labels = ftdef_entity_labels(conn, d.entity_kind, entity_id);
  if (!labels) return Err(std::move(labels).error());
  if (!*labels) return std::optional<FulltextDocument>{};
  if (!d.labels.empty() && std::none_of((*labels)->begin(), (*labels)->end(), [&](const std::string& label) {
        return std::find(d.labels.begin(), d.labels.end(), label) != d.labels.end();
      }))
    return std::optional<FulltextDocument>{};
  auto stmt = conn.prepare(d.entity_kind == EntityKind::Node
                               ? "SELECT kd.name, np.value\n"
                                 "  FROM node_property AS np\n"
                                 "  JOIN key_dict AS kd ON kd.id = np.key_id\n"
                                 " WHERE np.node_id = ?1\n"
                                 "   AND typeof(np.value) = 'text'\n"
                                 " ORDER BY kd.name"
                               : "SELECT kd.name, ep.value\n"
                                 "  FROM edge_property AS ep\n"
                                 "  JOIN key_dict AS kd ON kd.id = ep.key_id\n"
                                 " WHERE ep.edge_id = ?1\n"
                                 "   AND typeof(ep.value) = 'text'\n"
                                 " ORDER BY kd.name");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_int64(1, entity_id); !r) return Err(sqlite_text(r.error()));
  const bool all = index_has_all_properties(d);
  FulltextDocument document;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) break;
    std::string name(stmt->column_text(0));
    if (!all && std::find(d.properties.begin(), d.properties.end(), name) == d.properties.end()) continue;
    document.emplace_back(std::move(name), std::string(stmt->column_text(1)));
  }
  return std::optional<FulltextDocument>{std::move(document)};
}

}  // namespace nuxo::core
