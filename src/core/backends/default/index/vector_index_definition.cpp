/*
 * Keeps the catalog row of an index and its in-memory definition in step, and runs the SQL that
 * moves an index through its states and its dirty queue. A definition is validated before it is
 * stored; loading parses the JSON columns but does not validate the rest again. Lookups that
 * queries repeat go through statements kept by the connection and, for JSON texts, through small
 * per-thread caches. SQLite failures become message texts on the way out, and a missing row is
 * usually reported as an empty value, not as an error. No function here begins or commits a
 * transaction, so changes that belong together need one from the caller.
 */
#include "core/backends/default/index/vector_index_definition.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// A text of blanks alone has no first character and must return before the length is computed. For
// "  ab " first is 2 and last is 3, which gives a length of 2.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Catalog texts this thread parsed lately and what they held: a query reads
// the same row every time, and comparing a short text costs less than
// parsing it again. Only texts that parsed are kept.
template <typename Parsed>
class ParsedTexts {
 public:
  // The pointer leads into the vector, so it is good only until the next keep(), which may erase
  // or move entries.
  const Parsed* find(std::string_view text) const {
    for (const auto& [kept, parsed] : entries_) {
      if (kept == text) return &parsed;
    }
    return nullptr;
  }
  // Does not look for duplicates, so call it only after find() has missed. When 16 texts are held,
  // the one kept longest is dropped; a hit in find() does not renew an entry.
  void keep(std::string_view text, Parsed parsed) {
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());
    entries_.emplace_back(std::string(text), std::move(parsed));
  }

 private:
  static constexpr std::size_t kEntries = 16;
  std::vector<std::pair<std::string, Parsed>> entries_;
};

// The stored bool carries no meaning: being in the cache is what says the text is a JSON object.
// The column name only serves the messages, so the same text passes for either options column
// after one parse.
IndexResult json_object(std::string_view column, std::string_view text) {
  thread_local ParsedTexts<bool> objects;
  if (objects.find(text) != nullptr) return {};
  // The false turns exceptions off, and a syntax error then shows as a discarded value.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Err(fmt::format("{}: invalid JSON", column));
  if (!parsed.is_object()) return Err(fmt::format("{} must be a JSON object", column));
  objects.keep(text, true);
  return {};
}

// Keeps a NULL column apart from an empty text, which matters where the presence of a value is
// what gets tested, as with the embedder.
std::optional<std::string> nullable_text(const Statement& stmt, int column) {
  if (stmt.column_type(column) == 5 /* SQLITE_NULL */) return std::nullopt;
  return std::string(stmt.column_text(column));
}

// A read a query makes every time, through the connection's kept statement;
// reset when done, so it holds no read open after its caller returns.
struct ResetStatement {
  // Takes the place of delete: the statement belongs to the connection, and the pointer is only
  // borrowed.
  void operator()(Statement* stmt) const { stmt->reset(); }
};
using KeptStatement = std::unique_ptr<Statement, ResetStatement>;

// The handle must go before the connection does, since its destructor still touches the statement.
// Text views read from the row must be copied before that reset.
IndexValue<KeptStatement> kept_catalog_read(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  return KeptStatement(*stmt);
}

}  // namespace

// The cache is keyed by text alone, so labels and properties with equal JSON share an entry. The
// result is a copy, which later evictions cannot touch. An empty array is valid and gives an empty
// list.
IndexValue<std::vector<std::string>> parse_index_string_array(std::string_view column, std::string_view text) {
  thread_local ParsedTexts<std::vector<std::string>> arrays;
  if (const auto* kept = arrays.find(text)) return *kept;
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return Err(fmt::format("{}: expected a JSON array of strings", column));
  std::vector<std::string> out;
  for (const auto& item : parsed) {
    // One wrong item rejects the whole text: ["a", 1] yields an error, not a list with "a", and
    // nothing is cached.
    if (!item.is_string()) return Err(fmt::format("{}: expected a JSON array of strings", column));
    out.push_back(item.get<std::string>());
  }
  arrays.keep(text, out);
  return out;
}

std::string sqlite_text(const StorageError& error) { return storage_error_to_text(error); }

namespace {

// The first column of every row `stmt` yields.
IndexValue<std::vector<std::int64_t>> step_ids(Statement& stmt) {
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = stmt.step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) return ids;
    ids.push_back(stmt.column_int64(0));
  }
}

}  // namespace

IndexValue<std::vector<std::int64_t>> list_entity_ids(const Connection& conn, EntityKind kind) {
  auto stmt = conn.prepare(kind == EntityKind::Node ? "SELECT id FROM node ORDER BY id" : "SELECT id FROM edge ORDER BY id");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  return step_ids(*stmt);
}

std::string_view entity_kind_text(EntityKind kind) { return kind == EntityKind::Node ? "NODE" : "RELATIONSHIP"; }
std::string_view entity_kind_word(EntityKind kind) { return kind == EntityKind::Node ? "node" : "relationship"; }

// Both conditions count: an index without an embedder but with cache policy best_effort is not
// source backed.
bool is_source_backed(const VectorIndexDefinition& definition) {
  return !definition.embedder && definition.cache_policy == "none";
}

// Looks at the definition alone, without the database, and returns the first problem found. Names
// are trimmed just for the emptiness test; the stored name keeps its surrounding blanks.
IndexResult validate_vector_index_definition(const VectorIndexDefinition& d) {
  if (trimmed(d.index_name).empty()) return Err(std::string("vector index name cannot be empty"));
  if (d.properties.empty()) return Err(std::string("vector index requires at least one source property"));
  for (const auto& property : d.properties) {
    if (trimmed(property).empty()) return Err(std::string("vector index property name cannot be empty"));
  }
  // Without an embedder the vector is taken from one stored property, so a list of several, or
  // "*", would not say which one.
  if (!d.embedder && (d.properties.size() != 1 || d.properties[0] == "*"))
    return Err(fmt::format("stored vector index '{}' requires exactly one vector source property", d.index_name));
  // A definition whose dimensions were not set still holds the default 0 and is refused by this
  // test.
  if (d.dimensions < 1) return Err(std::string("vector index OPTIONS indexConfig.dimensions must be positive"));
  if (d.metric != "cosine" && d.metric != "l2" && d.metric != "dot")
    return Err(fmt::format("unsupported vector metric '{}'; supported metrics are cosine, l2, and dot", d.metric));
  if (d.scalar_kind != "f32")
    return Err(fmt::format("unsupported vector scalar_kind '{}'; supported scalar_kind is f32", d.scalar_kind));
  if (d.sidecar_engine != "usearch")
    return Err(
        fmt::format("unsupported vector sidecar_engine '{}'; supported sidecar_engine is usearch", d.sidecar_engine));
  if (d.cache_policy != "none" && d.cache_policy != "best_effort" && d.cache_policy != "required")
    return Err(fmt::format("unsupported vector cache_policy '{}'; supported policies are none, best_effort, and required",
                           d.cache_policy));
  if (d.cache_engine != "row_blob_v1")
    return Err(
        fmt::format("unsupported vector cache_engine '{}'; supported cache_engine is row_blob_v1", d.cache_engine));
  if (d.cache_schema_version < 1) return Err(std::string("vector cache_schema_version must be positive"));
  // Only the shape is checked: {} passes, [] does not, and unknown keys are accepted.
  if (auto r = json_object("sidecar_options_json", d.sidecar_options_json); !r) return r;
  return json_object("cache_options_json", d.cache_options_json);
}

// Has three outcomes: an error, nullopt for an unknown name, or the definition. The column numbers
// below follow the SELECT list, so the two must change together. State, generation and failure
// message are not loaded; vector_index_state reads the state.
IndexValue<std::optional<VectorIndexDefinition>> load_vector_index_definition(const Connection& conn,
                                                                              std::string_view index_name) {
  auto kept = kept_catalog_read(conn, 
      "SELECT index_name, entity_kind, labels_json, properties_json,\n"
      " embedder, embedder_fingerprint, dimensions, metric, scalar_kind,\n"
      " sidecar_engine, sidecar_options_json,\n"
      " cache_policy, cache_engine, cache_options_json, cache_schema_version,\n"
      " sidecar_token\n"
      " FROM nuxo_vector_index_catalog\n"
      " WHERE index_name = ?1");
  if (!kept) return Err(std::move(kept).error());
  Statement* stmt = kept->get();
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::optional<VectorIndexDefinition>{};
  VectorIndexDefinition d;
  d.index_name = std::string(stmt->column_text(0));
  const std::string_view kind = stmt->column_text(1);
  if (kind == "NODE") d.entity_kind = EntityKind::Node;
  else if (kind == "RELATIONSHIP") d.entity_kind = EntityKind::Relationship;
  else return Err(fmt::format("unsupported vector entity_kind '{}'", kind));
  auto labels = parse_index_string_array("labels_json", stmt->column_text(2));
  if (!labels) return Err(std::move(labels).error());
  d.labels = std::move(*labels);
  auto properties = parse_index_string_array("properties_json", stmt->column_text(3));
  if (!properties) return Err(std::move(properties).error());
  d.properties = std::move(*properties);
  d.embedder = nullable_text(*stmt, 4);
  d.embedder_fingerprint = nullable_text(*stmt, 5);
  d.dimensions = stmt->column_int64(6);
  d.metric = std::string(stmt->column_text(7));
  d.scalar_kind = std::string(stmt->column_text(8));
  d.sidecar_engine = std::string(stmt->column_text(9));
  d.sidecar_options_json = std::string(stmt->column_text(10));
  d.cache_policy = std::string(stmt->column_text(11));
  d.cache_engine = std::string(stmt->column_text(12));
  d.cache_options_json = std::string(stmt->column_text(13));
  d.cache_schema_version = stmt->column_int64(14);
  d.sidecar_token = nullable_text(*stmt, 15);
  return std::optional<VectorIndexDefinition>{std::move(d)};
}

// Binds nothing, so the SQL must be complete as given. The text is copied into names on each turn
// because the next step invalidates the column's memory.
IndexValue<std::vector<std::string>> read_index_names(const Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) return names;
    names.emplace_back(stmt->column_text(0));
  }
}

IndexValue<std::vector<std::string>> list_vector_index_names(const Connection& conn) {
  return read_index_names(conn, "SELECT index_name FROM nuxo_vector_index_catalog ORDER BY index_name");
}

// Reads all names first and then loads them one by one, so the listing query is finished before
// the first load. One row that cannot be parsed fails the whole list.
IndexValue<std::vector<VectorIndexDefinition>> list_vector_indexes(const Connection& conn) {
  auto names = list_vector_index_names(conn);
  if (!names) return Err(std::move(names).error());
  std::vector<VectorIndexDefinition> definitions;
  for (const std::string& name : *names) {
    auto loaded = load_vector_index_definition(conn, name);
    if (!loaded) return Err(std::move(loaded).error());
    if (*loaded) definitions.push_back(std::move(**loaded));
  }
  return definitions;
}

// EXISTS yields a single row holding 0 or 1, so the value decides and not the presence of a row.
IndexValue<bool> any_vector_index_exists(const Connection& conn) {
  auto stmt = conn.prepare("SELECT EXISTS(SELECT 1 FROM nuxo_vector_index_catalog LIMIT 1)");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  return *row && stmt->column_int64(0) != 0;
}

// An unknown index gives an empty string, not an error, so callers must treat that as a case of
// its own.
IndexValue<std::string> vector_index_state(const Connection& conn, std::string_view index_name) {
  auto kept = kept_catalog_read(conn, "SELECT state FROM nuxo_vector_index_catalog WHERE index_name = ?1");
  if (!kept) return Err(std::move(kept).error());
  Statement* stmt = kept->get();
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  if (!*row) return std::string();
  return std::string(stmt->column_text(0));
}

namespace {

// The name is always ?1. An argument left out is not bound, and SQLite reads an unbound parameter
// as NULL. Passing an argument the SQL has no parameter for makes the bind fail.
IndexResult run_for_index(const Connection& conn, std::string_view sql, std::string_view name,
                      std::optional<std::string_view> second = std::nullopt,
                      const std::optional<std::string>& third = std::nullopt) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, name); !r) return Err(sqlite_text(r.error()));
  if (second) {
    if (auto r = stmt->bind_text(2, *second); !r) return Err(sqlite_text(r.error()));
  }
  if (third) {
    if (auto r = stmt->bind_text(3, *third); !r) return Err(sqlite_text(r.error()));
  }
  if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
  return {};
}

}  // namespace

// Without a failure message ?3 stays unbound, so the UPDATE also clears an older message. A name
// that matches no row changes nothing, which SQLite does not treat as an error.
IndexResult set_vector_index_state(const Connection& conn, std::string_view index_name, std::string_view state,
                                   const std::optional<std::string>& failure_message) {
  return run_for_index(conn,
                   "UPDATE nuxo_vector_index_catalog SET state = ?2, failure_message = ?3 WHERE index_name = ?1",
                   index_name, state, failure_message);
}

// One UPDATE changes state, generation and token together, so a reader cannot see the new token
// beside the old state. The dirty queue is left alone; emptying it is a separate call.
IndexResult publish_vector_sidecar_token(const Connection& conn, std::string_view index_name, std::string_view token) {
  return run_for_index(conn,
                   "UPDATE nuxo_vector_index_catalog SET state = 'ONLINE', failure_message = NULL,"
                   " generation = generation + 1, sidecar_token = ?2 WHERE index_name = ?1",
                   index_name, token);
}

// OR IGNORE skips rows that would break a uniqueness constraint, so entities already queued do not
// make the statement fail. The labels of the definition are not consulted: entities of the kind
// without a matching label are queued too.
IndexResult mark_vector_index_all_dirty(const Connection& conn, const VectorIndexDefinition& definition) {
  return run_for_index(conn,
                   definition.entity_kind == EntityKind::Node
                       ? "INSERT OR IGNORE INTO nuxo_vector_dirty(index_name, entity_kind, entity_id)\n"
                         " SELECT ?1, 'NODE', id\n FROM node"
                       : "INSERT OR IGNORE INTO nuxo_vector_dirty(index_name, entity_kind, entity_id)\n"
                         " SELECT ?1, 'RELATIONSHIP', id\n FROM edge",
                   definition.index_name);
}

// Removes every queued row of the index, handled or not, so call it only once the queued work is
// done or replaced by a full rebuild.
IndexResult clear_vector_dirty(const Connection& conn, std::string_view index_name) {
  return run_for_index(conn, "DELETE FROM nuxo_vector_dirty WHERE index_name = ?1", index_name);
}

// EXISTS can stop at the first queued row, which makes this cheaper than comparing
// count_vector_dirty with zero on a long queue.
IndexValue<bool> vector_index_has_dirty_rows(const Connection& conn, std::string_view index_name) {
  auto kept = kept_catalog_read(conn, "SELECT EXISTS(SELECT 1 FROM nuxo_vector_dirty WHERE index_name = ?1 LIMIT 1)");
  if (!kept) return Err(std::move(kept).error());
  Statement* stmt = kept->get();
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  return *row && stmt->column_int64(0) != 0;
}

// All ids are copied out before the kept statement is reset, so the caller may change the queue
// while going through the list.
IndexValue<std::vector<std::int64_t>> list_vector_dirty_ids(const Connection& conn, std::string_view index_name) {
  auto kept = kept_catalog_read(conn, "SELECT entity_id FROM nuxo_vector_dirty WHERE index_name = ?1 ORDER BY entity_id");
  if (!kept) return Err(std::move(kept).error());
  Statement* stmt = kept->get();
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  return step_ids(*stmt);
}

// count(*) returns one row even when nothing matches, so an unknown index and an empty queue both
// give 0.
IndexValue<std::int64_t> count_vector_dirty(const Connection& conn, std::string_view index_name) {
  auto stmt = conn.prepare("SELECT count(*) FROM nuxo_vector_dirty WHERE index_name = ?1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  if (auto r = stmt->bind_text(1, index_name); !r) return Err(sqlite_text(r.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  return *row ? stmt->column_int64(0) : 0;
}

}  // namespace nuxo::core
