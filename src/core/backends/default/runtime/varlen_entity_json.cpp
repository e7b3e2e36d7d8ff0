/*
 * Builds the JSON texts of nodes, relationships and paths from the storage tables and wraps paths
 * and entity lists as tagged blobs. An object is assembled from its own row data and then from a
 * separate property query, with members appended by hand in ascending name order. The finished
 * text is kept in the caller's EntityJsonCache, so a later request for the same id and form runs
 * no SQL. The blob functions join such texts with commas inside brackets and hand the array over
 * for tagging. Prepared statements are reused through the connection, so each read resets its
 * statement once stepping ends, also on errors.
 */
#include "core/backends/default/runtime/varlen_entity_json.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/value/column_value.h"
#include "core/backends/default/value/tagged_json_blob.h"
#include "core/sqlite/connection.h"
#include "types/codec/runtime_format.h"
#include "types/render/value_json.h"

namespace nuxo::core {

namespace {

// A text as SQLite's JSON functions write it: '"' and '\' escaped, control
// characters as \b \t \n \f \r or \u00xx (lower-case hex), all else as is.
void append_sqlite_json_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would land
    // in the control branches. As unsigned values they are copied unchanged, which keeps UTF-8
    // sequences whole.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c >= 0x20) {
      out.push_back(ch);
    } else if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      out.push_back('\\');
      out.push_back(c == '\b' ? 'b' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\f' ? 'f' : 'r');
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
}

// `"{name}":` with the name escaped.
void append_member(std::string& out, std::string_view name) {
  // `out` must already hold the opening brace, because back() on an empty string is undefined. A
  // last character of '{' means no member has been written yet; a finished JSON value cannot end
  // in '{', so every later member gets its comma.
  if (out.back() != '{') out.push_back(',');
  append_sqlite_json_text(out, name);
  out.push_back(':');
}

// Must run before any other member is appended: the marker's leading underscore sorts before the
// lower-case member names, and nothing sorts the members afterwards.
void append_marker(std::string& out, bool marked, std::string_view kind) {
  if (!marked) return;
  append_member(out, types::kTypeMarkerKey);
  append_sqlite_json_text(out, kind);
}

// A tagging failure comes back as an engine error that carries only the message.
Result<std::string, StorageError> tagged(std::uint8_t tag, std::string_view json) {
  auto blob = tagged_json_blob(tag, json);
  if (!blob) return Err(StorageError::engine(std::move(blob).error().message));
  return std::move(*blob);
}

// The maps are keyed by id alone, so the caller has to pass the map of the wanted kind and form. A
// failed build is returned but not stored, and the next request for that id tries again. Callers
// get a copy of the text, which stays valid while the map grows.
template <class Build>
Result<std::string, StorageError> cached(std::unordered_map<std::int64_t, std::string>& map, std::int64_t id,
                                         Build build) {
  if (const auto hit = map.find(id); hit != map.end()) return hit->second;
  auto text = build();
  if (!text) return text;
  map.emplace(id, *text);
  return text;
}

}  // namespace

// SQLite cannot bind identifiers, so `table` and `column` go into the SQL text as they are and
// must be schema names; only the id is bound. ORDER BY supplies the member order, and an entity
// without properties gives {}.
Result<std::string, StorageError> entity_properties_json(const Connection& conn, std::string_view table,
                                                         std::string_view column, std::int64_t id) {
  auto stmt = conn.prepare_cached(fmt::format(
      "SELECT kd.name, p.value\n           FROM {} p\n           JOIN key_dict kd ON kd.id = p.key_id\n          WHERE "
      "p.{} = ?1\n          ORDER BY kd.name",
      table, column));
  if (!stmt) return Err(std::move(stmt).error());
  Statement& read = **stmt;
  if (auto ok = read.bind_int64(1, id); !ok) return Err(std::move(ok).error());
  std::string out = "{";
  for (;;) {
    auto row = read.step();
    if (!row) {
      // The statement is cached and will be used again. Left in the middle of a read it would keep
      // that read open on the connection.
      read.reset();
      return Err(std::move(row).error());
    }
    if (!*row) break;
    // Render before the next step(), because SQLite's column memory is valid only until then.
    auto value = types::render_stored_value_json(column_value_ref(read.get(), 1));
    if (!value) {
      read.reset();
      return Err(StorageError::engine(msg::varlen_json_encoding_failed(value.error().display())));
    }
    append_member(out, read.column_text(0));
    out += *value;
  }
  read.reset();
  out.push_back('}');
  return out;
}

// Node 7 with the label A and no properties gives
// {"elementId":"7","identity":7,"labels":["A"],"properties":{}}. The element id is the same number
// written as a string.
Result<std::string, StorageError> node_value_json(EntityJsonCache& cache, const Connection& conn, std::int64_t id,
                                                  bool marked) {
  return cached(marked ? cache.marked_nodes : cache.nodes, id, [&]() -> Result<std::string, StorageError> {
    auto labels = conn.prepare_cached(
        "SELECT lt.type\n           FROM node n\n           JOIN label_group_member lgm ON lgm.group_id = "
        "n.label_group_id\n           JOIN label_type lt ON lt.id = lgm.type_id\n          WHERE n.id = ?1\n"
        "          ORDER BY lt.type");
    if (!labels) return Err(std::move(labels).error());
    Statement& read = **labels;
    if (auto ok = read.bind_int64(1, id); !ok) return Err(std::move(ok).error());
    std::string list = "[";
    for (;;) {
      auto row = read.step();
      if (!row) {
        read.reset();
        return Err(std::move(row).error());
      }
      if (!*row) break;
      // A size above 1 means that something already follows the opening bracket.
      if (list.size() > 1) list.push_back(',');
      append_sqlite_json_text(list, read.column_text(0));
    }
    read.reset();
    list.push_back(']');
    auto properties = entity_properties_json(conn, "node_property", "node_id", id);
    if (!properties) return properties;
    std::string out = "{";
    append_marker(out, marked, "node");
    append_member(out, "elementId");
    out += fmt::format("\"{}\"", id);
    append_member(out, "identity");
    out += std::to_string(id);
    append_member(out, "labels");
    out += list;
    append_member(out, "properties");
    out += *properties;
    out.push_back('}');
    return out;
  });
}

// Relationship 5 of type KNOWS from node 1 to node 2, without properties, gives
// {"elementId":"5","end":2,"identity":5,"properties":{},"start":1,"type":"KNOWS"}. "end" comes
// before "start" because of the name order.
Result<std::string, StorageError> relationship_value_json(EntityJsonCache& cache, const Connection& conn,
                                                          std::int64_t id, bool marked) {
  return cached(marked ? cache.marked_rels : cache.rels, id, [&]() -> Result<std::string, StorageError> {
    // The inner join means that an edge whose type has no edge_type row also counts as not found.
    auto edge = conn.prepare_cached(
        "SELECT e.from_node, e.to_node, et.type\n           FROM edge e\n           JOIN edge_type et ON et.id = "
        "e.type_id\n          WHERE e.id = ?1");
    if (!edge) return Err(std::move(edge).error());
    Statement& read = **edge;
    if (auto ok = read.bind_int64(1, id); !ok) return Err(std::move(ok).error());
    auto row = read.step();
    if (!row) {
      read.reset();
      return Err(std::move(row).error());
    }
    if (!*row) {
      read.reset();
      return Err(StorageError{StorageError::NoRows{}});
    }
    const std::int64_t from = read.column_int64(0);
    const std::int64_t to = read.column_int64(1);
    std::string type;
    // Copied out before the reset below, which ends the life of the column's text.
    append_sqlite_json_text(type, read.column_text(2));
    read.reset();
    auto properties = entity_properties_json(conn, "edge_property", "edge_id", id);
    if (!properties) return properties;
    std::string out = "{";
    append_marker(out, marked, "relationship");
    append_member(out, "elementId");
    out += fmt::format("\"{}\"", id);
    append_member(out, "end");
    out += std::to_string(to);
    append_member(out, "identity");
    out += std::to_string(id);
    append_member(out, "properties");
    out += *properties;
    append_member(out, "start");
    out += std::to_string(from);
    append_member(out, "type");
    out += type;
    out.push_back('}');
    return out;
  });
}

Result<std::string, StorageError> path_value_blob(EntityJsonCache& cache, const Connection& conn,
                                                  std::span<const std::int64_t> nodes,
                                                  std::span<const std::int64_t> rels) {
  // rels[i] joins nodes[i] and nodes[i + 1], so two relationships need three nodes and a path of
  // no hops has exactly one. The check also rules out an empty node list, which keeps nodes[0] and
  // nodes[i + 1] in range.
  if (nodes.size() != rels.size() + 1) {
    return Err(StorageError::engine(msg::varlen_path_shape(nodes.size(), rels.size())));
  }
  auto first = node_value_json(cache, conn, nodes[0], false);
  if (!first) return first;
  std::string out = "[" + *first;
  for (std::size_t i = 0; i < rels.size(); ++i) {
    auto rel = relationship_value_json(cache, conn, rels[i], false);
    if (!rel) return rel;
    auto node = node_value_json(cache, conn, nodes[i + 1], false);
    if (!node) return node;
    out += "," + *rel + "," + *node;
  }
  out.push_back(']');
  return tagged(types::kPathJsonBlobTag, out);
}

namespace {

// A 0x03 list of the marked values of `ids`, each built by `value_json`.
template <class ValueJson>
Result<std::string, StorageError> entity_list_blob(std::span<const std::int64_t> ids, ValueJson value_json) {
  // No ids give []. A repeated id is written each time it occurs, and the first value that fails
  // ends the list with its error.
  std::string out = "[";
  for (const std::int64_t id : ids) {
    auto value = value_json(id);
    if (!value) return value;
    if (out.size() > 1) out.push_back(',');
    out += *value;
  }
  out.push_back(']');
  return tagged(types::kJsonValueBlobTag, out);
}

}  // namespace

Result<std::string, StorageError> node_list_blob(EntityJsonCache& cache, const Connection& conn,
                                                 std::span<const std::int64_t> nodes) {
  return entity_list_blob(nodes, [&](std::int64_t id) { return node_value_json(cache, conn, id, true); });
}

Result<std::string, StorageError> relationship_list_blob(EntityJsonCache& cache, const Connection& conn,
                                                         std::span<const std::int64_t> rels) {
  return entity_list_blob(rels, [&](std::int64_t id) { return relationship_value_json(cache, conn, id, true); });
}

}  // namespace nuxo::core
