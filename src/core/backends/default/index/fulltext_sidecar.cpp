#include "core/backends/default/index/fulltext_sidecar.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <xapian.h>

#include "core/backends/default/index/fulltext_generation.h"
#include "core/backends/default/index/sidecar_paths.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// The fields of a sidecar are kept in its metadata under this key, as a JSON
// array of names.
constexpr const char* kFtsFieldsKey = "nuxo_fields";

std::string fts_context(std::string_view context, const Xapian::Error& e) {
  return fmt::format("{}: {}", context, e.get_description());
}

IndexValue<std::vector<std::string>> fts_read_fields(const Xapian::Database& db) {
  const std::string stored = db.get_metadata(kFtsFieldsKey);
  auto parsed = nlohmann::json::parse(stored, nullptr, false);
  std::vector<std::string> fields;
  if (parsed.is_array()) {
    for (const auto& item : parsed) {
      if (item.is_string()) fields.push_back(item.get<std::string>());
    }
  }
  return fields;
}

bool fts_has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The property fields of a new sidecar: the listed ones, or for n.* every key
// holding a text value anywhere.
IndexValue<std::vector<std::string>> fts_schema_properties(const Connection& conn, const FulltextIndexDefinition& d) {
  if (!index_has_all_properties(d)) return d.properties;
  return read_index_names(conn, d.entity_kind == EntityKind::Node
                                    ? "SELECT DISTINCT kd.name\n  FROM node_property AS np\n"
                                      "  JOIN key_dict AS kd ON kd.id = np.key_id\n"
                                      " WHERE typeof(np.value) = 'text'\n ORDER BY kd.name"
                                    : "SELECT DISTINCT kd.name\n  FROM edge_property AS ep\n"
                                      "  JOIN key_dict AS kd ON kd.id = ep.key_id\n"
                                      " WHERE typeof(ep.value) = 'text'\n ORDER BY kd.name");
}

// An entity's document as the sidecar holds it: none without text, which
// nothing could find.
using FtsEntry = std::pair<std::int64_t, std::optional<FulltextDocument>>;

IndexValue<FtsEntry> fts_entry(const Connection& conn, const FulltextIndexDefinition& d, std::int64_t id) {
  auto document = fulltext_document(conn, d, id);
  if (!document) return Err(std::move(document).error());
  if (*document && (*document)->empty()) document->reset();
  return FtsEntry{id, std::move(*document)};
}

// Deletes the entity's document, then adds its present one (if any).
IndexResult fts_put_document(Xapian::WritableDatabase& writer, const std::vector<std::string>& fields,
                             const FtsEntry& entry) {
  const auto& [id, document] = entry;
  const std::string term = fulltext_id_term(id);
  try {
    writer.delete_document(term);
    if (!document) return {};
    Xapian::Document doc;
    Xapian::TermGenerator generator;
    generator.set_document(doc);
    std::string all;
    for (const auto& [name, text] : *document) {
      if (!all.empty()) all += '\n';
      all += text;
      if (fts_has(fields, name)) {
        generator.index_text(text, 1, fulltext_field_prefix(name));
        generator.increase_termpos();
      }
    }
    generator.index_text(all);
    doc.add_boolean_term(term);
    doc.set_data(std::to_string(id));
    writer.replace_document(term, doc);
  } catch (const Xapian::Error& e) {
    return Err(fts_context("add fulltext document", e));
  }
  return {};
}

// The queue as read once at the start of a synchronisation, by entity kind.
using FtsQueue = std::map<EntityKind, std::vector<std::int64_t>>;

IndexValue<FtsQueue> fts_read_queue(const Connection& conn) {
  auto stmt = conn.prepare("SELECT entity_kind, entity_id FROM nuxo_fulltext_dirty ORDER BY entity_kind, entity_id");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  FtsQueue queue;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(sqlite_text(row.error()));
    if (!*row) return queue;
    const EntityKind kind = stmt->column_text(0) == "NODE" ? EntityKind::Node : EntityKind::Relationship;
    queue[kind].push_back(stmt->column_int64(1));
  }
}

// Deletes exactly the entries read: others queued since stay for next time.
IndexResult fts_delete_queue_entries(const Connection& conn, const FtsQueue& queue) {
  auto stmt = conn.prepare("DELETE FROM nuxo_fulltext_dirty WHERE entity_kind = ?1 AND entity_id = ?2");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  for (const auto& [kind, ids] : queue) {
    for (std::int64_t id : ids) {
      stmt->reset();
      if (auto r = stmt->bind_text(1, entity_kind_text(kind)); !r) return Err(sqlite_text(r.error()));
      if (auto r = stmt->bind_int64(2, id); !r) return Err(sqlite_text(r.error()));
      if (auto r = stmt->run(); !r) return Err(sqlite_text(r.error()));
    }
  }
  return {};
}

// Whether a queued entity holds a text property the sidecar has no field for.
IndexValue<bool> fts_needs_new_field(const Connection& conn, const FulltextIndexDefinition& d,
                                     const std::vector<std::string>& fields, const std::vector<std::int64_t>& ids) {
  for (std::int64_t id : ids) {
    auto document = fulltext_document(conn, d, id);
    if (!document) return Err(std::move(document).error());
    if (!*document) continue;
    for (const auto& pair : **document) {
      if (!fts_has(fields, pair.first)) return true;
    }
  }
  return false;
}

// Another writer of the index may hold its lock: it is waited for, with
// growing pauses, for at most kWriterWait; then the lock error stands.
constexpr auto kWriterWait = std::chrono::seconds(2);

IndexResult fts_open_writer(std::optional<Xapian::WritableDatabase>& writer, const std::filesystem::path& dir,
                            int action, std::string_view context) {
  const auto deadline = std::chrono::steady_clock::now() + kWriterWait;
  for (int pause_ms = 1;; pause_ms = std::min(2 * pause_ms, 32)) {
    try {
      writer.emplace(dir.string(), action);
      return {};
    } catch (const Xapian::DatabaseLockError& e) {
      if (std::chrono::steady_clock::now() >= deadline) return Err(fts_context(context, e));
    } catch (const Xapian::Error& e) {
      return Err(fts_context(context, e));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

// The queued entities whose document may differ from the sidecar's: those
// that have one now, and those without one that the sidecar still holds.
IndexValue<std::vector<FtsEntry>> fts_changed_entries(const Connection& conn, const FulltextIndexDefinition& d,
                                                      const Xapian::Database& sidecar,
                                                      const std::vector<std::int64_t>& ids) {
  std::vector<FtsEntry> changed;
  for (std::int64_t id : ids) {
    auto entry = fts_entry(conn, d, id);
    if (!entry) return Err(std::move(entry).error());
    if (!entry->second) {
      try {
        if (!sidecar.term_exists(fulltext_id_term(id))) continue;
      } catch (const Xapian::Error& e) {
        return Err(fts_context("open index", e));
      }
    }
    changed.push_back(std::move(*entry));
  }
  return changed;
}

IndexResult fts_rebuild_and_mark(const Connection& conn, std::string_view root, const FulltextIndexDefinition& d) {
  if (auto r = rebuild_fulltext_sidecar(conn, root, d); !r) return r;
  return mark_fulltext_index_online(conn, d.index_name);
}

// A failed commit of the index's update names the index in `failed_index`.
IndexResult fts_sync_one(const Connection& conn, std::string_view root, const FulltextIndexDefinition& d,
                         const std::vector<std::int64_t>& queued, std::string& failed_index) {
  auto sidecar = open_fulltext_sidecar(index_sidecar_path(root, d.index_name), d);
  // An index of the earlier layout is rebuilt once in the present one.
  if (!sidecar || !sidecar->build) return fts_rebuild_and_mark(conn, root, d);
  if (index_has_all_properties(d)) {
    auto grow = fts_needs_new_field(conn, d, sidecar->property_fields, queued);
    if (!grow) return Err(std::move(grow).error());
    if (*grow) {
      sidecar->database.reset();
      return fts_rebuild_and_mark(conn, root, d);
    }
  }
  auto entries = fts_changed_entries(conn, d, *sidecar->database, queued);
  if (!entries) return Err(std::move(entries).error());
  if (entries->empty()) return {};
  const std::vector<std::string> fields = std::move(sidecar->property_fields);
  const std::filesystem::path dir = sidecar->build_dir;
  sidecar->database.reset();
  std::optional<Xapian::WritableDatabase> writer;
  if (auto r = fts_open_writer(writer, dir, Xapian::DB_OPEN, "open index writer"); !r) return r;
  for (const FtsEntry& entry : *entries) {
    if (auto r = fts_put_document(*writer, fields, entry); !r) return r;
  }
  try {
    writer->commit();
  } catch (const Xapian::Error& e) {
    const std::string message = fts_context("commit fulltext update", e);
    (void)mark_fulltext_index_failed(conn, d.index_name, message);
    failed_index = d.index_name;
    return Err(message);
  }
  return mark_fulltext_index_online(conn, d.index_name);
}

// Applies the queue to every index, then deletes exactly the entries it read;
// inside the caller's transaction.
IndexResult sync_fulltext_indexes(const Connection& conn, std::string_view root, std::string& failed_index) {
  auto queue = fts_read_queue(conn);
  if (!queue) return Err(std::move(queue).error());
  if (queue->empty()) return {};
  auto definitions = list_fulltext_indexes(conn);
  if (!definitions) return Err(std::move(definitions).error());
  for (const FulltextIndexDefinition& d : *definitions) {
    if (auto r = validate_fulltext_index_definition(d); !r) return r;
    auto ids = queue->find(d.entity_kind);
    if (ids == queue->end()) continue;
    if (auto r = fts_sync_one(conn, root, d, ids->second, failed_index); !r) return r;
  }
  return fts_delete_queue_entries(conn, *queue);
}

// Opens the index in `dir` and reads its fields. `retry` tells a failure
// that a writer committing meanwhile may have caused.
IndexValue<FulltextSidecar> fts_open_at(const std::filesystem::path& dir, const FulltextIndexDefinition& d,
                                        bool& retry) {
  retry = false;
  FulltextSidecar sidecar;
  std::vector<std::string> fields;
  try {
    sidecar.database = std::make_shared<Xapian::Database>(dir.string());
    auto read = fts_read_fields(*sidecar.database);
    if (!read) return Err(std::move(read).error());
    fields = std::move(*read);
  } catch (const Xapian::DatabaseModifiedError& e) {
    retry = true;
    return Err(fts_context("open index", e));
  } catch (const Xapian::Error& e) {
    return Err(fts_context("open index", e));
  }
  if (!fts_has(fields, kFulltextIdField)) return Err(std::string("fulltext sidecar is missing node_id field"));
  if (!fts_has(fields, kFulltextAllField)) return Err(std::string("fulltext sidecar is missing all-text field"));
  for (const std::string& field : fields) {
    if (field != kFulltextIdField && field != kFulltextAllField) sidecar.property_fields.push_back(field);
  }
  if (!index_has_all_properties(d)) {
    for (const std::string& property : d.properties) {
      if (!fts_has(sidecar.property_fields, property))
        return Err(fmt::format("fulltext sidecar is missing property field '{}'", property));
    }
  }
  sidecar.build_dir = dir;
  return sidecar;
}

// How long an open tries again while writers commit to or replace the build
// it opens, and how often a build that fails without a writer's commit as
// cause is tried.
constexpr auto kConsistentViewWait = std::chrono::seconds(2);
constexpr int kOpenTries = 3;

// Builds the index's documents into `dir`, a new directory, and commits.
IndexResult fts_build_into(const Connection& conn, const std::filesystem::path& dir,
                           const FulltextIndexDefinition& d) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err(fmt::format("create fulltext sidecar: {}", ec.message()));
  auto properties = fts_schema_properties(conn, d);
  if (!properties) return Err(std::move(properties).error());
  auto ids = list_entity_ids(conn, d.entity_kind);
  if (!ids) return Err(std::move(ids).error());
  std::vector<std::string> fields{std::string(kFulltextIdField), std::string(kFulltextAllField)};
  fields.insert(fields.end(), properties->begin(), properties->end());
  std::optional<Xapian::WritableDatabase> writer;
  if (auto r = fts_open_writer(writer, dir, Xapian::DB_CREATE_OR_OVERWRITE, "create index"); !r) return r;
  try {
    writer->set_metadata(kFtsFieldsKey, nlohmann::json(fields).dump());
  } catch (const Xapian::Error& e) {
    return Err(fts_context("create index", e));
  }
  for (std::int64_t id : *ids) {
    auto entry = fts_entry(conn, d, id);
    if (!entry) return Err(std::move(entry).error());
    if (auto r = fts_put_document(*writer, *properties, *entry); !r) return r;
  }
  try {
    writer->commit();
    writer->close();
  } catch (const Xapian::Error& e) {
    return Err(fts_context("commit fulltext rebuild", e));
  }
  return {};
}

// REQUIRES: `conn` holds the writer's lock.
IndexResult fts_catch_up_locked(const Connection& conn, std::string_view root, bool pending,
                                std::string& failed_index) {
  if (pending) {
    if (auto r = reconcile_fulltext_indexes_at_open(conn, root, failed_index); !r) return r;
  }
  return sync_fulltext_indexes(conn, root, failed_index);
}

}  // namespace

std::string fulltext_field_prefix(std::string_view property) {
  // Hex digits never contain the closing colon.
  std::string prefix = "XF";
  for (unsigned char c : property) prefix += fmt::format("{:02x}", c);
  return prefix + ":";
}

std::string fulltext_id_term(std::int64_t entity_id) { return fmt::format("Q{}", entity_id); }

IndexValue<FulltextSidecar> open_fulltext_sidecar(const std::filesystem::path& index_dir,
                                                  const FulltextIndexDefinition& d) {
  const auto deadline = std::chrono::steady_clock::now() + kConsistentViewWait;
  int failures = 0;
  for (int pause_ms = 1;; pause_ms = std::min(2 * pause_ms, 32)) {
    auto build = read_current_fulltext_build(index_dir);
    if (!build) return Err(std::move(build).error());
    const std::filesystem::path dir = *build ? fulltext_build_dir(index_dir, **build) : index_dir;
    bool retry = false;
    auto opened = fts_open_at(dir, d, retry);
    // Every file of the build is open now. Builds other than the current one
    // are removed only after another is made current, so one that is still
    // current when looked at again was opened whole.
    auto again = read_current_fulltext_build(index_dir);
    const bool same = again && *again == *build;
    if (same && opened) {
      opened->build = *build;
      return opened;
    }
    if (same && !retry && ++failures >= kOpenTries) return opened;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!opened) return opened;
      return Err(std::string("open index: the current build kept changing"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

IndexResult rebuild_fulltext_sidecar(const Connection& conn, std::string_view root, const FulltextIndexDefinition& d) {
  const std::filesystem::path index_dir = index_sidecar_path(root, d.index_name);
  std::error_code ec;
  std::filesystem::create_directories(index_dir, ec);
  if (ec) return Err(fmt::format("create fulltext sidecar: {}", ec.message()));
  auto build = next_fulltext_build(index_dir);
  if (!build) return Err(std::move(build).error());
  const std::filesystem::path dir = fulltext_build_dir(index_dir, *build);
  if (auto r = fts_build_into(conn, dir, d); !r) {
    std::filesystem::remove_all(dir, ec);
    return r;
  }
  if (auto r = publish_fulltext_build(index_dir, *build); !r) return r;
  remove_other_fulltext_builds(index_dir, *build);
  return {};
}

IndexValue<bool> fulltext_queue_holds_rows(const Connection& conn) {
  auto stmt = conn.prepare("SELECT 1 FROM nuxo_fulltext_dirty LIMIT 1");
  if (!stmt) return Err(sqlite_text(stmt.error()));
  auto row = stmt->step();
  if (!row) return Err(sqlite_text(row.error()));
  return *row;
}

IndexResult catch_up_fulltext_indexes(const Connection& conn, std::string_view root, WriterLockWait wait) {
  if (conn.in_transaction()) return {};
  const bool pending = sidecar_work_pending(root);
  if (!pending) {
    auto queued = fulltext_queue_holds_rows(conn);
    if (!queued) return Err(std::move(queued).error());
    if (!*queued) return {};
  }
  if (wait == WriterLockWait::IfFree) {
    auto locked = conn.try_begin_immediate();
    if (!locked) return Err(sqlite_text(locked.error()));
    if (!*locked) return {};
  } else if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) {
    return Err(sqlite_text(r.error()));
  }
  std::string failed_index;
  IndexResult synced = fts_catch_up_locked(conn, root, pending, failed_index);
  if (synced) {
    auto committed = conn.exec("COMMIT");
    if (committed) {
      if (pending) clear_sidecar_work_pending(root);
      return {};
    }
    synced = Err(sqlite_text(committed.error()));
  }
  (void)conn.exec("ROLLBACK");
  // The failed rebuild or commit stays visible in the catalog; a rebuild
  // that failed is not tried again by every write, but by the next query
  // or update of its index.
  if (!failed_index.empty()) {
    (void)mark_fulltext_index_failed(conn, failed_index, synced.error());
    if (pending) clear_sidecar_work_pending(root);
  }
  return synced;
}

IndexValue<bool> fulltext_sidecars_need_rebuild(const Connection& conn, std::string_view root) {
  if (sidecar_work_pending(root)) return true;
  auto definitions = list_fulltext_indexes(conn);
  if (!definitions) return Err(std::move(definitions).error());
  for (const FulltextIndexDefinition& d : *definitions) {
    if (auto r = validate_fulltext_index_definition(d); !r) return Err(std::move(r).error());
    auto sidecar = open_fulltext_sidecar(index_sidecar_path(root, d.index_name), d);
    if (!sidecar || !sidecar->build) return true;
  }
  return false;
}

IndexResult reconcile_fulltext_indexes_at_open(const Connection& conn, std::string_view root,
                                              std::string& failed_index) {
  auto definitions = list_fulltext_indexes(conn);
  if (!definitions) return Err(std::move(definitions).error());
  for (const FulltextIndexDefinition& d : *definitions) {
    if (auto r = validate_fulltext_index_definition(d); !r) return r;
    auto sidecar = open_fulltext_sidecar(index_sidecar_path(root, d.index_name), d);
    if (sidecar && sidecar->build) continue;
    if (auto r = fts_rebuild_and_mark(conn, root, d); !r) {
      failed_index = d.index_name;
      return r;
    }
  }
  return {};
}

}  // namespace nuxo::core
