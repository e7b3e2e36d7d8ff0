#include "core/backends/default/index/fulltext_query.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>
#include <xapian.h>

#include "core/backends/default/index/fulltext_sidecar.h"
#include "core/backends/default/index/index_result_table.h"
#include "core/backends/default/index/sidecar_paths.h"
#include "core/database/database.h"
#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// The query parser forgives unbalanced quotes and parentheses by guessing;
// a query that does not close them is refused instead.
IndexResult ftq_check_balanced(std::string_view query) {
  bool in_quote = false;
  int depth = 0;
  for (char c : query) {
    if (c == '"') {
      in_quote = !in_quote;
    } else if (!in_quote && c == '(') {
      ++depth;
    } else if (!in_quote && c == ')') {
      if (--depth < 0) return Err(std::string("parse fulltext query: unbalanced parenthesis"));
    }
  }
  if (in_quote) return Err(std::string("parse fulltext query: unbalanced quote"));
  if (depth != 0) return Err(std::string("parse fulltext query: unbalanced parenthesis"));
  return {};
}

struct FtqHit {
  std::int64_t id;
  double score;
};

// None when another process committed to the build twice while it was
// searched, which leaves this reader's view of it behind: it is opened
// again and searched again.
using FtqHits = std::optional<std::vector<FtqHit>>;

IndexValue<FtqHits> ftq_search(const FulltextSidecar& sidecar, std::string_view text, std::uint64_t k) {
  Xapian::Query query;
  try {
    Xapian::QueryParser parser;
    parser.set_database(*sidecar.database);
    for (const std::string& field : sidecar.property_fields) parser.add_prefix(field, fulltext_field_prefix(field));
    query = parser.parse_query(std::string(text), Xapian::QueryParser::FLAG_DEFAULT | Xapian::QueryParser::FLAG_WILDCARD);
  } catch (const Xapian::DatabaseModifiedError&) {
    return FtqHits{};
  } catch (const Xapian::Error& e) {
    return Err(fmt::format("parse fulltext query: {}", e.get_description()));
  }
  std::vector<FtqHit> hits;
  if (k == 0) return FtqHits{std::move(hits)};
  Xapian::MSet matches;
  try {
    Xapian::Enquire enquire(*sidecar.database);
    enquire.set_query(query);
    const auto limit = static_cast<Xapian::doccount>(std::min<std::uint64_t>(k, 0xFFFFFFFFu));
    matches = enquire.get_mset(0, limit);
  } catch (const Xapian::DatabaseModifiedError&) {
    return FtqHits{};
  } catch (const Xapian::Error& e) {
    return Err(fmt::format("search fulltext index: {}", e.get_description()));
  }
  try {
    for (auto it = matches.begin(); it != matches.end(); ++it) {
      const std::string data = it.get_document().get_data();
      hits.push_back(FtqHit{std::stoll(data), it.get_weight()});
    }
  } catch (const Xapian::DatabaseModifiedError&) {
    return FtqHits{};
  } catch (const Xapian::Error& e) {
    return Err(fmt::format("load fulltext document: {}", e.get_description()));
  } catch (const std::exception&) {
    return Err(std::string("load fulltext document: stored id is not a number"));
  }
  return FtqHits{std::move(hits)};
}

// An index without a build that opens, in a database that requires no
// sidecar identity: rebuilt under the writer's lock, on a connection of its
// own so that the query's transaction stays as it is. When the query's
// connection holds the lock itself (a host transaction), the build reads the
// committed data: the transaction's own writes are queued and reach the
// sidecar after its commit, or never if it rolls back.
IndexResult ftq_rebuild_under_lock(const Connection& conn, std::string_view root, const FulltextIndexDefinition& d) {
  const char* file = sqlite3_db_filename(conn.get(), "main");
  if (file == nullptr || *file == '\0') return Err(std::string("fulltext index needs a file database"));
  auto side = Connection::open(file, SQLITE_OPEN_READWRITE);
  if (!side) return Err(sqlite_text(side.error()));
  if (auto r = configure_connection(*side); !r) return Err(sqlite_text(r.error()));
  const bool holds_lock = sqlite3_txn_state(conn.get(), "main") == SQLITE_TXN_WRITE;
  if (auto r = side->exec(holds_lock ? "BEGIN" : "BEGIN IMMEDIATE"); !r) return Err(sqlite_text(r.error()));
  auto built = [&]() -> IndexResult {
    // Another process may have rebuilt or dropped it while the lock was
    // waited for.
    auto current = load_fulltext_index_definition(*side, d.index_name);
    if (!current) return Err(std::move(current).error());
    if (!*current) return Err(fmt::format("fulltext index '{}' does not exist", d.index_name));
    if (open_fulltext_sidecar(index_sidecar_path(root, d.index_name), **current)) return {};
    if (auto r = rebuild_fulltext_sidecar(*side, root, **current); !r) return r;
    return mark_fulltext_index_online(holds_lock ? conn : *side, d.index_name);
  }();
  if (!built) {
    (void)side->exec("ROLLBACK");
    return built;
  }
  if (auto r = side->exec("COMMIT"); !r) return Err(sqlite_text(r.error()));
  return {};
}

// How long a query searches again while other processes commit to the
// build it reads.
constexpr auto kSearchWait = std::chrono::seconds(2);

}  // namespace

IndexResult query_fulltext_index(const Connection& conn, std::string_view root, std::string_view index_name,
                                 std::string_view query, std::uint64_t k, std::string_view result_table,
                                 EntityKind expected_kind) {
  auto loaded = load_fulltext_index_definition(conn, index_name);
  if (!loaded) return Err(std::move(loaded).error());
  if (!*loaded) return Err(fmt::format("fulltext index '{}' does not exist", index_name));
  const FulltextIndexDefinition& d = **loaded;
  auto identity = check_sidecar_identity(root, "fulltext", index_name);
  if (!identity) return Err(std::move(identity).error());
  if (auto r = validate_fulltext_index_definition(d); !r) return r;
  if (d.entity_kind != expected_kind)
    return Err(fmt::format("fulltext index '{}' indexes {}s, but this query expects a {} index", index_name,
                           entity_kind_word(d.entity_kind), entity_kind_word(expected_kind)));
  if (auto r = ftq_check_balanced(query); !r) return r;
  const auto dir = index_sidecar_path(root, index_name);
  const auto deadline = std::chrono::steady_clock::now() + kSearchWait;
  std::vector<FtqHit> hits;
  for (bool rebuilt = false;;) {
    auto sidecar = open_fulltext_sidecar(dir, d);
    if (!sidecar) {
      if (*identity)
        return Err(fmt::format(
            "fulltext index '{}' is unavailable because its local sidecar is invalid; reconciliation is required: {}",
            index_name, sidecar.error()));
      if (rebuilt) return Err(std::move(sidecar).error());
      if (auto r = ftq_rebuild_under_lock(conn, root, d); !r) return r;
      rebuilt = true;
      continue;
    }
    auto found = ftq_search(*sidecar, query, k);
    if (!found) return Err(std::move(found).error());
    if (*found) {
      hits = std::move(**found);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return Err(fmt::format("search fulltext index: index '{}' kept changing while it was searched", index_name));
  }

  std::vector<IndexResultRow> rows;
  rows.reserve(hits.size());
  for (const FtqHit& hit : hits) rows.push_back(IndexResultRow{hit.id, hit.score});
  return write_index_result_table(conn, result_table, rows);
}

}  // namespace nuxo::core
