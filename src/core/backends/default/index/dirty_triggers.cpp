#include "core/backends/default/index/dirty_triggers.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {
namespace {

// The SQL of one trigger event, for one watch: the id it notes and the
// condition under which the change can reach the watch's index.
struct Note {
  std::string id;
  std::string condition;
};

// Which row of the event a part of a condition reads.
enum class Row { Old, New };

struct Trigger {
  std::string_view event;
  std::string_view timing;  // "AFTER INSERT ON node", ...
  std::string_view when;    // condition, or empty
  bool relationship;
};

// In table order; dropped in reverse order per table.
constexpr std::array<Trigger, 12> kTriggers = {{
    {"node_insert", "AFTER INSERT ON node", "", false},
    {"node_delete", "BEFORE DELETE ON node", "", false},
    {"node_label_update", "AFTER UPDATE OF label_group_id ON node", "OLD.label_group_id <> NEW.label_group_id", false},
    {"node_property_insert", "AFTER INSERT ON node_property", "", false},
    {"node_property_delete", "BEFORE DELETE ON node_property", "", false},
    {"node_property_update", "AFTER UPDATE OF node_id, key_id, value ON node_property", "", false},
    {"edge_insert", "AFTER INSERT ON edge", "", true},
    {"edge_delete", "BEFORE DELETE ON edge", "", true},
    {"edge_update", "AFTER UPDATE OF type_id ON edge", "OLD.type_id <> NEW.type_id", true},
    {"edge_property_insert", "AFTER INSERT ON edge_property", "", true},
    {"edge_property_delete", "BEFORE DELETE ON edge_property", "", true},
    {"edge_property_update", "AFTER UPDATE OF edge_id, key_id, value ON edge_property", "", true},
}};

// Not the reserved "__nuxo_fts_" prefix: the statement's temp cleanup would
// drop the note tables the triggers write.
std::string_view prefix(DirtySide side) { return side == DirtySide::Fulltext ? "__nuxo_fulltext_" : "__nuxo_vector_"; }

std::string note_table(DirtySide side, bool relationship) {
  return fmt::format("{}dirty_{}", prefix(side), relationship ? "relationship" : "node");
}

std::string literal_list(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + sql_string_literal(text);
  return out;
}

std::string row_name(Row row) { return row == Row::Old ? "OLD" : "NEW"; }

// The conditions of one watch on one side.
class WatchSql {
 public:
  WatchSql(DirtySide side, const DirtyWatch& watch) : side_(side), watch_(watch) {}

  bool relationship() const { return watch_.kind == EntityKind::Relationship; }

  // The index reads properties of key `key`.
  std::string key_read(std::string_view key) const {
    if (all_properties()) return "1";
    return fmt::format("{} IN (SELECT id FROM key_dict WHERE name IN ({}))", key, literal_list(watch_.properties));
  }

  // The property of key `key` holding `value` is read by the index.
  std::string property_read(std::string_view key, std::string_view value) const {
    if (side_ == DirtySide::Vector) return key_read(key);
    return both(key_read(key), fmt::format("typeof({}) = 'text'", value));
  }

  // The entity `id` holds a property the index reads.
  std::string holds_read_property(std::string_view id) const {
    const char* table = relationship() ? "edge_property" : "node_property";
    const char* owner = relationship() ? "edge_id" : "node_id";
    return fmt::format("EXISTS (SELECT 1 FROM {} AS p WHERE p.{} = {} AND {})", table, owner, id,
                       property_read("p.key_id", "p.value"));
  }

  // The labels of a group (or a relationship type) are covered.
  std::string covered_by(std::string_view group_or_type) const {
    if (watch_.labels.empty()) return "1";
    if (relationship())
      return fmt::format("{} IN (SELECT id FROM edge_type WHERE type IN ({}))", group_or_type,
                         literal_list(watch_.labels));
    return fmt::format(
        "EXISTS (SELECT 1 FROM label_group_member AS lgm JOIN label_type AS lt ON lt.id = lgm.type_id "
        "WHERE lgm.group_id = {} AND lt.type IN ({}))",
        group_or_type, literal_list(watch_.labels));
  }

  // The entity `id`, as it stands, is covered.
  std::string entity_covered(std::string_view id) const {
    if (watch_.labels.empty()) return "1";
    return covered_by(relationship() ? fmt::format("(SELECT type_id FROM edge WHERE id = {})", id)
                                     : fmt::format("(SELECT label_group_id FROM node WHERE id = {})", id));
  }

  // The notes of one event.
  std::vector<Note> notes(std::string_view event) const {
    const std::string group = relationship() ? "type_id" : "label_group_id";
    if (event.ends_with("_insert") && !event.ends_with("property_insert")) {
      // A new entity has no properties yet, except where a rewrite put them
      // in first.
      return {{"NEW.id", both(covered_by("NEW." + group), holds_read_property("NEW.id"))}};
    }
    if (event.ends_with("_delete") && !event.ends_with("property_delete")) {
      return {{"OLD.id", both(covered_by("OLD." + group), holds_read_property("OLD.id"))}};
    }
    if (event == "node_label_update" || event == "edge_update") {
      // Without labels (types) every entity is covered whatever they are.
      if (watch_.labels.empty()) return {{"OLD.id", "0"}, {"NEW.id", "0"}};
      const std::string either = fmt::format("(({}) OR ({}))", covered_by("OLD." + group), covered_by("NEW." + group));
      return {{"OLD.id", both(either, holds_read_property("OLD.id"))},
              {"NEW.id", both(either, holds_read_property("NEW.id"))}};
    }
    if (event.ends_with("property_insert")) return {property_note(Row::New)};
    if (event.ends_with("property_delete")) return {property_note(Row::Old)};
    // An update: the old owner for the old key and the new one for the new,
    // either text value counting on the full-text side.
    return {property_note(Row::Old, true), property_note(Row::New, true)};
  }

 private:
  bool all_properties() const {
    return std::find(watch_.properties.begin(), watch_.properties.end(), "*") != watch_.properties.end();
  }

  static std::string both(const std::string& a, const std::string& b) {
    if (a == "1") return b;
    if (b == "1") return a;
    return fmt::format("({}) AND ({})", a, b);
  }

  Note property_note(Row row, bool update = false) const {
    const std::string owner = fmt::format("{}.{}", row_name(row), relationship() ? "edge_id" : "node_id");
    const std::string key = row_name(row) + ".key_id";
    // An update counts text before or after the change.
    const std::string read = update && side_ == DirtySide::Fulltext
                                 ? both(key_read(key), "typeof(OLD.value) = 'text' OR typeof(NEW.value) = 'text'")
                                 : property_read(key, row_name(row) + ".value");
    return {owner, both(read, entity_covered(owner))};
  }

  DirtySide side_;
  const DirtyWatch& watch_;
};

// One statement per note: the vector side names the watch's index.
std::string note_sql(DirtySide side, bool relationship, const std::string& index_name, const Note& note) {
  if (side == DirtySide::Fulltext)
    return fmt::format("INSERT INTO {}(entity_id) SELECT {} WHERE {};", note_table(side, relationship), note.id,
                       note.condition);
  return fmt::format(
      "INSERT INTO {}(index_name, entity_id) SELECT {}, {} WHERE {} ON CONFLICT(index_name, entity_id) DO NOTHING;",
      note_table(side, relationship), sql_string_literal(index_name), note.id, note.condition);
}

std::string trigger_body(DirtySide side, const Trigger& trigger, const std::vector<DirtyWatch>& watches) {
  std::vector<const DirtyWatch*> covering;
  for (const DirtyWatch& watch : watches) {
    if ((watch.kind == EntityKind::Relationship) == trigger.relationship) covering.push_back(&watch);
  }
  std::string body;
  if (side == DirtySide::Vector) {
    for (const DirtyWatch* watch : covering) {
      for (const Note& note : WatchSql(side, *watch).notes(trigger.event)) {
        if (note.condition != "0") body += note_sql(side, trigger.relationship, watch->index_name, note) + " ";
      }
    }
    return body;
  }
  // Full-text notes serve every index: one note per id, taken when the
  // condition of any index holds.
  std::vector<std::vector<Note>> notes;
  for (const DirtyWatch* watch : covering) notes.push_back(WatchSql(side, *watch).notes(trigger.event));
  for (std::size_t n = 0; !notes.empty() && n < notes.front().size(); ++n) {
    std::string any;
    for (const auto& of_watch : notes) {
      if (of_watch[n].condition != "0") any += (any.empty() ? "(" : " OR (") + of_watch[n].condition + ")";
    }
    if (!any.empty()) body += note_sql(side, trigger.relationship, {}, Note{notes.front()[n].id, any}) + " ";
  }
  return body;
}

}  // namespace

std::string drop_dirty_triggers_sql(DirtySide side) {
  std::string sql;
  // Node triggers newest first, then the edge triggers likewise.
  for (int first : {0, 6}) {
    for (int i = first + 5; i >= first; --i) {
      sql += fmt::format("DROP TRIGGER IF EXISTS {}{}_dirty;\n", prefix(side),
                         kTriggers[static_cast<std::size_t>(i)].event);
    }
  }
  sql += fmt::format("DROP TABLE IF EXISTS {};\n", note_table(side, true));
  sql += fmt::format("DROP TABLE IF EXISTS {};\n", note_table(side, false));
  return sql;
}

std::string create_vector_unchecked_table_sql() {
  return fmt::format(
      "CREATE TEMP TABLE IF NOT EXISTS {}(index_name TEXT NOT NULL, entity_id INTEGER NOT NULL, "
      "PRIMARY KEY (index_name, entity_id)) WITHOUT ROWID;\n",
      kVectorUncheckedTable);
}

std::string install_dirty_triggers_sql(DirtySide side, const std::vector<DirtyWatch>& watches) {
  std::string sql = drop_dirty_triggers_sql(side);
  if (side == DirtySide::Vector) sql += create_vector_unchecked_table_sql();
  for (bool relationship : {false, true}) {
    sql += side == DirtySide::Fulltext
               ? fmt::format("CREATE TEMP TABLE {}(entity_id INTEGER NOT NULL);\n", note_table(side, relationship))
               : fmt::format("CREATE TEMP TABLE {}(index_name TEXT NOT NULL, entity_id INTEGER NOT NULL, "
                             "PRIMARY KEY (index_name, entity_id)) WITHOUT ROWID;\n",
                             note_table(side, relationship));
  }
  for (const Trigger& t : kTriggers) {
    const std::string body = trigger_body(side, t, watches);
    if (body.empty()) continue;
    sql += fmt::format("CREATE TEMP TRIGGER {}{}_dirty {}{} BEGIN {}END;\n", prefix(side), t.event, t.timing,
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
      const std::string from = fmt::format(
          " FROM {1} AS dirty JOIN nuxo_vector_index_catalog AS idx ON idx.index_name = dirty.index_name"
          " AND idx.entity_kind = '{0}';\n",
          kind, note_table(side, relationship));
      sql += fmt::format(
          "INSERT OR IGNORE INTO nuxo_vector_dirty(index_name, entity_kind, entity_id) SELECT dirty.index_name, '{}', "
          "dirty.entity_id{}",
          kind, from);
      sql += fmt::format("INSERT OR IGNORE INTO {}(index_name, entity_id) SELECT dirty.index_name, dirty.entity_id{}",
                         kVectorUncheckedTable, from);
    }
  }
  for (bool relationship : {false, true}) sql += fmt::format("DELETE FROM {};\n", note_table(side, relationship));
  return sql;
}

std::string create_dirty_trigger_marker_sql() {
  return fmt::format("CREATE TEMP TABLE IF NOT EXISTS {}(side INTEGER PRIMARY KEY, install_sql TEXT NOT NULL);\n",
                     kDirtyTriggerMarker);
}

std::string dirty_note_tables_present_sql(DirtySide side) {
  return fmt::format("SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = {})",
                     sql_string_literal(note_table(side, false)));
}

}  // namespace nuxo::core
