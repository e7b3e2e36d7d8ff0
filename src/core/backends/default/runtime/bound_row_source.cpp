/*
 * Recognises a leading UNWIND over rows, brings the rows into columns or names the bound table
 * that holds them, and translates expressions of the later clauses into bound values.
 * bound_row_source_prefix comes first; the functions that read patterns, SET items and WHERE
 * equalities take its result and find row fields through row_field_of. bulk_value_sql then renders
 * a bound value, and bind_source_op makes the op that loads the columns it reads. The translating
 * functions give an empty result at the first form they do not know, so the caller must give up
 * the whole shape and not just the item.
 */
#include "core/backends/default/runtime/bound_row_source.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/runtime/bound_row_arithmetic.h"
#include "core/backends/default/runtime/bound_value_chain.h"
#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/property_upserts.h"
#include "core/engine/ir/row_drivers.h"
#include "core/query_params.h"
#include "types/render/sql_literal.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/support/overloaded.h"
#include "types/ascii.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;
using Kind = QueryParamValue::Kind;

// Scalars, and lists of scalars or of such lists.
bool brs_cell_is_flat(const QueryParamValue& value) {
  // A typed list is taken without a look at its items, which are scalars. Otherwise a map at any
  // depth decides: [1, [2, 3]] is flat, [1, {a: 1}] is not, and an empty list is.
  if (value.kind() == Kind::Map || value.kind() == Kind::RowBatch) return false;
  if (value.kind() != Kind::List || value.typed_items() != nullptr) return true;
  return std::all_of(value.as_list().begin(), value.as_list().end(), brs_cell_is_flat);
}

// Null means that the value is not rows of flat cells. A row batch is shared without copying its
// cells, while a list of maps is laid out as a new batch.
std::shared_ptr<const RowBatch> brs_batch_of(const QueryParamValue& value) {
  if (value.kind() == Kind::RowBatch) {
    const RowBatch& batch = value.as_row_batch();
    for (const auto& row : batch.rows) {
      // Rows are read by column position, so a row that is shorter or longer than the header
      // refuses the batch.
      if (row.size() != batch.columns.size()) return nullptr;
      for (const auto& cell : row) {
        if (cell && !brs_cell_is_flat(*cell)) return nullptr;
      }
    }
    // The value shares the batch; keep it alive through a copy of the value.
    auto holder = std::make_shared<const QueryParamValue>(value);
    return std::shared_ptr<const RowBatch>(holder, &holder->as_row_batch());
  }
  // A typed list holds no maps.
  if (value.kind() != Kind::List || value.typed_items() != nullptr) return nullptr;
  // An empty list passes both loops and gives a batch without columns and rows, which is not the
  // same as null.
  auto batch = std::make_shared<RowBatch>();
  for (const auto& item : value.as_list()) {
    if (item.kind() != Kind::Map) return nullptr;
    // The first pass checks the cells and gathers the columns in order of first appearance,
    // because the width of a row is known only after all maps are seen. [{a: 1}, {b: 2, a: 3}]
    // gives the columns a, b and the rows (1, empty) and (3, 2).
    for (const auto& [key, cell] : item.as_map()) {
      if (!brs_cell_is_flat(cell)) return nullptr;
      push_unique_name(batch->columns, key);
    }
  }
  batch->rows.reserve(value.as_list().size());
  for (const auto& item : value.as_list()) {
    std::vector<std::optional<QueryParamValue>> row(batch->columns.size());
    for (const auto& [key, cell] : item.as_map()) {
      const auto at = std::find(batch->columns.begin(), batch->columns.end(), key) - batch->columns.begin();
      // A key that the map lacks leaves its cell empty, and a key that appears twice in one map
      // keeps its last value.
      row[static_cast<std::size_t>(at)] = cell;
    }
    batch->rows.push_back(std::move(row));
  }
  return batch;
}

// A literal cell: a scalar, a typed list literal, or a list of cells.
std::optional<QueryParamValue> brs_literal_cell(const qa::ExprE& expr) {
  if (const auto* list = std::get_if<qa::ListE>(&expr.node)) {
    QueryParamValue::List items;
    items.reserve(list->items.size());
    for (const qa::ExprE& item : list->items) {
      auto cell = brs_literal_cell(item);
      // One item that is no literal refuses the whole list, at any depth.
      if (!cell) return std::nullopt;
      items.push_back(std::move(*cell));
    }
    return QueryParamValue::list(std::move(items));
  }
  const auto* value = std::get_if<qa::ValueE>(&expr.node);
  if (value == nullptr) return std::nullopt;
  const auto each = [](const auto& values, auto make) {
    QueryParamValue::List items;
    items.reserve(values.size());
    for (const auto& v : values) items.push_back(make(v));
    return QueryParamValue::list(std::move(items));
  };
  return std::visit(
      ql::Overloaded{
          [](const qa::NullV&) { return QueryParamValue::null(); },
          [](const qa::BoolV& v) { return QueryParamValue::boolean(v.value); },
          [](const qa::IntV& v) { return QueryParamValue::integer(v.value); },
          [](const qa::FloatV& v) { return QueryParamValue::floating(v.value); },
          [](const qa::StringV& v) { return QueryParamValue::string(v.value); },
          [&](const qa::BoolListV& v) { return each(v.values, [](bool b) { return QueryParamValue::boolean(b); }); },
          [&](const qa::IntListV& v) {
            return each(v.values, [](std::int64_t i) { return QueryParamValue::integer(i); });
          },
          [&](const qa::FloatListV& v) { return each(v.values, [](double d) { return QueryParamValue::floating(d); }); },
          [&](const qa::StringListV& v) {
            return each(v.values, [](const std::string& t) { return QueryParamValue::string(t); });
          },
          [&](const qa::MixedListV& v) {
            QueryParamValue::List items;
            items.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
              items.push_back(v.visit(i, ql::Overloaded{
                                             [](std::monostate) { return QueryParamValue::null(); },
                                             [](bool b) { return QueryParamValue::boolean(b); },
                                             [](std::int64_t n) { return QueryParamValue::integer(n); },
                                             [](double d) { return QueryParamValue::floating(d); },
                                             [](std::string_view t) { return QueryParamValue::string(std::string(t)); },
                                         }));
            }
            return QueryParamValue::list(std::move(items));
          },
      },
      value->value);
}

// A list literal of map literals whose values are literal cells, as the
// list-of-maps value it denotes.
std::optional<QueryParamValue> brs_literal_rows(const qa::ExprE& expr) {
  // [{id: 1}, {id: 2}] is taken. [{id: 1}, {id: $x}] is not, since a parameter is no literal cell,
  // and neither is a list with an item that is not a map.
  const auto* list = std::get_if<qa::ListE>(&expr.node);
  if (list == nullptr) return std::nullopt;
  QueryParamValue::List rows;
  rows.reserve(list->items.size());
  for (const qa::ExprE& item : list->items) {
    const auto* map = std::get_if<qa::MapE>(&item.node);
    if (map == nullptr) return std::nullopt;
    QueryParamValue::Map entries;
    for (const qa::MapEntry& entry : map->entries) {
      auto cell = brs_literal_cell(entry.value);
      if (!cell) return std::nullopt;
      entries.emplace_back(entry.key, std::move(*cell));
    }
    rows.push_back(QueryParamValue::map(std::move(entries)));
  }
  return QueryParamValue::list(std::move(rows));
}

// A fixed key: a property name, or a string constant.
const std::string* brs_key_name(const qa::ExprE& key) {
  // The pointer leads into the expression, so it must not outlive it.
  if (const auto* name = std::get_if<qa::VarE>(&key.node)) return &name->name;
  const auto* value = std::get_if<qa::ValueE>(&key.node);
  if (value == nullptr) return nullptr;
  const auto* text = std::get_if<qa::StringV>(&value->value);
  return text == nullptr ? nullptr : &text->value;
}

// The row columns of a list of lists: one per element position, a shorter
// row lacking the last ones. None for anything else, or for rows longer than
// a bound row source takes.
std::shared_ptr<const RowBatch> brs_list_rows_of(const QueryParamValue& value) {
  constexpr std::size_t kMaxElements = 64;
  // An empty list is refused here. The caller asks brs_batch_of first, which takes an empty list
  // that is not typed.
  if (value.kind() != Kind::List || value.typed_items() != nullptr || value.as_list().empty()) return nullptr;
  auto batch = std::make_shared<RowBatch>();
  batch->rows.reserve(value.as_list().size());
  for (const auto& item : value.as_list()) {
    if (item.kind() != Kind::List || !brs_cell_is_flat(item)) return nullptr;
    std::vector<std::optional<QueryParamValue>> row;
    // A typed list holds its values by type and not as items, so they are wrapped one by one; the
    // last branch takes the texts.
    if (const auto* typed = item.typed_items()) {
      std::visit(
          [&](const auto& list) {
            for (const auto& v : list.values.get()) {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, bool>) {
                row.emplace_back(QueryParamValue::boolean(v));
              } else if constexpr (std::is_same_v<T, std::int64_t>) {
                row.emplace_back(QueryParamValue::integer(v));
              } else if constexpr (std::is_same_v<T, double>) {
                row.emplace_back(QueryParamValue::floating(v));
              } else {
                row.emplace_back(QueryParamValue::string(v));
              }
            }
          },
          *typed);
    } else {
      row.assign(item.as_list().begin(), item.as_list().end());
    }
    // The limit holds for each row and so for the number of columns as well. The columns are named
    // after their position, "0", "1" and so on, and the longest row so far sets how many there
    // are.
    if (row.size() > kMaxElements) return nullptr;
    while (batch->columns.size() < row.size()) batch->columns.push_back(std::to_string(batch->columns.size()));
    batch->rows.push_back(std::move(row));
  }
  // Padding waits until all rows are read, since a later row may be longer: [[1], [2, 3]] gives
  // the columns "0" and "1", and the first row gets an empty cell for "1".
  for (auto& row : batch->rows) row.resize(batch->columns.size());
  return batch;
}

// r.key or r['key'] on the UNWIND alias; r[i] for a position i >= 0 when
// the rows are lists.
std::optional<std::string> brs_alias_field(const qa::ExprE& expr, std::string_view alias, bool list_rows) {
  // The two kinds of row exclude each other: on lists r.key gives none, and on maps r[0] gives
  // none. A position becomes the column name that brs_list_rows_of uses, so r[2] reads the column
  // "2". Negative positions are refused because they count from the end of each list, which is no
  // fixed column.
  const auto* general = std::get_if<qa::GeneralOpE>(&expr.node);
  if (general == nullptr) return std::nullopt;
  const qa::ExprE* object = nullptr;
  std::optional<std::string> key;
  if (const auto* access = std::get_if<qa::PropertyAccess>(&general->op)) {
    object = &*access->object;
    const std::string* name = brs_key_name(*access->key);
    if (name != nullptr && !list_rows) key = *name;
  } else if (const auto* index = std::get_if<qa::ListAccess>(&general->op)) {
    object = &*index->list;
    const auto* value = std::get_if<qa::ValueE>(&index->index->node);
    const auto* text = value != nullptr ? std::get_if<qa::StringV>(&value->value) : nullptr;
    const auto* position = value != nullptr ? std::get_if<qa::IntV>(&value->value) : nullptr;
    if (text != nullptr && !list_rows) key = text->value;
    if (position != nullptr && list_rows && position->value >= 0) key = std::to_string(position->value);
  }
  if (object == nullptr || !key) return std::nullopt;
  const auto* var = std::get_if<qa::VarE>(&object->node);
  if (var == nullptr || var->name != alias) return std::nullopt;
  return key;
}

}  // namespace

// For UNWIND $rows AS r WITH r.id AS k the result has the alias r, `renamed` mapping k to id, and
// next = 2; without the WITH, next is 1. `next` is the index of the first clause that is not taken
// up by the prefix. The prefix keeps a pointer to `params`, which must outlive it.
std::optional<BoundRowPrefix> bound_row_source_prefix(std::span<const qa::Clause> clauses, const QueryParams& params) {
  if (clauses.empty()) return std::nullopt;
  const auto* unwind = std::get_if<qa::Unwind>(&clauses[0].node);
  if (unwind == nullptr) return std::nullopt;
  BoundRowPrefix prefix;
  prefix.params = &params;
  if (const auto* param = std::get_if<qa::ParameterE>(&unwind->expr.node)) {
    const auto found = params.entries().find(param->name);
    if (found == params.entries().end()) return std::nullopt;
    // Maps and row batches are tried first, then lists of lists. list_rows records which one
    // matched, since it decides how fields are written in the later clauses.
    prefix.rows = brs_batch_of(found->second);
    if (prefix.rows == nullptr) {
      prefix.rows = brs_list_rows_of(found->second);
      prefix.list_rows = prefix.rows != nullptr;
    }
  } else if (auto literal = brs_literal_rows(unwind->expr)) {
    // The literal value is a local one, but the batch made from a list of maps holds copies of the
    // cells and does not depend on it.
    prefix.rows = brs_batch_of(*literal);
  } else if (auto name = parse_bind_call(unwind->expr)) {
    prefix.bind_name = std::move(name->name);
    prefix.bind_by_engine = name->engine;
  }
  if (prefix.rows == nullptr && prefix.bind_name.empty()) return std::nullopt;
  prefix.alias = unwind->as_var;
  prefix.next = 1;
  if (clauses.size() < 2) return prefix;
  const auto* with = std::get_if<qa::With>(&clauses[1].node);
  if (with == nullptr) return prefix;
  // A WITH that filters, orders, cuts or merges rows does more than rename. The whole prefix is
  // refused then, and not just the WITH, because the later clauses see the rows only as the WITH
  // leaves them.
  if (with->distinct || with->where_ || !with->order_by.empty() || with->skip || with->limit || with->exprs.empty()) {
    return std::nullopt;
  }
  for (const qa::ExprE& item : with->exprs) {
    const auto* alias = std::get_if<qa::AliasE>(&item.node);
    // An item without an alias is refused, and so is a new name equal to the UNWIND alias: in the
    // later clauses that name would no longer mean the row.
    if (alias == nullptr || alias->name == prefix.alias) return std::nullopt;
    auto field = brs_alias_field(*alias->expr, prefix.alias, prefix.list_rows);
    // A second item of the same name is refused, so a renamed variable stands for exactly one
    // field.
    if (!field || prefix.renamed.contains(alias->name)) return std::nullopt;
    prefix.renamed.emplace(alias->name, std::move(*field));
  }
  prefix.next = 2;
  return prefix;
}

std::optional<std::string> row_field_of(const qa::ExprE& expr, const BoundRowPrefix& prefix) {
  // After a WITH the UNWIND alias is out of scope, so r.id is no field any more and only the
  // renamed variables are.
  if (prefix.next == 2) {
    const auto* var = std::get_if<qa::VarE>(&expr.node);
    if (var == nullptr) return std::nullopt;
    const auto it = prefix.renamed.find(var->name);
    if (it == prefix.renamed.end()) return std::nullopt;
    return it->second;
  }
  return brs_alias_field(expr, prefix.alias, prefix.list_rows);
}

// A bound value is a field, a chain of fields joined by +, or a constant. r.a + r.b gives the
// fields a, b. r.a + 1 gives none, since every operand of a chain must be a field.
std::optional<BoundValue> bound_row_value_source(const qa::ExprE& expr, const BoundRowPrefix& prefix) {
  if (auto field = row_field_of(expr, prefix)) return BoundValue{{std::move(*field)}, std::nullopt};
  const auto chain = flatten_plus_chain(expr);
  if (chain.size() >= 2) {
    BoundValue out;
    for (const qa::ExprE* operand : chain) {
      auto field = row_field_of(*operand, prefix);
      if (!field) return std::nullopt;
      // Repeats are kept on purpose: r.a + r.a needs both operands, so push_unique_name would
      // change the value.
      out.fields.push_back(std::move(*field));
    }
    return out;
  }
  // With no fields and a rendered literal, the value is the same for all rows and asks for no
  // column of the row source.
  auto stored = literal_expr_stored_value(expr);
  if (!stored) return std::nullopt;
  return BoundValue{{}, types::render_sql_literal(types::sql_value_ref(*stored))};
}

// The pointer leads into `expr`. Null covers another variable, an object that is itself an
// expression, and a key known only at run time.
const std::string* var_property_key(const qa::ExprE& expr, std::string_view var) {
  const auto* general = std::get_if<qa::GeneralOpE>(&expr.node);
  const auto* access = general != nullptr ? std::get_if<qa::PropertyAccess>(&general->op) : nullptr;
  if (access == nullptr) return nullptr;
  const auto* object = std::get_if<qa::VarE>(&access->object->node);
  if (object == nullptr || object->name != var) return nullptr;
  return brs_key_name(*access->key);
}

std::optional<std::vector<BoundSetItem>> bound_set_items_of(std::span<const qa::ExprE> set_items, std::string_view var,
                                                            const BoundRowPrefix& prefix, bool allow_coalesce) {
  const auto own_key = [&](const qa::ExprE& e) { return var_property_key(e, var); };
  std::vector<BoundSetItem> items;
  for (const qa::ExprE& item : set_items) {
    const auto* general = std::get_if<qa::GeneralOpE>(&item.node);
    if (const auto* plus = general != nullptr ? std::get_if<qa::PlusAssign>(&general->op) : nullptr) {
      // var += {k: value, ...} sets each key as var.k = value would.
      const auto* target = std::get_if<qa::VarE>(&plus->target->node);
      const auto* map = std::get_if<qa::MapE>(&plus->value->node);
      // The map must be written out with at least one entry; var += r gives none, since the keys
      // it would set are not in the statement.
      if (target == nullptr || target->name != var || map == nullptr || map->entries.empty()) return std::nullopt;
      for (const qa::MapEntry& entry : map->entries) {
        auto bound = bound_row_value_source(entry.value, prefix);
        if (!bound) return std::nullopt;
        // Entries keep their written order, and a coalesce inside the map is not looked for, so
        // keep_existing stays false.
        items.push_back(BoundSetItem{entry.key, std::move(*bound), false});
      }
      continue;
    }
    const auto* assign = general != nullptr ? std::get_if<qa::Assign>(&general->op) : nullptr;
    if (assign == nullptr) return std::nullopt;
    const std::string* key = own_key(*assign->target);
    if (key == nullptr) return std::nullopt;
    BoundSetItem out{*key, {}, false};
    const qa::ExprE* value = &*assign->value;
    // SET n.a = coalesce(n.a, r.a) becomes the key a with the value r.a and keep_existing set.
    // When coalesce is not allowed, the call goes on to bound_row_value_source as any other value
    // would.
    if (const auto* call = std::get_if<qa::FunctionE>(&value->node);
        allow_coalesce && call != nullptr && !call->distinct && types::ascii_iequals(call->name, "coalesce")) {
      if (call->args.size() != 2) return std::nullopt;
      const std::string* kept = own_key(call->args[0]);
      // The first argument must be the assigned property itself. For n.a = coalesce(n.b, r.a) the
      // kept value would come from another key, which keep_existing cannot express.
      if (kept == nullptr || *kept != *key) return std::nullopt;
      out.keep_existing = true;
      value = &call->args[1];
    }
    auto bound = bound_row_value_source(*value, prefix);
    if (!bound) return std::nullopt;
    out.value = std::move(*bound);
    items.push_back(std::move(out));
  }
  return items;
}

// The items of successive SET clauses are joined in written order, and a key set twice stays
// twice, so the caller has to settle which one counts. No clauses give an empty list, while a
// clause other than SET gives none.
std::optional<std::vector<BoundSetItem>> bound_rows_set_items(std::span<const qa::Clause> clauses,
                                                              std::string_view var, const BoundRowPrefix& prefix,
                                                              bool allow_coalesce) {
  std::vector<BoundSetItem> items;
  for (const qa::Clause& clause : clauses) {
    const auto* set = std::get_if<qa::Set>(&clause.node);
    if (set == nullptr) return std::nullopt;
    auto more = bound_set_items_of(set->items, var, prefix, allow_coalesce);
    if (!more) return std::nullopt;
    for (BoundSetItem& item : *more) items.push_back(std::move(item));
  }
  return items;
}

// Exactly one property must depend on the row and the others must be constants: (a:Person {id:
// r.id, kind: 'x'}) gives the key id from the field id, with kind = 'x' as a literal filter. A
// second label or a second row-dependent property refuses the node.
std::optional<KeyEndpointItem> key_endpoint_item(const qa::NodePattern& node, const BoundRowPrefix& prefix) {
  if (!node.var || node.labels.size() > 1 || node.properties.empty()) return std::nullopt;
  KeyEndpointItem item;
  item.var = *node.var;
  if (!node.labels.empty()) item.label = node.labels.front();
  std::vector<std::string> keys;
  bool keyed = false;
  for (const qa::MapEntry& entry : node.properties) {
    // A key given twice is refused. This also catches a property that endpoint_item joins in from
    // the WHERE when the pattern already has it.
    if (std::find(keys.begin(), keys.end(), entry.key) != keys.end()) return std::nullopt;
    keys.push_back(entry.key);
    if (auto field = row_field_of(entry.value, prefix)) {
      if (keyed) return std::nullopt;
      keyed = true;
      item.key = entry.key;
      item.value = BoundValue{{std::move(*field)}, std::nullopt};
      continue;
    }
    // Tried after the plain field, because row_arithmetic_key takes operations alone. It looks at
    // the rows too, so the same pattern can be taken for one batch and refused for another.
    if (auto computed = row_arithmetic_key(entry.value, prefix)) {
      if (keyed) return std::nullopt;
      keyed = true;
      item.key = entry.key;
      item.value = std::move(*computed);
      continue;
    }
    auto stored = literal_expr_stored_value(entry.value);
    // A constant without a stored value is refused, since an equality with null holds for no node.
    if (!stored || std::holds_alternative<std::monostate>(*stored)) return std::nullopt;
    item.literal_filters.emplace_back(entry.key, types::render_sql_literal(types::sql_value_ref(*stored)));
  }
  // A node described by constants alone has no value to join the rows on.
  if (!keyed) return std::nullopt;
  return item;
}

// An empty map and none differ: empty means that there is no WHERE or that all its equalities went
// to `keys`, none means that some part was not understood. `keys` may be null, which leaves the id
// equalities as the one form taken, and it may already hold entries when none is returned.
std::optional<std::map<std::string, BoundValue, std::less<>>> where_id_equalities(
    const std::optional<qa::Where>& where, const BoundRowPrefix& prefix, WhereKeyEntries* keys) {
  std::map<std::string, BoundValue, std::less<>> out;
  if (!where) return out;
  // id(v) for a variable v, or none.
  const auto id_var = [](const qa::ExprE& e) -> const std::string* {
    const auto* call = std::get_if<qa::FunctionE>(&e.node);
    if (call == nullptr || call->distinct || call->args.size() != 1 || !types::ascii_iequals(call->name, "id")) {
      return nullptr;
    }
    const auto* var = std::get_if<qa::VarE>(&call->args.front().node);
    return var == nullptr ? nullptr : &var->name;
  };
  // v.key for a variable v: the variable and the key, or none.
  const auto var_key = [](const qa::ExprE& e) -> std::optional<std::pair<std::string, std::string>> {
    const auto* general = std::get_if<qa::GeneralOpE>(&e.node);
    const auto* access = general != nullptr ? std::get_if<qa::PropertyAccess>(&general->op) : nullptr;
    if (access == nullptr) return std::nullopt;
    const auto* var = std::get_if<qa::VarE>(&access->object->node);
    const std::string* key = brs_key_name(*access->key);
    if (var == nullptr || key == nullptr) return std::nullopt;
    return std::pair{var->name, *key};
  };
  // AND operands are taken apart with a stack, so they are visited in no particular order. Each
  // leaf must be taken, because a condition dropped here would let through matches that the
  // statement excludes.
  std::vector<const qa::ExprE*> pending{&where->expr};
  while (!pending.empty()) {
    const qa::ExprE* e = pending.back();
    pending.pop_back();
    if (const auto* op = std::get_if<qa::BooleanOpE>(&e->node); op != nullptr && op->op == qa::BooleanOp::And) {
      for (const qa::ExprE& operand : op->operands) pending.push_back(&operand);
      continue;
    }
    const auto* eq = std::get_if<qa::ComparisonOpE>(&e->node);
    if (eq == nullptr || eq->op != qa::ComparisonOp::Equals || eq->operands.size() != 2) return std::nullopt;
    if (keys != nullptr) {
      bool taken = false;
      // Either side may be the property. For r.x = a.y side 0 looks like a property too, but its
      // other side a.y is no row value, so the loop goes on and side 1 records a with the key y.
      for (std::size_t side = 0; side < 2 && !taken; ++side) {
        auto property = var_key(eq->operands[side]);
        if (!property) continue;
        const qa::ExprE& value = eq->operands[1 - side];
        auto field = row_field_of(value, prefix);
        // A field is taken only if it compares plainly in all rows, and any other value only if it
        // is a row arithmetic. The equality is kept as a map entry so that it can later be joined
        // to the properties of the pattern.
        if (field ? !row_field_compares_plainly(prefix, *field) : !row_arithmetic_key(value, prefix)) continue;
        (*keys)[property->first].push_back(qa::MapEntry{property->second, value});
        taken = true;
      }
      if (taken) continue;
    }
    // id(v) = field is tried first and then the two sides swapped. If neither fits, the last
    // attempt leaves `var` or `field` unset and the test below refuses.
    const std::string* var = id_var(eq->operands[0]);
    auto field = row_field_of(eq->operands[1], prefix);
    if (var == nullptr || !field) {
      var = id_var(eq->operands[1]);
      field = row_field_of(eq->operands[0], prefix);
    }
    // A variable gets one id. A second equality on it would be a further condition, and the map
    // has no room for it.
    if (var == nullptr || !field || out.contains(*var)) return std::nullopt;
    out.emplace(*var, BoundValue{{std::move(*field)}, std::nullopt});
  }
  return out;
}

std::optional<KeyEndpointItem> endpoint_item(const qa::NodePattern& node,
                                             const std::map<std::string, BoundValue, std::less<>>& ids,
                                             const BoundRowPrefix& prefix, const WhereKeyEntries& keys) {
  if (!node.var) return std::nullopt;
  const auto id = ids.find(*node.var);
  const auto keyed = keys.find(*node.var);
  // The equalities of the WHERE are added to a copy of the pattern, so MATCH (a:P) WHERE a.id =
  // r.id is handled just as MATCH (a:P {id: r.id}), under the same rules on repeated keys.
  if (id == ids.end() && keyed != keys.end()) {
    qa::NodePattern joined = node;
    joined.properties.insert(joined.properties.end(), keyed->second.begin(), keyed->second.end());
    return key_endpoint_item(joined, prefix);
  }
  if (id == ids.end()) return key_endpoint_item(node, prefix);
  // A lookup by id tests neither labels nor properties, so an id equality is taken only for a bare
  // node such as (a); for (a:P) the label would be lost.
  if (keyed != keys.end() || !node.labels.empty() || !node.properties.empty()) return std::nullopt;
  KeyEndpointItem item;
  item.var = *node.var;
  item.value = id->second;
  item.by_id = true;
  return item;
}

// Takes MATCH (a {..}), (b {..}) as well as MATCH (a {..}) MATCH (b {..}), with the equalities in
// the WHERE of either. With `filters` given, the nodes after the first two go there; it may hold
// some of them even when none is returned.
std::optional<EndpointPair> match_adjacent_endpoint_pair(std::span<const qa::Clause> clauses,
                                                         const BoundRowPrefix& prefix,
                                                         std::vector<KeyEndpointItem>* filters) {
  // The node patterns of a MATCH, each alone in its pattern, and its WHERE.
  using Where = std::optional<qa::Where>;
  const auto nodes_of = [](const qa::Clause& clause,
                           const Where** where) -> std::optional<std::vector<const qa::NodePattern*>> {
    const auto* match = std::get_if<qa::Match>(&clause.node);
    if (match == nullptr) return std::nullopt;
    *where = &match->where_;
    std::vector<const qa::NodePattern*> out;
    for (const qa::Pattern& pattern : match->pattern) {
      if (pattern.is_group_separator()) continue;
      // A pattern with a path variable or with a relationship is refused: what is wanted here are
      // single nodes found independently of one another.
      if (pattern.var || pattern.pattern.size() != 1) return std::nullopt;
      const auto* node = std::get_if<qa::NodePattern>(&pattern.pattern.front().node);
      if (node == nullptr) return std::nullopt;
      out.push_back(node);
    }
    return out;
  };
  // Starts behind the prefix and moves past each MATCH taken, so in the result it is the index of
  // the first clause still to be read.
  std::size_t at = prefix.next;
  if (clauses.size() <= at) return std::nullopt;
  const Where* wheres[2] = {nullptr, nullptr};
  auto nodes = nodes_of(clauses[at++], &wheres[0]);
  const bool beyond_two = filters != nullptr;
  if (!nodes || nodes->empty() || (nodes->size() > 2 && !beyond_two)) return std::nullopt;
  // The second MATCH is read only when the first has a single node. With two nodes or more the
  // pair is complete, and a MATCH that follows is left to the caller.
  if (nodes->size() == 1) {
    if (clauses.size() <= at) return std::nullopt;
    auto more = nodes_of(clauses[at++], &wheres[1]);
    if (!more || more->empty() || (more->size() > 1 && !beyond_two)) return std::nullopt;
    nodes->insert(nodes->end(), more->begin(), more->end());
  }
  std::map<std::string, BoundValue, std::less<>> ids;
  WhereKeyEntries keys;
  for (const Where* where : wheres) {
    if (where == nullptr) continue;
    auto found = where_id_equalities(*where, prefix, &keys);
    if (!found) return std::nullopt;
    for (auto& [var, value] : *found) {
      // The same variable with an id equality in both WHERE parts is refused, as it is within one.
      if (!ids.emplace(var, std::move(value)).second) return std::nullopt;
    }
  }
  auto first = endpoint_item(*(*nodes)[0], ids, prefix, keys);
  auto second = endpoint_item(*(*nodes)[1], ids, prefix, keys);
  // MATCH (a {..}), (a {..}) describes one node and not two, so repeated variables are refused
  // here and in the loop below.
  if (!first || !second || first->var == second->var) return std::nullopt;
  std::vector<std::string> vars{first->var, second->var};
  // Reached only with more than two nodes, which the size tests above admit only when `filters` is
  // given, so the pointer is not null here.
  for (std::size_t i = 2; i < nodes->size(); ++i) {
    auto more = endpoint_item(*(*nodes)[i], ids, prefix, keys);
    if (!more || std::find(vars.begin(), vars.end(), more->var) != vars.end()) return std::nullopt;
    vars.push_back(more->var);
    filters->push_back(std::move(*more));
  }
  // Every equality is used by one of the endpoints.
  for (const auto& [var, value] : ids) {
    if (std::find(vars.begin(), vars.end(), var) == vars.end()) return std::nullopt;
  }
  // An equality such as r.x = r.y is recorded under r as if it were a node; this test refuses it,
  // because r is not among the matched variables.
  for (const auto& [var, entries] : keys) {
    if (std::find(vars.begin(), vars.end(), var) == vars.end()) return std::nullopt;
  }
  return EndpointPair{std::move(*first), std::move(*second), at};
}

// The endpoints must be bare variables, as in (a)-[:T]->(b), since their labels and properties
// belong to the MATCH that found them. One relationship type is required, and a variable length is
// refused.
std::optional<DirectedEdgePattern> directed_edge_pattern(const qa::Pattern& pattern) {
  if (pattern.var || pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<qa::NodePattern>(&pattern.pattern[0].node);
  const auto* rel = std::get_if<qa::RelationPattern>(&pattern.pattern[1].node);
  const auto* right = std::get_if<qa::NodePattern>(&pattern.pattern[2].node);
  if (left == nullptr || rel == nullptr || right == nullptr) return std::nullopt;
  for (const qa::NodePattern* node : {left, right}) {
    if (!node->var || !node->labels.empty() || !node->properties.empty()) return std::nullopt;
  }
  if (rel->type_.size() != 1 || rel->range) return std::nullopt;
  // Filled in as written from left to right. The result points at the relationship's properties,
  // so the pattern must outlive it.
  DirectedEdgePattern out{*left->var, *right->var, rel->var, rel->type_.front(), &rel->properties};
  // (a)<-[:T]-(b) runs from b to a, so source and target change places. A relationship without a
  // single direction is refused.
  if (rel->direction == qa::RelDirection::LeftD) {
    std::swap(out.source, out.target);
  } else if (rel->direction != qa::RelDirection::RightD) {
    return std::nullopt;
  }
  return out;
}

// Keeps the order of first appearance. The search is linear, which suits the short lists of column
// names it is used for.
void push_unique_name(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Constants have no fields and add nothing, while a computed value adds the fields that its SQL
// reads. The order of first use becomes the order of the names.
std::vector<std::string> collect_required_names(std::span<const BoundValue> values) {
  std::vector<std::string> names;
  for (const BoundValue& value : values) {
    for (const std::string& field : value.fields) push_unique_name(names, field);
  }
  return names;
}

std::string bulk_value_sql(const BoundValue& value) {
  if (value.constant) return *value.constant;
  // Must come before the test on fields, because a computed value lists its fields too: r.a * 2
  // has the single field a and would otherwise be rendered as the plain column.
  if (value.computed) return *value.computed;
  if (value.fields.size() == 1) return bound_column_sql(value.fields.front());
  // With several fields the value is the + chain over their columns in written order, brought into
  // its canonical form afterwards.
  std::vector<BoundChainOperand> operands;
  operands.reserve(value.fields.size());
  for (const std::string& field : value.fields) operands.emplace_back(BoundColumn{field});
  return canonical_value_case_sql(plus_chain_sql_from_values(operands));
}

// A bound source is copied by SQL, while host rows are handed over as a batch. In both cases the
// result has the wanted columns in the given order, and a column that the source lacks reads as
// null.
Op bind_source_op(const BoundRowPrefix& prefix, std::span<const std::string> columns, std::string_view table) {
  if (!prefix.bind_name.empty()) {
    std::string names, values;
    for (const std::string& column : columns) {
      const bool present =
          std::find(prefix.bind_columns.begin(), prefix.bind_columns.end(), column) != prefix.bind_columns.end();
      names += (names.empty() ? "" : ", ") + sql_quote_ident(column);
      values += (values.empty() ? "" : ", ") + (present ? "s." + sql_quote_ident(column) : std::string("NULL"));
    }
    // With no column wanted, a placeholder column of NULLs keeps one row per source row, so a
    // write that reads no field still runs as often as it should.
    if (columns.empty()) {
      names = sql_quote_ident("__nuxo_row");
      values = "NULL";
    }
    // The copy goes to bound_rows_table_sql(), whatever `table` names. Its columns have no
    // declared type, so the values keep their storage class.
    const std::string copy = bound_rows_table_sql();
    return Op{Op::Exec{"DROP TABLE IF EXISTS " + copy + ";\nCREATE TEMP TABLE " + sql_quote_ident(kBulkParamRowsTable) +
                       "(" + names + ");\nINSERT INTO " + copy + "(" + names + ")\nSELECT " + values + " FROM " +
                       sql_quote_ident(prefix.bind_name) + " AS s;\n"}};
  }
  // The batch holds exactly the wanted columns, each name once: its rows are
  // read where they are.
  const std::vector<std::string>& held = prefix.rows->columns;
  // The four-iterator form compares the lengths as well, so names and order must agree exactly.
  // The op then shares the batch and no cell is copied.
  if (!columns.empty() && std::equal(columns.begin(), columns.end(), held.begin(), held.end())) {
    bool once = true;
    // A name held twice forces the slower road, because a rule is needed for which of the columns
    // counts.
    for (auto it = held.begin(); once && it != held.end(); ++it) once = std::find(it + 1, held.end(), *it) == held.end();
    if (once) return Op{Op::BindRowsMaterializedSource{std::string(table), prefix.rows}};
  }
  auto reduced = std::make_shared<RowBatch>();
  reduced->columns.assign(columns.begin(), columns.end());
  // The batch column each wanted name reads: the last one of that name.
  std::vector<std::vector<std::size_t>> sources(columns.size());
  for (std::size_t c = 0; c < prefix.rows->columns.size(); ++c) {
    const auto at = std::find(columns.begin(), columns.end(), prefix.rows->columns[c]);
    if (at != columns.end()) sources[static_cast<std::size_t>(at - columns.begin())].push_back(c);
  }
  // `sources` was sized before this, so the placeholder has no source column and its cell stays
  // empty in each row.
  if (reduced->columns.empty()) reduced->columns.emplace_back("__nuxo_row");
  reduced->rows.reserve(prefix.rows->rows.size());
  for (const auto& row : prefix.rows->rows) {
    std::vector<std::optional<QueryParamValue>> out(reduced->columns.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // The last column of the name that has a cell in this row wins: with the columns a, a and
      // the row (1, empty) the value is 1. row_cell follows the same rule, so checks made on the
      // host rows see the value that the SQL will read.
      for (auto it = sources[i].rbegin(); it != sources[i].rend(); ++it) {
        if (*it < row.size() && row[*it]) {
          out[i] = row[*it];
          break;
        }
      }
    }
    reduced->rows.push_back(std::move(out));
  }
  return Op{Op::BindRowsMaterializedSource{std::string(table), std::move(reduced)}};
}

std::string bound_rows_table_sql() { return "temp." + sql_quote_ident(kBulkParamRowsTable); }

const QueryParamValue* row_cell(const RowBatch& rows, const std::vector<std::optional<QueryParamValue>>& row,
                                const std::string& column) {
  // Goes backwards so that the last filled column of the name wins, as in bind_source_op. A null
  // result means that the row has no cell, whereas a null held in the row comes back as a pointer
  // to a null value, so callers have to handle both.
  for (std::size_t c = rows.columns.size(); c-- > 0;) {
    if (rows.columns[c] == column && c < row.size() && row[c]) return &*row[c];
  }
  return nullptr;
}

// Two cells that are equal in Cypher get the same key. The leading letter keeps the types apart: 1
// and 1.0 both give "n1", the text '1' gives "s1" and true gives "b1". None is given for null,
// lists and maps.
std::optional<std::string> cypher_equality_key(const QueryParamValue& cell) {
  using K = QueryParamValue::Kind;
  switch (cell.kind()) {
    case K::Integer: return "n" + std::to_string(cell.as_integer());
    case K::String: return "s" + cell.as_string();
    case K::Bool: return cell.as_bool() ? "b1" : "b0";
    case K::Float: {
      const double d = cell.as_float();
      if (!std::isfinite(d)) return std::nullopt;
      if (std::trunc(d) == d) {
        // A whole float beyond this range may stand for several integers, so no single integer key
        // is right for it.
        if (std::fabs(d) > kExactIntegers) return std::nullopt;
        return "n" + std::to_string(static_cast<std::int64_t>(d));
      }
      // The hexadecimal form is exact, so two floats share a key only when they are the same
      // number: 1.5 gives "f0x1.8p+0".
      return fmt::format("f{:a}", d);
    }
    default: return std::nullopt;
  }
}

namespace {

// Whether the values are pairwise different: sorted in place unless they
// already ascend, as ids mostly do.
template <class T>
RowFact all_different(std::vector<T>& values) {
  // Looks for a neighbour that is not strictly greater. 3, 5, 9 has none and is answered without
  // sorting; 3, 9, 5 is sorted first, and then equal neighbours are looked for.
  if (std::adjacent_find(values.begin(), values.end(), std::greater_equal<T>()) == values.end()) return RowFact::Yes;
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) == values.end() ? RowFact::Yes : RowFact::No;
}

// The answer for a column of integers alone or texts alone, told by a sort;
// none for any other column.
std::optional<RowFact> plainly_distinct(const RowBatch& rows, const std::string& column) {
  using K = QueryParamValue::Kind;
  std::vector<std::int64_t> numbers;
  std::vector<std::string_view> texts;
  for (const auto& row : rows.rows) {
    const QueryParamValue* cell = row_cell(rows, row, column);
    // The first cell settles the type, since a number is taken only while no text was seen and the
    // other way round. A null, a missing cell or a float ends the short way and leaves the answer
    // to the caller's slower one.
    if (cell != nullptr && cell->kind() == K::Integer && texts.empty()) {
      numbers.push_back(cell->as_integer());
    } else if (cell != nullptr && cell->kind() == K::String && numbers.empty()) {
      texts.emplace_back(cell->as_string());
    } else {
      return std::nullopt;
    }
  }
  // With no rows both lists are empty, and the answer is Yes.
  return numbers.empty() ? all_different(texts) : all_different(numbers);
}

}  // namespace

RowFact row_field_distinct(const RowBatch& rows, const std::string& column) {
  // The sort settles the common columns. The set of keys below handles mixed ones, where 1 and 1.0
  // must count as the same value.
  if (auto plain = plainly_distinct(rows, column)) return *plain;
  std::set<std::string> seen;
  for (const auto& row : rows.rows) {
    const QueryParamValue* cell = row_cell(rows, row, column);
    // The answer comes at the first telling row: a repeat before a null gives No, and a null
    // before the repeat gives Unknown. Only Yes says something about all rows.
    if (cell == nullptr || cell->kind() == QueryParamValue::Kind::Null) return RowFact::Unknown;
    auto key = cypher_equality_key(*cell);
    if (!key) return RowFact::Unknown;
    if (!seen.insert(std::move(*key)).second) return RowFact::No;
  }
  return RowFact::Yes;
}

// Tells whether SQL equality on the column gives the same answer as Cypher's for the rows at hand.
// It cannot be told without host rows, so a bound source gives false. Missing cells and nulls
// pass, as they equal nothing.
bool row_field_compares_plainly(const BoundRowPrefix& prefix, const std::string& column) {
  if (prefix.rows == nullptr) return false;
  for (const auto& row : prefix.rows->rows) {
    const QueryParamValue* cell = row_cell(*prefix.rows, row, column);
    if (cell == nullptr) continue;
    switch (cell->kind()) {
      case Kind::Null:
      case Kind::String: break;
      case Kind::Integer:
        // Beyond 2^53 neighbouring integers fall on the same double, so a comparison with a stored
        // float could find the wrong number equal.
        if (cell->as_integer() > static_cast<std::int64_t>(kExactIntegers) ||
            cell->as_integer() < -static_cast<std::int64_t>(kExactIntegers)) {
          return false;
        }
        break;
      case Kind::Float:
        // The limit itself is excluded for floats, because 2^53 + 1 rounds to 2^53 as a double.
        // The negated form refuses NaN and the infinities too.
        if (!(std::fabs(cell->as_float()) < kExactIntegers)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace nuxo::core
