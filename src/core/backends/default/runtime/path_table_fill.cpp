/*
 * Rebuilds a path table from the binds table, as a callback on one connection. It empties the
 * table, reads each binds row whose start and step columns are set into memory, then writes that
 * row's path as alternating node and relationship rows. A single relationship is written from its
 * binds columns as they stand, while a walk looks each id up in edge to find the direction taken
 * and the next node. The SELECT text and the loop that reads it must agree on column order.
 */
#include "core/backends/default/runtime/path_table_fill.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/sql/sql_text.h"
#include <sqlite3.h>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

// One step of one row: a relationship and the node it reaches, or the ids
// of a walk.
struct PathFillStepValues {
  std::int64_t rel = 0;
  std::int64_t node = 0;
  // Stays empty for a single relationship, and also for a walk whose text holds no ids.
  std::vector<std::int64_t> walk;
};

struct PathFillRow {
  std::int64_t rn = 0;
  std::int64_t start = 0;
  std::vector<PathFillStepValues> steps;
};

// Cuts the text at each bar and keeps the pieces that are entirely a number in 64-bit range; the
// rest, empty ones included, are dropped without an error. "|12|7|" gives the pieces "", "12" and
// "7", then the text runs out, so the result is 12, 7.
std::vector<std::int64_t> path_fill_rel_ids(std::string_view text) {
  std::vector<std::int64_t> out;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) out.push_back(id);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return out;
}

std::int64_t arrow_code(EdgeDirection direction) {
  switch (direction) {
    case EdgeDirection::Right: return 1;
    case EdgeDirection::Left: return -1;
    case EdgeDirection::Any: return 0;
  }
  return 0;
}

Status<StorageError> path_fill_insert(Statement& insert, std::int64_t rn, std::int64_t idx,
                                      std::optional<std::int64_t> node, std::optional<std::int64_t> rel,
                                      std::optional<std::int64_t> dir) {
  // SQLite refuses new bindings on a stepped statement until it is reset. A reset keeps the old
  // bindings, so all five slots are bound on each call, nulls included, or the previous row's ids
  // would leak into this one.
  insert.reset();
  const std::pair<int, std::optional<std::int64_t>> values[] = {{1, rn}, {2, idx}, {3, node}, {4, rel}, {5, dir}};
  for (const auto& [index, value] : values) {
    auto bound = value ? insert.bind_int64(index, *value) : insert.bind_null(index);
    if (!bound) return bound;
  }
  return insert.run();
}

// "SELECT __rn, start, <per step: rel or walk column[, node column]> FROM
// binds WHERE start and every step column are set".
std::string path_fill_select_sql(const PathTableFill& fill) {
  const std::string start = sql_quote_ident(fill.start_column);
  std::string columns = "\"__rn\", " + start;
  std::string where = start + " IS NOT NULL";
  for (const PathFillStep& step : fill.steps) {
    for (const std::string* column : {&step.rels_column, &step.node_column}) {
      // Only node_column may be empty: the reading loop takes a column for rels_column in every
      // step, so one left out here would shift all that follow.
      if (column->empty()) continue;
      columns += ", " + sql_quote_ident(*column);
      where += " AND " + sql_quote_ident(*column) + " IS NOT NULL";
    }
  }
  return "SELECT " + columns + " FROM " + sql_quote_ident(fill.binds_table) + " WHERE " + where;
}

}  // namespace

RuntimeCallback fill_path_table_callback(PathTableFill fill) {
  return [fill = std::move(fill)](const Connection& conn) -> Status<StorageError> {
    const std::string path = sql_quote_ident(fill.path_table);
    if (auto cleared = conn.exec("DELETE FROM " + path); !cleared) return cleared;
    auto select = conn.prepare(path_fill_select_sql(fill));
    if (!select) return Err(std::move(select).error());
    std::vector<PathFillRow> rows;
    while (true) {
      auto row = select->step();
      if (!row) return Err(std::move(row).error());
      if (!*row) break;
      PathFillRow values{select->column_int64(0), select->column_int64(1), {}};
      // Step columns start after the row number and the start node. For a walk without a node
      // column followed by a single relationship, 2 is the walk's text, 3 the relationship and 4
      // its node.
      int column = 2;
      for (const PathFillStep& step : fill.steps) {
        PathFillStepValues& out = values.steps.emplace_back();
        if (step.walk) {
          out.walk = path_fill_rel_ids(select->column_text(column++));
        } else {
          out.rel = select->column_int64(column++);
        }
        if (!step.node_column.empty()) out.node = select->column_int64(column++);
      }
      rows.push_back(std::move(values));
    }
    auto ends = conn.prepare("SELECT from_node, to_node FROM edge WHERE id = ?1");
    if (!ends) return Err(std::move(ends).error());
    auto insert = conn.prepare("INSERT INTO " + path +
                               "(\"__rn\",\"idx\",\"node_id\",\"rel_id\",\"dir\") VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return Err(std::move(insert).error());
    for (const PathFillRow& row : rows) {
      std::int64_t current = row.start;
      std::int64_t idx = 0;
      if (auto ok = path_fill_insert(*insert, row.rn, idx, current, std::nullopt, std::nullopt); !ok) return ok;
      // Writes a relationship and the node after it, then advances idx and current, which carry
      // over from step to step. From node 5 at idx 0, relationship 12 to node 8 is written as 12
      // at idx 1 and 8 at idx 2.
      const auto append = [&](std::int64_t rel, std::int64_t dir, std::int64_t next) -> Status<StorageError> {
        if (auto ok = path_fill_insert(*insert, row.rn, idx + 1, std::nullopt, rel, dir); !ok) return ok;
        if (auto ok = path_fill_insert(*insert, row.rn, idx + 2, next, std::nullopt, std::nullopt); !ok) return ok;
        idx += 2;
        current = next;
        return {};
      };
      for (std::size_t s = 0; s < fill.steps.size(); ++s) {
        const PathFillStep& step = fill.steps[s];
        const PathFillStepValues& values = row.steps[s];
        if (!step.walk) {
          if (auto ok = append(values.rel, arrow_code(step.direction), values.node); !ok) return ok;
          continue;
        }
        for (const std::int64_t rel : values.walk) {
          ends->reset();
          if (auto bound = ends->bind_int64(1, rel); !bound) return bound;
          auto found = ends->step();
          if (!found) return Err(std::move(found).error());
          if (!*found) return Err(StorageError{StorageError::NoRows{}});
          const std::int64_t from = ends->column_int64(0);
          const std::int64_t to = ends->column_int64(1);
          std::int64_t dir = 0;
          std::int64_t next = to;
          // The ends are compared with the current node before the pattern's direction counts. At
          // node 5, a relationship from 8 to 5 gets dir -1 and leads to 8; a self-loop matches
          // here first and gets dir 1. With neither end matching and direction Any, dir stays 0
          // and the path goes on to the end node.
          if (from == current) {
            dir = 1;
          } else if (to == current) {
            dir = -1;
            next = from;
          } else if (step.direction == EdgeDirection::Left) {
            dir = -1;
            next = from;
          } else if (step.direction == EdgeDirection::Right) {
            dir = 1;
          }
          if (auto ok = append(rel, dir, next); !ok) return ok;
        }
      }
    }
    return {};
  };
}

}  // namespace nuxo::core
