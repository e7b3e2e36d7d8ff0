#include "core/backends/default/index/dirty_triggers.h"

#include <array>

#include <fmt/format.h>

namespace nuxo::core {
namespace {

struct Trigger {
  std::string_view event;
  std::string_view timing;  // "AFTER INSERT ON node", ...
  std::string_view when;    // condition, or empty
  bool relationship;
  std::array<std::string_view, 2> ids;  // second empty when one id
};

// In table order; dropped in reverse order per table.
constexpr std::array<Trigger, 12> kTriggers = {{
    {"node_insert", "AFTER INSERT ON node", "", false, {"NEW.id", ""}},
    {"node_delete", "BEFORE DELETE ON node", "", false, {"OLD.id", ""}},
    {"node_label_update", "AFTER UPDATE OF label_group_id ON node", "OLD.label_group_id <> NEW.label_group_id", false,
     {"OLD.id", "NEW.id"}},
    {"node_property_insert", "AFTER INSERT ON node_property", "", false, {"NEW.node_id", ""}},
    {"node_property_delete", "BEFORE DELETE ON node_property", "", false, {"OLD.node_id", ""}},
    {"node_property_update", "AFTER UPDATE OF node_id, key_id, value ON node_property", "", false,
     {"OLD.node_id", "NEW.node_id"}},
    {"edge_insert", "AFTER INSERT ON edge", "", true, {"NEW.id", ""}},
    {"edge_delete", "BEFORE DELETE ON edge", "", true, {"OLD.id", ""}},
    {"edge_update", "AFTER UPDATE OF type_id ON edge", "OLD.type_id <> NEW.type_id", true, {"OLD.id", "NEW.id"}},
    {"edge_property_insert", "AFTER INSERT ON edge_property", "", true, {"NEW.edge_id", ""}},
    {"edge_property_delete", "BEFORE DELETE ON edge_property", "", true, {"OLD.edge_id", ""}},
    {"edge_property_update", "AFTER UPDATE OF edge_id, key_id, value ON edge_property", "", true,
     {"OLD.edge_id", "NEW.edge_id"}},
}};

std::string_view prefix(DirtySide side) { return side == DirtySide::Fulltext ? "__nuxo_fts_" : "__nuxo_vector_"; }

std::string note_table(DirtySide side, bool relationship) {
  return fmt::format("{}dirty_{}", prefix(side), relationship ? "relationship" : "node");
}

std::string insert_note(DirtySide side, bool relationship, std::string_view id) {
  if (side == DirtySide::Fulltext)
    return fmt::format("INSERT OR IGNORE INTO {}(entity_id) VALUES ({});", note_table(side, relationship), id);
  return fmt::format("INSERT INTO {}(entity_id) VALUES ({}) ON CONFLICT(entity_id) DO NOTHING;",
                     note_table(side, relationship), id);
}

}  // namespace

std::string drop_dirty_triggers_sql(DirtySide side) {
  std::string sql;
  // Node triggers newest first, then the edge triggers likewise.
  for (int first : {0, 6}) {
    for (int i = first + 5; i >= first; --i) {
      sql += fmt::format("DROP TRIGGER IF EXISTS {}{}_dirty;\n", prefix(side), kTriggers[static_cast<std::size_t>(i)].event);
    }
  }
  sql += fmt::format("DROP TABLE IF EXISTS {};\n", note_table(side, true));
  sql += fmt::format("DROP TABLE IF EXISTS {};\n", note_table(side, false));
  return sql;
}

std::string install_dirty_triggers_sql(DirtySide side) {
  std::string sql = drop_dirty_triggers_sql(side);
  for (bool relationship : {false, true}) {
    sql += side == DirtySide::Fulltext
               ? fmt::format("CREATE TEMP TABLE {}(entity_id INTEGER NOT NULL);\n", note_table(side, relationship))
               : fmt::format("CREATE TEMP TABLE {}(entity_id INTEGER PRIMARY KEY) WITHOUT ROWID;\n",
                             note_table(side, relationship));
  }
  for (const Trigger& t : kTriggers) {
    std::string body = insert_note(side, t.relationship, t.ids[0]);
    if (!t.ids[1].empty()) body += " " + insert_note(side, t.relationship, t.ids[1]);
    sql += fmt::format("CREATE TEMP TRIGGER {}{}_dirty {}{} BEGIN {} END;\n", prefix(side), t.event, t.timing,
                       t.when.empty() ? std::string() : fmt::format(" WHEN {}", t.when), body);
  }
  return sql;
}

std::string copy_dirty_marks_sql(DirtySide side) {
  std::string sql;
  for (bool relationship : {false, true}) {
    const std::string_view kind = relationship ? "RELATIONSHIP" : "NODE";
    if (side == DirtySide::Fulltext) {
      sql += fmt::format(
          "INSERT OR IGNORE INTO nuxo_fulltext_dirty(entity_kind, entity_id) SELECT DISTINCT '{}', entity_id FROM {};\n",
          kind, note_table(side, relationship));
    } else {
      sql += fmt::format(
          "INSERT OR IGNORE INTO nuxo_vector_dirty(index_name, entity_kind, entity_id) SELECT idx.index_name, '{0}', "
          "dirty.entity_id FROM (SELECT DISTINCT entity_id FROM {1}) AS dirty JOIN nuxo_vector_index_catalog AS idx "
          "ON idx.entity_kind = '{0}';\n",
          kind, note_table(side, relationship));
    }
  }
  return sql + drop_dirty_triggers_sql(side);
}

}  // namespace nuxo::core
