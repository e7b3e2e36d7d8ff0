/*
 * Runs a variable-length walk and fills a temp table with one row per path, visible values in the
 * c columns and order-only values in the h columns. Projected rows need only values of the path's
 * end node, while path values also build blobs and hop counts from the path's node and
 * relationship ids. In both cases the table is created and the property keys are resolved before
 * the walk, whose callback then computes the values and inserts the row. With a usable LIMIT the
 * callback collects the best paths in a heap instead, and they are written after the walk.
 */
#include "core/backends/default/runtime/varlen_path_rows.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/runtime/varlen_entity_json.h"
#include "core/backends/default/runtime/varlen_planning_parts.h"
#include "core/backends/default/runtime/varlen_value_tables.h"
#include "core/backends/default/runtime/varlen_walk.h"
#include "core/backends/default/value/column_value.h"
#include "core/sqlite/connection.h"
#include "types/cypher_order/cypher_order_key.h"

namespace nuxo::core {

namespace {

using types::SqlValue;

// Drops and recreates `table` with c0.. and h0.., and prepares its INSERT.
Result<Statement, StorageError> create_rows_table(const Connection& conn, std::string_view table,
                                                  std::size_t visible, std::size_t hidden) {
  // Two visible columns and one hidden give "c0, c1, h0" and "?1, ?2, ?3", so a row's values must
  // come visible first, then hidden. At least one column is needed, or the CREATE text would end
  // in a comma.
  std::string columns;
  std::string parameters;
  for (std::size_t i = 0; i < visible + hidden; ++i) {
    const bool first = i == 0;
    columns += (first ? "" : ", ") + (i < visible ? fmt::format("c{}", i) : fmt::format("h{}", i - visible));
    parameters += fmt::format("{}?{}", first ? "" : ", ", i + 1);
  }
  // The drop clears a table left by an earlier run on this connection, which would make the CREATE
  // fail. row_id is not in the INSERT, so SQLite assigns it and it follows the order of insertion.
  if (auto ok = conn.exec(fmt::format("DROP TABLE IF EXISTS temp.{0};\n                 CREATE TEMP TABLE {0}(\n"
                                      "                     row_id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                      "                     {1}\n                 );",
                                      table, columns));
      !ok) {
    return Err(std::move(ok).error());
  }
  return conn.prepare(fmt::format("INSERT INTO temp.{}({}) VALUES ({})", table, columns, parameters));
}

Status<StorageError> insert_row(Statement& insert, const std::vector<SqlValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so values[0] goes to ?1.
    if (auto ok = bind_sql_value(insert, static_cast<int>(i + 1), types::sql_value_ref(values[i])); !ok) return ok;
  }
  auto ok = insert.run();
  // Reset whether or not the insert succeeded, because SQLite refuses new bindings on a statement
  // that has been stepped and not reset.
  insert.reset();
  return ok;
}

// One value column of a run: the item, its key id and its own cache.
struct ValueColumn {
  // Points into the plan, which must outlive the column.
  const EndpointValue* item = nullptr;
  std::optional<std::int64_t> key;
  NodeValueCache cache;

  // Looks the key up once per run instead of once per node. It has to come before of(), which
  // passes `key` on as it stands.
  Status<StorageError> resolve(const Connection& conn) {
    auto id = endpoint_key_id(conn, *item);
    if (!id) return Err(std::move(id).error());
    key = *id;
    return {};
  }
  Result<SqlValue, StorageError> of(const Connection& conn, std::int64_t node) {
    return cached_property_value(conn, *item, node, key, cache);
  }
};

SqlValue hop_value(std::uint64_t hops) { return SqlValue(static_cast<std::int64_t>(hops)); }

// Returns a copy even when nothing is reversed, so the walk's own ids are left untouched.
std::vector<std::int64_t> in_order(std::span<const std::int64_t> ids, bool reverse) {
  std::vector<std::int64_t> out(ids.begin(), ids.end());
  if (reverse) std::reverse(out.begin(), out.end());
  return out;
}

// A path kept for writing.
struct KeptPath {
  // Owned copies, because the heap keeps paths after the walk's callback has returned.
  std::vector<std::int64_t> nodes;
  std::vector<std::int64_t> rels;
};

// Holds the state of a single run: run() prepares the INSERT and the column tables, and write()
// relies on them for each path. Plan, output and connection are held by reference and must outlive
// the object. The JSON cache spans all rows, so a node shared by many paths is built once per
// form.
class PathValueRows {
 public:
  PathValueRows(const VarlenPathPlan& plan, const VarlenOutput::PathValues& out, const Connection& conn)
      : plan_(plan), out_(out), conn_(conn) {}

  Status<StorageError> run() {
    for (const auto& order : out_.order) {
      // The index of a ColumnRef counts visible columns, not slots, and is left out. Hidden items
      // with indexes 0 and 1 beside a ColumnRef to column 4 give two slots.
      if (order.kind != PathOrderItem::Kind::ColumnRef) slot_count_ = std::max(slot_count_, order.index + 1);
    }
    auto insert = create_rows_table(conn_, kVarlenPathValuesTable, out_.columns.size(), slot_count_);
    if (!insert) return Err(std::move(insert).error());
    insert_ = std::move(*insert);
    columns_.resize(out_.columns.size());
    for (std::size_t i = 0; i < out_.columns.size(); ++i) {
      // Other shapes are computed from the path itself and need no key; their entry keeps a null
      // item.
      if (!out_.columns[i].endpoint) continue;
      columns_[i].item = &*out_.columns[i].endpoint;
      if (auto ok = columns_[i].resolve(conn_); !ok) return ok;
    }
    hidden_.resize(slot_count_);
    for (std::size_t k = 0; k < slot_count_; ++k) {
      hidden_item_.push_back(nullptr);
      // The first order item with this index fills the slot. A slot that no item claims stays
      // null, and write() reports it as an error.
      for (const auto& order : out_.order) {
        if (order.kind == PathOrderItem::Kind::ColumnRef || order.index != k) continue;
        hidden_item_[k] = &order;
        break;
      }
      if (hidden_item_[k] == nullptr || !hidden_item_[k]->endpoint) continue;
      hidden_[k].item = &*hidden_item_[k]->endpoint;
      if (auto ok = hidden_[k].resolve(conn_); !ok) return ok;
    }
    // Without a usable limit, every path is written as the walk yields it.
    if (const std::optional<std::uint64_t> limit = pruning_limit()) return run_top(*limit);
    return walk_varlen_paths(conn_, plan_.traversal, true, [&](const WalkedPath& path) {
      return write(path.nodes, path.rels);
    });
  }

 private:
  // L of a literal LIMIT L without SKIP (or with SKIP 0).
  std::optional<std::uint64_t> pruning_limit() const {
    if (plan_.skip) {
      // SKIP 2 LIMIT 5 must not be pruned to five paths, since sorted rows 6 and 7 are wanted too.
      // SKIP 0 LIMIT 5 gives 5, and LIMIT 0 gives 0, which is still a limit and not the same as
      // nullopt.
      const std::optional<std::int64_t> skip = non_negative_int_literal(plan_.skip->expr);
      if (!skip || *skip != 0) return std::nullopt;
    }
    if (!plan_.limit) return std::nullopt;
    const std::optional<std::int64_t> limit = non_negative_int_literal(plan_.limit->expr);
    if (!limit) return std::nullopt;
    return static_cast<std::uint64_t>(*limit);
  }

  // Sorts on the hop count or on an endpoint value, never both. `use_end` picks the walk's end
  // node rather than its start and matters only for endpoint values.
  struct PathSort {
    bool hops = false;  // else the value of `column`
    ValueColumn column;
    bool use_end = false;
    bool descending = false;
  };

  // What each ORDER BY item sorts on; none when an item orders by a
  // path-shaped column, which cancels the pruning.
  std::optional<std::vector<PathSort>> path_sorts() const {
    std::vector<PathSort> sorts;
    for (const auto& order : out_.order) {
      PathSort sort;
      sort.descending = order.descending;
      switch (order.kind) {
        case PathOrderItem::Kind::HopCount:
        case PathOrderItem::Kind::RelationshipVariableSize: sort.hops = true; break;
        case PathOrderItem::Kind::Endpoint:
          sort.column.item = &*order.endpoint;
          sort.use_end = order.use_end;
          break;
        case PathOrderItem::Kind::ColumnRef: {
          // An index beyond the visible columns also cancels the pruning instead of reading past
          // the vector.
          if (order.index >= out_.columns.size()) return std::nullopt;
          // A reference to a visible column sorts on what that column shows, so its shape decides
          // between hop count and endpoint value.
          const PathColumn& column = out_.columns[order.index];
          if (column.shape == PathColumn::Shape::HopCount ||
              column.shape == PathColumn::Shape::RelationshipVariableSize) {
            sort.hops = true;
          } else if (column.shape == PathColumn::Shape::Endpoint) {
            sort.column.item = &*column.endpoint;
            sort.use_end = column.use_end;
          } else {
            return std::nullopt;
          }
          break;
        }
      }
      sorts.push_back(std::move(sort));
    }
    return sorts;
  }

  // `keys` holds one encoded sort key per ORDER BY item, in the same order as the sorts. `seq` is
  // the path's number in the walk and breaks ties. The path is copied in only once the record is
  // known to enter the heap.
  struct Record {
    std::vector<std::vector<std::uint8_t>> keys;
    std::uint64_t seq = 0;
    KeptPath path;
  };

  // Sorts the paths by the ORDER BY (ties in walk order) keeping only the
  // first `limit` of them in a bounded heap, then writes them.
  Status<StorageError> run_top(std::uint64_t limit) {
    auto sorts = path_sorts();
    if (!sorts) {
      return walk_varlen_paths(conn_, plan_.traversal, true, [&](const WalkedPath& path) {
        return write(path.nodes, path.rels);
      });
    }
    // Unordered: the first paths of the walk, which stops there.
    if (sorts->empty()) {
      return walk_varlen_paths(
          conn_, plan_.traversal, true, [&](const WalkedPath& path) { return write(path.nodes, path.rels); }, limit);
    }
    // These columns are separate from the visible and hidden ones that run() resolved, so their
    // keys are looked up here.
    for (auto& sort : *sorts) {
      if (sort.hops) continue;
      if (auto ok = sort.column.resolve(conn_); !ok) return ok;
    }
    const auto before = [&](const Record& a, const Record& b) {
      for (std::size_t i = 0; i < sorts->size(); ++i) {
        if (a.keys[i] == b.keys[i]) continue;
        const bool less = a.keys[i] < b.keys[i];
        // Equal keys were skipped above, so "not less" means greater here. As `seq` is unique, no
        // two records compare as equal.
        return (*sorts)[i].descending ? !less : less;
      }
      return a.seq < b.seq;
    };
    // The worst kept record on top.
    std::priority_queue<Record, std::vector<Record>, decltype(before)> heap(before);
    std::uint64_t seq = 0;
    auto walked = walk_varlen_paths(conn_, plan_.traversal, true, [&](const WalkedPath& path) -> Status<StorageError> {
      // With a limit of 0 the heap stays empty, and the size test below would read the top of an
      // empty heap.
      if (limit == 0) return {};
      Record record;
      record.seq = seq++;
      for (auto& sort : *sorts) {
        SqlValue value = hop_value(path.hops);
        if (!sort.hops) {
          auto v = sort.column.of(conn_, sort.use_end ? path.end : path.start);
          if (!v) return Err(std::move(v).error());
          value = std::move(*v);
        }
        auto key = types::cypher_order_key(types::sql_value_ref(value));
        if (!key) return Err(StorageError::engine(msg::varlen_json_encoding_failed(key.error().display())));
        record.keys.push_back(std::move(*key));
      }
      // With limit 2 and ascending keys 3 and 5 kept, a path with key 6 is dropped here without
      // copying its ids. Key 4 goes in, and the pop below removes 5. A path that ties with the top
      // loses, because its `seq` is higher.
      if (heap.size() >= limit && !before(record, heap.top())) return {};
      record.path = KeptPath{{path.nodes.begin(), path.nodes.end()}, {path.rels.begin(), path.rels.end()}};
      heap.push(std::move(record));
      if (heap.size() > limit) heap.pop();
      return {};
    });
    if (!walked) return walked;
    std::vector<Record> kept;
    kept.reserve(heap.size());
    while (!heap.empty()) {
      // top() gives only const access; the cast allows a move instead of a copy of the whole path.
      // The pop must follow at once, since the moved record no longer holds its keys.
      kept.push_back(std::move(const_cast<Record&>(heap.top())));
      heap.pop();
    }
    // The heap hands out the worst record first, so the list is turned round before writing and
    // row_id follows the final order.
    std::reverse(kept.begin(), kept.end());
    for (const Record& record : kept) {
      if (auto ok = write(record.path.nodes, record.path.rels); !ok) return ok;
    }
    return {};
  }

  // Builds one row in the order of the INSERT's parameters. The walk may run against the pattern,
  // so ids inside path and list values are reversed when the plan says so. `first` and `last` keep
  // the walk's direction, because `use_end` is defined by the walk. `nodes` must not be empty.
  Status<StorageError> write(std::span<const std::int64_t> nodes, std::span<const std::int64_t> rels) {
    const bool reverse = plan_.traversal.reverse_path;
    const std::int64_t first = nodes.front();
    const std::int64_t last = nodes.back();
    std::vector<SqlValue> values;
    values.reserve(out_.columns.size() + slot_count_);
    for (std::size_t i = 0; i < out_.columns.size(); ++i) {
      const PathColumn& column = out_.columns[i];
      // Shapes that yield a blob leave the switch and are stored below it; the others push their
      // value and continue with the next column, so this empty start value is never stored.
      Result<std::string, StorageError> blob = std::string();
      switch (column.shape) {
        case PathColumn::Shape::WholePath:
          blob = path_value_blob(json_, conn_, in_order(nodes, reverse), in_order(rels, reverse));
          break;
        case PathColumn::Shape::NodeList: blob = node_list_blob(json_, conn_, in_order(nodes, reverse)); break;
        case PathColumn::Shape::RelationshipList:
        case PathColumn::Shape::RelationshipVariable:
          blob = relationship_list_blob(json_, conn_, in_order(rels, reverse));
          break;
        case PathColumn::Shape::HopCount:
        case PathColumn::Shape::RelationshipVariableSize: values.push_back(hop_value(rels.size())); continue;
        case PathColumn::Shape::Endpoint: {
          auto v = columns_[i].of(conn_, column.use_end ? last : first);
          if (!v) return Err(std::move(v).error());
          values.push_back(std::move(*v));
          continue;
        }
      }
      if (!blob) return Err(std::move(blob).error());
      // Stored as bytes so that the value is bound as a BLOB and not as text.
      values.emplace_back(std::vector<std::uint8_t>(blob->begin(), blob->end()));
    }
    for (std::size_t k = 0; k < slot_count_; ++k) {
      const PathOrderItem* item = hidden_item_[k];
      // Hidden indexes 0 and 2 alone, for instance, would leave slot 1 without an item.
      if (item == nullptr) return Err(StorageError::engine(msg::varlen_hidden_order_missing(k)));
      if (item->kind != PathOrderItem::Kind::Endpoint) {
        values.push_back(hop_value(rels.size()));
        continue;
      }
      auto v = hidden_[k].of(conn_, item->use_end ? last : first);
      if (!v) return Err(std::move(v).error());
      values.push_back(std::move(*v));
    }
    return insert_row(insert_, values);
  }

  const VarlenPathPlan& plan_;
  const VarlenOutput::PathValues& out_;
  const Connection& conn_;
  std::size_t slot_count_ = 0;
  Statement insert_;
  // Indexed like the visible columns; only endpoint columns have an item.
  std::vector<ValueColumn> columns_;
  // Indexed by slot like `hidden_item_`, but a slot that sorts on the hop count has no item here.
  std::vector<ValueColumn> hidden_;
  std::vector<const PathOrderItem*> hidden_item_;
  EntityJsonCache json_;
};

}  // namespace

Status<StorageError> run_projected_rows(const VarlenPathPlan& plan, const VarlenOutput::ProjectedRows& output,
                                        const Connection& conn) {
  std::vector<const EndpointValue*> slots;
  for (const auto& order : output.order) {
    const auto* hidden = std::get_if<ProjectedOrderItem::Hidden>(&order.item);
    if (hidden == nullptr) continue;
    // Slots may arrive in any order, so the vector grows as needed. If two items name the same
    // slot, the later one wins.
    if (slots.size() <= hidden->slot) slots.resize(hidden->slot + 1, nullptr);
    slots[hidden->slot] = &hidden->value;
  }
  // Drops slots that no item filled. The h columns are numbered after this, so they equal the slot
  // numbers as long as the slots have no gap.
  std::erase(slots, nullptr);
  auto insert = create_rows_table(conn, kVarlenProjectedRowsTable, output.columns.size(), slots.size());
  if (!insert) return Err(std::move(insert).error());
  // Visible and hidden columns share one vector, visible first, to match the INSERT's parameters.
  std::vector<ValueColumn> columns(output.columns.size() + slots.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    columns[i].item = i < output.columns.size() ? &output.columns[i] : slots[i - output.columns.size()];
    if (auto ok = columns[i].resolve(conn); !ok) return ok;
  }
  // Reused for all rows; the callback overwrites every entry before it inserts.
  std::vector<SqlValue> values(columns.size());
  return walk_varlen_paths(conn, plan.traversal, false, [&](const WalkedPath& path) -> Status<StorageError> {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      auto v = columns[i].of(conn, path.end);
      if (!v) return Err(std::move(v).error());
      values[i] = std::move(*v);
    }
    return insert_row(*insert, values);
  });
}

Status<StorageError> run_path_values(const VarlenPathPlan& plan, const VarlenOutput::PathValues& output,
                                     const Connection& conn) {
  return PathValueRows(plan, output, conn).run();
}

}  // namespace nuxo::core
